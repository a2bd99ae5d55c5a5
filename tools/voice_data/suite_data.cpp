/*
 * Runs the build from description to finished file contents, held in memory as name and bytes. The
 * string, image and configuration files come first, so their errors show before the slow speech
 * step. The prompts are then spoken, given one common AMR mode, encoded and packed.
 */
#include "tools/voice_data/suite_data.h"

#include "tools/voice_data/suite_files.h"

SuiteData makeSuiteData(const Description& description, const PromptVoice& voice, int32_t jobs,
                        const std::string& workDir, const std::function<void(const std::string&)>& log)
{
    SuiteData out;
    log("strings: " + std::to_string(description.strings.size()) + " texts");
    out.files.emplace_back("str_enus.bin", stringFileBytes(description));
    log("images: " + std::to_string(description.images.size()) + " drawings");
    out.files.emplace_back("img_enus.bin", imageFileBytes(description));
    log("gate commands: " + std::to_string(description.gates.size()));
    out.files.emplace_back("dvk_config_gen.bin", configFileBytes(description));

    log("prompts: speaking " + std::to_string(description.prompts.size()) + " texts with espeak-ng (" +
        voice.name + ")");
    size_t shown = 0;
    // speakTexts calls this under its lock with done rising by one, so shown needs no protection.
    // With 30 prompts a line appears at 3, 6, 9 and so on.
    const auto clips = speakTexts(description.prompts, voice, jobs, workDir, [&](size_t done, size_t total) {
        // A line at every tenth and at the end.
        if (done == total || done * 10 / total != shown) {
            shown = done * 10 / total;
            log("prompts: " + std::to_string(done) + "/" + std::to_string(total) + " spoken");
        }
    });
    out.mode = chooseMode(clips, kPromptAudioSize);
    std::map<int32_t, std::string> audio;
    for (const auto& [id, samples] : clips) {
        audio[id] = encodeAmr(samples, out.mode);
        out.audioBytes += audio[id].size();
        // A frame is 160 samples at 8 kHz, 0.02 s. Padding counts: 200 samples add 0.04 s.
        out.audioSeconds += static_cast<double>(frameCount(samples)) * 0.02;
    }
    log("prompts: AMR " + std::string(out.mode.name) + ", " + std::to_string(out.audioBytes) + " of " +
        std::to_string(kPromptAudioSize) + " bytes");
    out.files.emplace_back("prm_enus.bin", promptFileBytes(audio));
    return out;
}
