/*
 * Computes the suite's pictures pixel by pixel, so that any size can be asked for. drawImage picks
 * a palette and a formula by name, maps each pixel to coordinates centred on the picture and
 * scaled by its smaller side, and stores a palette index from the shape tests. The microphone test
 * serves both the icon and the splash screen at different scales.
 */
#include "tools/voice_data/images.h"

#include "tools/voice_data/description.h"

#include <cmath>

namespace {

// Entries 0-31 a ramp from the background colour to the accent, 32-63 a
// grey ramp from black to white.
std::vector<uint32_t> palette(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> out;
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int i = 0; i < 32; ++i) {
        uint32_t c = 0xFF000000;
        for (int shift : {16, 8, 0}) {
            // Dividing by 31 makes entry 0 exactly the first colour and entry 31 exactly the
            // second. The channels are signed because a ramp may fall: from 0xF0 to 0x20 the
            // difference is -208, and entry 10 gets 240 - 67 = 173.
            const int v = channel(from, shift) + (channel(to, shift) - channel(from, shift)) * i / 31;
            c |= static_cast<uint32_t>(v) << shift;
        }
        out.push_back(c);
    }
    for (int i = 0; i < 32; ++i) {
        const auto v = static_cast<uint32_t>(i * 255 / 31);
        out.push_back(0xFF000000 | v << 16 | v << 8 | v);
    }
    return out;
}

// Whether (x, y), in units of the picture's smaller side centred on
// (cx, cy), lies in a microphone: a rounded capsule, its cradle and stand.
bool microphone(double x, double y)
{
    // Distance to the vertical segment from y = -0.26 to 0.02, y growing downwards; within 0.14 of
    // it lies the capsule.
    const double capsule = std::hypot(x, std::max(std::fabs(y + 0.12) - 0.14, 0.0));
    if (capsule < 0.14)
        return true;
    // Below y = 0.02 this is the distance to a point, above it just |x|, so the band from 0.19 to
    // 0.25 forms a U around the capsule.
    const double cradle = std::hypot(x, std::max(y - 0.02, 0.0));
    if (y > -0.1 && std::fabs(cradle - 0.22) < 0.03 && y < 0.24)
        return true;
    if (std::fabs(x) < 0.025 && y > 0.22 && y < 0.36)
        return true;
    return std::fabs(x) < 0.14 && std::fabs(y - 0.37) < 0.025;
}

} // namespace

Drawing drawImage(const std::string& name, int32_t width, int32_t height)
{
    Drawing d;
    const double side = std::min(width, height);
    auto at = [&](int32_t px, int32_t py, double& x, double& y) {
        // The half takes the pixel's centre: column 0 of a 64 by 64 picture has x = (0.5 - 32) /
        // 64, about -0.49.
        x = (px + 0.5 - width / 2.0) / side;
        y = (py + 0.5 - height / 2.0) / side;
    };
    if (name == "microphone") {
        d.palette = palette(0x1060C0, 0x60C0FF);
        for (int32_t py = 0; py < height; ++py)
            for (int32_t px = 0; px < width; ++px) {
                double x, y;
                at(px, py, x, y);
                // A factor below 1 enlarges the shape, one above 1, as in the splash screen,
                // shrinks it.
                const bool in = microphone(x * 0.9, y * 0.9);
                // The remainder is taken before 8 is added. Inside the shape the index runs from
                // 26 at the top to 9 at the foot, so it stays within the colour ramp.
                d.pixels.push_back(static_cast<char>(in ? 8 + static_cast<int>(20 * (0.5 - y)) % 24 : 0));
                d.alpha.push_back(static_cast<char>(in ? 0xFF : 0));
            }
    } else if (name == "splash") {
        d.palette = palette(0x0A1A3A, 0x3A8AE0);
        for (int32_t py = 0; py < height; ++py)
            for (int32_t px = 0; px < width; ++px) {
                double x, y;
                at(px, py, x, y);
                // Runs from 0 in the top row to 31 in the bottom one; the max avoids a division by
                // zero for a picture one row high.
                const int ramp = 31 * py / std::max(height - 1, 1);
                d.pixels.push_back(static_cast<char>(microphone(x * 1.4, y * 1.4) ? 63 : ramp));
            }
    } else if (name == "tutorial") {
        d.palette = palette(0xF0F4F8, 0x2070D0);
        for (int32_t py = 0; py < height; ++py)
            for (int32_t px = 0; px < width; ++px) {
                double x, y;
                at(px, py, x, y);
                // A balloon with a tail and three lines of "text".
                const double ex = x / 0.62, ey = (y + 0.08) / 0.36;
                // An ellipse, or a tail 0.2 wide at y = 0.2 that narrows to a point at its lower
                // left.
                const bool balloon = ex * ex + ey * ey < 1.0 || (x > -0.35 && x < -0.15 && y > 0.2 &&
                                                                y < 0.45 && x + 0.35 < (0.45 - y) * 0.8);
                const bool line = std::fabs(x) < 0.4 && (std::fabs(y + 0.2) < 0.03 || std::fabs(y + 0.08) < 0.03 ||
                                                        (std::fabs(y - 0.04) < 0.03 && x < 0.15));
                // The text lines are tested first, as they lie over the balloon. Index 40 is a
                // dark grey, entry 8 of the grey ramp.
                d.pixels.push_back(static_cast<char>(line ? 40 : balloon ? 31 : 0));
            }
    } else {
        // parseImages accepts any drawing name, so a misspelt one is first refused here.
        throw DescriptionError("no drawing \"" + name + "\"");
    }
    return d;
}
