// Forced alignment of a recognition error's right text against the text it
// was heard as, through the set's own front end and models: says whether the
// right text scores better (the search lost it) or worse (the model prefers
// the wrong text), and on which phones the frames were lost.
//
//   brevit_align_compare --data DIR --set lvr_enus.bin --list TSV [--prons FILE]
//
// TSV lines: "<8 kHz wav>\t<right text>\t<recognised text>". Per line:
// "utt\t<wav>\t<right score>\t<result score>\t<frames>", then, per phone of
// the right text's alignment, "phone\t<wav>\t<phone>\t<frames>\t<cost on the
// right path>\t<cost on the result's path on the same frames>" (tenths of a
// nat), then "mean\t<wav>\t", the feature bytes' means over the frames
// the right path puts in speech, "\tflat\t" and how many of those frames
// have c0's delta at its middle byte, of how many.
// --prons: "word: P H O N E S" lines (brevit_lts --names output) for words
// the set says otherwise than espeak-ng, whose pronunciations are used.
// --frames 1 adds, per frame, "frame\t<wav>\t<index>\t<right path's
// state>\t<its cost>\t<silence's>\t<garbage score>\t<best state>\t<its
// cost>\t" and the feature bytes: what each model makes of a stretch.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/param_block_builder.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/speech.h"
#include "tools/support/align_frames.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::vector<int32_t> frameStates(const FrameAlignment& a, int32_t count)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < a.stateIds.size(); ++i)
        for (uint16_t k = 0; k < a.durations[i]; ++k)
            out.push_back(a.stateIds[i]);
    out.resize(static_cast<size_t>(count), out.empty() ? 0 : out.back());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data, setPath, list, prons;
    bool perFrame = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--data")
            data = argv[i + 1];
        else if (a == "--set")
            setPath = argv[i + 1];
        else if (a == "--list")
            list = argv[i + 1];
        else if (a == "--prons")
            prons = argv[i + 1];
        else if (a == "--frames")
            perFrame = std::string(argv[i + 1]) != "0";
    }
    if (data.empty() || setPath.empty() || list.empty()) {
        std::fprintf(stderr, "usage: brevit_align_compare --data DIR --set lvr_enus.bin --list TSV\n");
        return 2;
    }
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "cannot read the list %s\n", list.c_str());
        return 1;
    }
    Description d;
    std::string error;
    if (!loadDescription(data, data + "/settings.txt", d, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string work = std::filesystem::temp_directory_path().string() + "/align_compare.XXXXXX";
    if (mkdtemp(work.data()) == nullptr)
        return 1;
    setenv("MERROWIND_ROOT", work.c_str(), 1);
    std::error_code ec;
    std::filesystem::create_directories(dvkOemWritableDir(), ec);
    SystemEngineContext context;
    ScopedParamBlock params(modelSetParams(d));
    // The engine's file layer reads below the platform root.
    const std::string setCopy = dvkOemWritableDir() + "/set.bin";
    std::filesystem::copy_file(setPath, setCopy, std::filesystem::copy_options::overwrite_existing, ec);
    DVKTar* tar = DVKTar_OpenForRead(setCopy.c_str());
    FE* fe = tar != nullptr ? FE_CreateFromBinFile(tar, nullptr) : nullptr;
    AM* am = tar != nullptr ? AM_LoadFromBinFile(tar, nullptr, 0) : nullptr;
    if (fe == nullptr || am == nullptr) {
        std::fprintf(stderr, "cannot load the set's front end or models\n");
        return 1;
    }
    struct Line {
        std::string wav, right, result;
    };
    std::vector<Line> lines;
    std::set<std::string> wordSet;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream f(text);
        Line l;
        if (!std::getline(f, l.wav, '\t') || !std::getline(f, l.right, '\t') || !std::getline(f, l.result, '\t'))
            continue;
        for (const std::string& w : wordsOf(l.right))
            wordSet.insert(w);
        for (const std::string& w : wordsOf(l.result))
            wordSet.insert(w);
        lines.push_back(l);
    }
    std::vector<std::string> words(wordSet.begin(), wordSet.end()), transcribed;
    if (!transcribe(work, "en-us", words, transcribed)) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
    std::map<std::string, std::vector<uint16_t>> lexicon;
    for (size_t i = 0; i < words.size(); ++i)
        lexicon[words[i]] = d.phones.fromEspeak(transcribed[i], nullptr);
    // Words the set says otherwise ("word: P H O N E S" lines).
    if (!prons.empty()) {
        std::ifstream p(prons);
        std::string line;
        while (std::getline(p, line)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::istringstream f(line.substr(colon + 1));
            std::vector<uint16_t> pron;
            std::string name;
            while (f >> name && name[0] != '(')
                pron.push_back(static_cast<uint16_t>(d.phones.id(name)));
            lexicon[line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '))] = pron;
        }
    }
    auto pronOf = [&](const std::string& phrase) {
        std::vector<uint16_t> p;
        for (const std::string& w : wordsOf(phrase))
            p.insert(p.end(), lexicon[w].begin(), lexicon[w].end());
        return p;
    };
    // State -> phone name.
    std::map<int32_t, std::string> phoneOfState;
    for (int32_t m = 0; m < am->numPhoneModels; ++m) {
        int32_t n = 0;
        const uint16_t* s = AM_GetModelStates(am, m, &n);
        for (int32_t k = 0; s != nullptr && k < n; ++k)
            phoneOfState[s[k]] = (m < static_cast<int32_t>(d.phones.names.size()) ? d.phones.names[static_cast<size_t>(m)]
                                                                                   : std::to_string(m)) +
                                 "." + std::to_string(k);
    }
    std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> scoring(AM_NewScoringSet(), AM_DeleteScoringSet);
    AM_GetScoringFunctions(am, scoring.get(), 0, 0);
    for (const Line& l : lines) {
        int32_t count = 0;
        const std::vector<uint8_t> frames = frontEndFrames(fe, readWav(l.wav), count);
        const auto dim = static_cast<size_t>(am->featureDim);
        const FrameAlignment right = alignFrames(am, frames.data(), count, pronOf(l.right), true, 30000);
        const FrameAlignment wrong = alignFrames(am, frames.data(), count, pronOf(l.result), true, 30000);
        std::printf("utt\t%s\t%d\t%d\t%d\n", l.wav.c_str(), right.ok ? right.score : -1, wrong.ok ? wrong.score : -1,
                    count);
        if (!right.ok || !wrong.ok)
            continue;
        const std::vector<int32_t> rs = frameStates(right, count), ws = frameStates(wrong, count);
        std::vector<double> mean(dim, 0);
        int32_t speech = 0, flatC0 = 0;
        // Per segment of the right path: its cost and the result path's.
        std::string segPhone;
        int32_t segFrames = 0;
        long segRight = 0, segWrong = 0;
        auto flush = [&]() {
            if (segFrames > 0)
                std::printf("phone\t%s\t%s\t%d\t%ld\t%ld\n", l.wav.c_str(), segPhone.c_str(), segFrames, segRight,
                            segWrong);
            segFrames = 0;
            segRight = segWrong = 0;
        };
        for (int32_t f = 0; f < count; ++f) {
            const uint8_t* frame = frames.data() + static_cast<size_t>(f) * dim;
            AM_NewFrame(am, frame, nullptr, scoring.get(), f, 1);
            const int32_t cr = AM_GetStateScore(am, rs[static_cast<size_t>(f)]);
            const int32_t cw = AM_GetStateScore(am, ws[static_cast<size_t>(f)]);
            if (perFrame) {
                int32_t best = 0, bestCost = INT_MAX;
                for (int32_t s = 0; s < am->numStates; ++s) {
                    const int32_t c = AM_GetStateScore(am, s);
                    if (c < bestCost)
                        bestCost = c, best = s;
                }
                std::printf("frame\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t", l.wav.c_str(), f, rs[static_cast<size_t>(f)],
                            cr, AM_GetStateScore(am, am->silenceStateId), AM_GetFrameGarbageScore(am), best, bestCost);
                for (size_t k = 0; k < dim; ++k)
                    std::printf(" %d", frame[k]);
                std::printf("\n");
            }
            std::string p = phoneOfState.count(rs[static_cast<size_t>(f)]) ? phoneOfState[rs[static_cast<size_t>(f)]]
                                                                          : std::to_string(rs[static_cast<size_t>(f)]);
            p = p.substr(0, p.find('.'));
            if (p != segPhone)
                flush();
            segPhone = p;
            ++segFrames;
            segRight += cr;
            segWrong += cw;
            if (rs[static_cast<size_t>(f)] != am->silenceStateId) {
                ++speech;
                flatC0 += dim > 13 && frame[13] == 128;
                for (size_t k = 0; k < dim; ++k)
                    mean[k] += frame[k];
            }
        }
        flush();
        std::printf("mean\t%s", l.wav.c_str());
        for (size_t k = 0; k < dim; ++k)
            std::printf("\t%.1f", speech > 0 ? mean[k] / speech : 0.0);
        std::printf("\tflat\t%d\t%d\n", flatC0, speech);
    }
    AM_Destroy(am);
    FE_Destroy(fe);
    DVKTar_Close(tar);
    std::filesystem::remove_all(work, ec);
    // The comparison is the tool's whole product: one that could not be
    // written (a full disk, a closed pipe) is no success.
    const bool written = std::ferror(stdout) == 0;
    if (std::fclose(stdout) != 0 || !written) {
        std::fprintf(stderr, "cannot write the comparison to the standard output\n");
        return 1;
    }
    return 0;
}
