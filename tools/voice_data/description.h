// The committed description of the English suite data: the string texts,
// the prompt texts, the gate commands and the images, each a small text
// file under tools/voice_data/data/. Lines are fields separated by " | ";
// "#" starts a comment line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A string or prompt: its id, what it is for, and its English text (Latin-1
// bytes; "\n" in the file stands for a line break).
struct TextEntry {
    int32_t id = 0;
    std::string role;
    std::string text;
};

// One gate command: the command id the root menu routes, its display
// string, its spoken phrases (string ids), the static constraint it shares
// (-1 none), the feature that switches it on (68 always) and its category
// members (string ids).
struct GateEntry {
    int32_t commandId = 0;
    int32_t display = -1;
    std::vector<int32_t> phrases;
    int32_t shared = -1;
    int32_t feature = 68;
    std::vector<int32_t> members;
};

// One image of size class 0: a width and height and a drawing.
struct ImageEntry {
    int32_t id = 0;
    std::string role;
    int32_t width = 0;
    int32_t height = 0;
    std::string drawing;  // "microphone", "splash", "tutorial"
};

struct Description {
    std::vector<TextEntry> strings;
    std::vector<TextEntry> prompts;
    std::vector<GateEntry> gates;
    std::vector<ImageEntry> images;
};

// A line the description cannot take: "file:line: why".
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses one file's text (named for messages). Texts are UTF-8 in the file
// and must be Latin-1 characters.
std::vector<TextEntry> parseTexts(const std::string& name, const std::string& content);
std::vector<GateEntry> parseGates(const std::string& name, const std::string& content);
std::vector<ImageEntry> parseImages(const std::string& name, const std::string& content);

// strings.txt, prompts.txt, gates.txt and images.txt of a directory.
Description readDescription(const std::string& directory);
