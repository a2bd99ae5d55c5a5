// The suite's three pictures, drawn rather than stored: a 64-colour
// palette (0xAARRGGBB), one palette index a pixel, row by row, and for the
// icon one alpha byte a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Drawing {
    std::vector<uint32_t> palette;  // 64 entries
    std::string pixels;
    std::string alpha;  // empty: opaque
};

// "microphone" (the listening icon, with alpha), "splash" (the opening
// screen) or "tutorial" (a speech balloon); throws DescriptionError for
// another name.
Drawing drawImage(const std::string& name, int32_t width, int32_t height);
