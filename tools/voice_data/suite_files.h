// The English suite files made from the description: the string, image and
// prompt tables in the shape the program's English descriptors demand, and
// the gate-command configuration. Each refuses (throws DescriptionError) a
// description that does not fit.
#pragma once

#include "tools/voice_data/description.h"

#include <cstdint>
#include <map>
#include <string>

// What the English descriptors fix.
inline constexpr int32_t kStringCount = 679;
inline constexpr uint32_t kStringTextLength = 16812;
inline constexpr int32_t kImageCount = 3;
inline constexpr uint32_t kImageDataSize = 44594;
inline constexpr int32_t kPromptCount = 447;
inline constexpr uint32_t kPromptAudioSize = 311818;
inline constexpr int32_t kStaticConstraints = 66;
inline constexpr int32_t kAlwaysOn = 68;  // the feature id that needs no flag

// "str_enus.bin": every id without a text is empty; the text area is
// padded to its fixed length.
std::string stringFileBytes(const Description& description);
// "img_enus.bin": images 0-2 drawn at their sizes, 64-colour palettes, one
// byte a pixel and an alpha byte a pixel where the drawing has one.
std::string imageFileBytes(const Description& description);
// "prm_enus.bin": the vocoded audio of each prompt id given, "AMR" frames
// back to back, the rest of the audio block zero; no texts.
std::string promptFileBytes(const std::map<int32_t, std::string>& audio);
// "dvk_config_gen.bin": the gates in description order. Every id they use
// must have a text.
std::string configFileBytes(const Description& description);

// The command ids the root menu routes to a module.
bool routedGateCommand(int32_t commandId);
