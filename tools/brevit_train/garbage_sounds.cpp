#include "tools/brevit_train/garbage_sounds.h"

#include "tools/brevit_train/speech.h"

#include <cstdlib>
#include <filesystem>

std::vector<GarbageSound> garbageSounds()
{
    std::vector<GarbageSound> out;
    // Steady noise from a quiet room to a loud street, peak-normalised.
    for (const char* colour : {"whitenoise", "pinknoise", "brownnoise"})
        for (int level : {-55, -45, -35, -25, -15})
            out.push_back({std::string(colour) + std::to_string(-level),
                           "synth 2.5 " + std::string(colour) + " gain -n " + std::to_string(level)});
    // Mains hum with its odd harmonics, over a faint hiss.
    for (int base : {50, 60})
        for (int level : {-40, -30}) {
            const std::string f = std::to_string(base);
            out.push_back({"hum" + f + "_" + std::to_string(-level),
                           "synth 2.5 sine " + f + " synth 2.5 sine mix " + std::to_string(3 * base) +
                               " synth 2.5 sine mix " + std::to_string(5 * base) +
                               " synth 2.5 whitenoise mix gain -n " + std::to_string(level)});
        }
    // Breaths: band-limited hiss rising and falling over a second or so.
    for (int level : {-40, -30, -20})
        out.push_back({"breath" + std::to_string(-level),
                       "synth 1.1 pinknoise band 1400 1800 fade q 0.4 1.1 0.6 repeat 2 gain -n " +
                           std::to_string(level)});
    // Coughs: a sharp onset and a decay of a few hundred ms, low and mid band.
    for (int level : {-25, -15, -6})
        for (const char* band : {"highpass 200 lowpass 2500", "highpass 500 lowpass 3500"})
            out.push_back({"cough" + std::to_string(-level) + (band[9] == '2' ? "a" : "b"),
                           "synth 0.35 brownnoise " + std::string(band) +
                               " fade h 0.01 0.35 0.3 pad 0 0.1 repeat 4 gain -n " + std::to_string(level)});
    // Clicks and taps: a few ms of noise between short gaps, scaled (sox's
    // normalising "gain -n" misjudges a burst this short).
    for (const char* scale : {"0.03", "0.18"})
        out.push_back({std::string("clicks") + (scale[2] == '0' ? "30" : "15"),
                       "synth 0.006 whitenoise vol " + std::string(scale) + " pad 0 0.12 repeat 16"});
    return out;
}

bool makeGarbageSounds(const std::string& dir, std::vector<std::vector<int16_t>>& samples, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    samples.clear();
    for (const GarbageSound& s : garbageSounds()) {
        const std::string wav = dir + "/" + s.name + ".wav";
        if (!std::filesystem::exists(wav)) {
            const std::string part = dir + "/" + s.name + ".part.wav";
            const std::string command = "sox -R -n -r 8000 -b 16 -e signed-integer -c 1 '" + part + "' " + s.synth +
                                        " 2>/dev/null && mv '" + part + "' '" + wav + "'";
            if (std::system(command.c_str()) != 0) {
                error = "sox failed: " + command;
                return false;
            }
        }
        samples.push_back(readWav(wav));
        if (samples.back().empty()) {
            error = wav + " is no 16-bit mono WAV";
            return false;
        }
    }
    return true;
}
