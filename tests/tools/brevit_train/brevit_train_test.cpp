#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/src/session/voice/spoken_audio.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/vocabulary_fixture.h"
#include "tests/tools/brevit_train/committed_phones.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/letter_to_sound.h"
#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/speech.h"
#include "tools/brevit_train/trainer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

// espeak-ng's symbols: the longest symbol wins, stress and pause marks carry
// no sound, one symbol may stand for two phones, unknown symbols are told.
TEST(BrevitTrainPhones, MapsEspeakSymbols)
{
    const PhoneSet set = committedPhones();
    ASSERT_EQ(set.names.front(), "sil");
    ASSERT_EQ(set.names.back(), "gbg");
    const struct {
        const char* espeak;
        const char* phones;
        const char* unknown;
    } cases[] = {
        {"k'O:l", "K AO L", ""},
        {"r'i:daI@l", "R IY D AY AH L", ""},
        {"f'aI3", "F AY ER", ""},
        {"dZ'0n sm'IT", "JH AA N S M IH TH", ""},
        {"a#b'aS", "AH B AE SH", ""},
        {"h'El_:p2", "HH EH L P", ""},
        {"k'O:l \xc3\xa9", "K AO L", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.espeak);
        std::string unknown;
        EXPECT_EQ(phoneNames(set, set.fromEspeak(c.espeak, &unknown)), c.phones);
        EXPECT_EQ(unknown, c.unknown);
    }
}

// 31 triangles from 200 to 3500 Hz on the 256-point spectrum at 8 kHz.
TEST(BrevitTrainFrontEnd, FiltersSpanTheTelephoneBand)
{
    const frontend_model::FrontEndModel m = trainingFrontEnd(Description{});
    const auto& bank = m.sample.bank;
    ASSERT_EQ(bank.numChannels, 31);
    ASSERT_EQ(bank.bounds.size(), 33u);
    EXPECT_EQ(bank.bounds.front(), 6u);     // 200 Hz / 31.25 Hz
    EXPECT_EQ(bank.bounds.back(), 112u);    // 3500 Hz / 31.25 Hz
    for (size_t i = 1; i < bank.bounds.size(); ++i)
        EXPECT_LT(bank.bounds[i - 1], bank.bounds[i]);
    EXPECT_EQ(m.sample.dct.numInputs, 31);
    EXPECT_EQ(m.sample.settings.numChannels, 31);
}

// The stored model scores frames as the trained mixtures say: for every
// state, the engine's cost differences between frames equal the
// difference of the best component's negative log-likelihood times the
// cost scale, up to the rounding of the inverse variances (a few per cent
// of the costs).
TEST(BrevitTrainModel, EngineCostsFollowTheTrainedMixtures)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    constexpr int32_t kDim = 39, kPhones = 5;
    std::mt19937 random(91);
    std::vector<TrainingUtterance> utterances(40);
    for (TrainingUtterance& u : utterances) {
        u.phones = {1, 2, 3};
        u.count = 60;
        for (int32_t f = 0; f < u.count; ++f)
            for (int32_t d = 0; d < kDim; ++d)
                u.frames.push_back(static_cast<uint8_t>(std::clamp(
                    std::lround(std::normal_distribution<double>(100 + 8 * (f * 5 / u.count) + d, 3 + d % 7)(random)),
                    0L, 255L)));
    }
    TrainingSettings settings;
    settings.scratchDir = dvkOemWritableDir();
    std::filesystem::create_directories(settings.scratchDir);
    AcousticTrainer trainer(kPhones, kDim, settings);
    trainer.flatStart(utterances);
    std::vector<char> image;
    AM* am = loadAcousticModel(acousticModelRecords(trainer.spec({"sil", "a", "b", "c", "gbg"})),
                               settings.scratchDir, image);
    ASSERT_NE(am, nullptr);
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 0, 0);
    const auto nll = [&](int32_t state, const uint8_t* x) {
        double best = 1e300;
        for (const Gaussian& g : trainer.mixture(state)) {
            double v = -std::log(g.weight);
            for (int32_t d = 0; d < kDim; ++d) {
                const double diff = x[d] - std::lround(g.mean[static_cast<size_t>(d)]);
                v += 0.5 * (diff * diff / g.var[static_cast<size_t>(d)] + std::log(g.var[static_cast<size_t>(d)]));
            }
            best = std::min(best, v);
        }
        return best;
    };
    const int16_t value = 0;
    for (int32_t state = 1; state < trainer.numStates() - 1; ++state) {
        SCOPED_TRACE(state);
        std::vector<double> engine, reference;
        for (int32_t k = 0; k < 8; ++k) {
            const uint8_t* x = &utterances[static_cast<size_t>(k)].frames[static_cast<size_t>(k * 7) * kDim];
            AM_NewFrame(am, x, &value, set, static_cast<int16_t>(k), 1);
            engine.push_back(AM_GetStateScoreUncached(am, state));
            uint32_t crc = 0;
            AM_EndFrame(am, 0, &crc);
            reference.push_back(nll(state, x) * AcousticTrainer::kCostPerNat);
        }
        for (size_t k = 1; k < engine.size(); ++k)
            EXPECT_NEAR(engine[k] - engine[0], reference[k] - reference[0], 3 + 0.03 * (engine[k] + engine[0]));
    }
    AM_DeleteScoringSet(set);
    AM_Destroy(am);
}

// A festival diphone voice takes a mean f0 in Hz for its third field; the
// statistical voice's f0 cannot be set, so a pitch for it is refused rather
// than its speech made again under another name.
TEST(BrevitTrainVoices, OnlyDiphoneVoicesTakeAPitch)
{
    std::string dir = (std::filesystem::temp_directory_path() / "brevit_train_voices_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::filesystem::copy(BREVIT_TRAIN_DATA, dir, std::filesystem::copy_options::recursive |
                                                       std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* line;
        bool taken;
    } cases[] = {{"festival:kal_diphone 95 85", true},
                 {"festival:ked_diphone 100 0", true},
                 {"festival:cmu_us_slt_arctic_hts 100 0", true},
                 {"festival:cmu_us_slt_arctic_hts 100 180", false},
                 {"en-us+m3 165 40", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(dir + "/voices.txt") << c.line << "\n";
        Description d;
        std::string error;
        EXPECT_EQ(loadDescription(dir, dir + "/settings.txt", d, error), c.taken) << error;
        if (c.taken)
            EXPECT_EQ(d.voices.size(), 1u);
        else
            EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

// A noisy utterance is aligned on its clean rendering and its states
// re-estimated from its own (noisy) frames. Here the second rendering of
// every other utterance lags six frames behind the first, so where the
// alignment is made shows in what a's states learn: aligned on the lagging
// frames themselves a keeps its own sound, aligned on the others half of
// its frames in those utterances are the silence before it.
TEST(BrevitTrainModel, AnUtteranceIsAlignedOnItsAlignmentFrames)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    constexpr int32_t kDim = 39, kPhones = 4;   // silence, a, b, garbage
    constexpr double kSilence = 100, kA = 112, kB = 124;
    constexpr int32_t kLag = 6;
    const auto meanOfA = [&](bool alignOnOther) {
        std::mt19937 random(7);
        const auto sound = [](int32_t f) { return f < 10 || f >= 34 ? kSilence : f < 22 ? kA : kB; };
        const auto frame = [&](std::vector<uint8_t>& out, double mean) {
            for (int32_t d = 0; d < kDim; ++d)
                out.push_back(static_cast<uint8_t>(std::lround(std::normal_distribution<double>(mean, 4)(random))));
        };
        std::vector<TrainingUtterance> utterances(60);
        for (size_t i = 0; i < utterances.size(); ++i) {
            TrainingUtterance& u = utterances[i];
            const bool lagging = i % 2 == 1;
            u.phones = {1, 2};
            u.count = 44;
            std::vector<uint8_t> other;
            for (int32_t f = 0; f < u.count; ++f) {
                frame(u.frames, sound(lagging ? std::max(0, f - kLag) : f));
                if (lagging)
                    frame(other, sound(f));
            }
            if (lagging && alignOnOther)
                u.alignOn = std::move(other);
        }
        TrainingSettings settings;
        settings.maxMixtures = 1;   // one mean a state says where its frames came from
        settings.scratchDir = dvkOemWritableDir();
        std::filesystem::create_directories(settings.scratchDir);
        // Models from the utterances in step first, then one iteration over
        // them all.
        std::vector<TrainingUtterance> inStep;
        for (size_t i = 0; i < utterances.size(); i += 2)
            inStep.push_back(utterances[i]);
        AcousticTrainer trainer(kPhones, kDim, settings);
        trainer.flatStart(inStep);
        IterationReport report;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(trainer.iterate(inStep, report));
        EXPECT_TRUE(trainer.iterate(utterances, report));
        EXPECT_EQ(report.aligned, 60);
        double sum = 0;
        for (int32_t position = 0; position < AcousticTrainer::kStatesPerPhone; ++position)
            sum += trainer.mixture(trainer.stateOf(1, position)).front().mean[0];
        return sum / AcousticTrainer::kStatesPerPhone;
    };
    EXPECT_NEAR(meanOfA(false), kA, 1);
    // About a quarter of a's frames are silence's.
    const double shared = meanOfA(true);
    EXPECT_LT(shared, kA - (kA - kSilence) / 8);
    EXPECT_GT(shared, kSilence + (kA - kSilence) / 2);
}

struct Build {
    int status = -1;
    std::string output;
    std::string bytes;
};

Build build(const std::string& out, int jobs)
{
    Build b;
    const std::string command = std::string(BREVIT_TRAIN_PATH) + " --data " + BREVIT_TRAIN_DATA + " --settings " +
                                BREVIT_TRAIN_DATA + "/settings-ci.txt --jobs " + std::to_string(jobs) + " --out " +
                                out + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return b;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        b.output += buffer;
    b.status = pclose(pipe);
    b.bytes = model_set::readFile(out);
    return b;
}

// A pause as a capture delivers it, a floor of a sample step or two:
// through the set's own front end, the silence state must
// cost about what the cheapest state costs, a few tenths of a nat a frame
// at most on average (closure states may match a pause as well). A set
// whose silence saw only the synthesisers' zeros scored a floor of 1.5
// steps at the ceiling, 16,000 a frame against 826 for a speech state, so
// a pause after the words was heard as speech.
// A set's front end and acoustic model as the engine loads them.
struct SetModels {
    explicit SetModels(const std::string& set)
    {
        DVKTar* tar = DVKTar_OpenForRead(set.c_str());
        if (tar == nullptr)
            return;
        am = AM_LoadFromBinFile(tar, nullptr, 0);
        fe = FE_CreateFromBinFile(tar, nullptr);
        DVKTar_Close(tar);
        if (am != nullptr)
            AM_GetScoringFunctions(am, scoring, 0, 0);
    }
    ~SetModels()
    {
        AM_DeleteScoringSet(scoring);
        FE_Destroy(fe);
        AM_Destroy(am);
    }
    SetModels(const SetModels&) = delete;
    SetModels& operator=(const SetModels&) = delete;

    // Scores frame f of frames; the state scores are read until endFrame.
    void newFrame(const std::vector<uint8_t>& frames, int32_t f)
    {
        const int16_t value = 0;
        const auto dim = static_cast<size_t>(FE_GetFeatureDim(fe));
        AM_NewFrame(am, &frames[static_cast<size_t>(f) * dim], &value, scoring, static_cast<int16_t>(f), 1);
    }
    void endFrame()
    {
        uint32_t crc = 0;
        AM_EndFrame(am, 0, &crc);
    }

    CountingAllocator allocator;
    ScopedEngineContext context{allocator};
    AM* am = nullptr;
    FE* fe = nullptr;
    AMScoringSet* scoring = AM_NewScoringSet();
};

void expectSilenceHeardAsSilence(const std::string& set)
{
    SetModels m(set);
    ASSERT_NE(m.am, nullptr);
    ASSERT_NE(m.fe, nullptr);
    std::mt19937 random(15);
    // (Digital zeros alone give the front end no frame to score.)
    for (const double floor : {0.7, 1.5, 3.0}) {
        SCOPED_TRACE(floor);
        std::normal_distribution<double> noise(0, floor);
        std::vector<int16_t> samples(16000);
        for (int16_t& x : samples)
            x = static_cast<int16_t>(std::lround(noise(random)));
        int32_t count = 0;
        const std::vector<uint8_t> frames = frontEndFrames(m.fe, samples, count);
        ASSERT_GT(count, 50);
        int64_t margin = 0;   // silence over the cheapest state, summed
        for (int32_t f = 0; f < count; ++f) {
            m.newFrame(frames, f);
            const int32_t silence = AM_GetStateScoreUncached(m.am, 0);
            int32_t best = silence;
            for (int32_t state = 1; state < m.am->numStates; ++state)
                best = std::min(best, AM_GetStateScoreUncached(m.am, state));
            margin += silence - best;
            m.endFrame();
        }
        // Ten cost units a nat.
        EXPECT_LE(margin / count, 20) << "silence's mean cost over the cheapest state's, in cost units";
    }
}

// "text" said by an espeak-ng or a flite voice ("flite:rms") as the
// desktop capture hears it (scripts/bench-sessions): the words' quiet tail
// trimmed by sox at 0.1 %, then a second of exact zeros.
std::vector<int16_t> wordsThenZeros(const std::string& voice, const std::string& text, const std::string& work)
{
    std::filesystem::create_directories(work);
    const std::string raw = work + "/said.wav", words = work + "/words.wav", wav = work + "/capture.wav";
    const std::string say = voice.rfind("flite:", 0) == 0
                                ? "flite -voice " + voice.substr(6) + " -t '" + text + "' -o '" + raw + "'"
                                : "espeak-ng -v " + voice + " -s 150 -w '" + raw + "' '" + text + "'";
    const std::string command = say + " && sox '" + raw + "' -D -r 16000 -b 16 -e signed-integer -c 1 '" + words +
                                "' reverse silence 1 0.005 0.1% reverse && sox '" + words + "' -D -r 8000 '" + wav +
                                "' pad 0 1 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wavSamples(wav);
}

// Words and then a capture's digital silence (exact zeros, as the desktop
// capture gives between listens): the front end repeats the words' last
// frame for as long as the zeros last, and those frames must weigh nothing
// against a result, so the garbage score (with the set's offset) may not
// beat silence there. A set whose garbage model had learnt the repeated
// frames beat silence by 3-8 nats a frame after flite rms's "call Lisa
// Moore" and "call Joseph Lewis", and their whole-pass garbage margins grew
// past the rejection threshold with the zeros.
void expectDigitalSilenceHeardAsSilence(const std::string& set)
{
    SetModels m(set);
    ASSERT_NE(m.am, nullptr);
    ASSERT_NE(m.fe, nullptr);
    const auto dim = static_cast<size_t>(FE_GetFeatureDim(m.fe));
    const std::string work = dvkOemWritableDir() + "/digital_silence";
    const struct {
        const char* voice;
        const char* text;
    } cases[] = {
        {"flite:rms", "call Lisa Moore"},   {"flite:rms", "call Joseph Lewis"}, {"flite:awb", "call Ann Lee"},
        {"flite:slt", "call Robert Jones"}, {"flite:kal16", "play some music"}, {"en-us+m4", "call Thomas Harris"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + ": " + c.text);
        const std::vector<int16_t> samples = wordsThenZeros(c.voice, c.text, work);
        int32_t count = 0;
        const std::vector<uint8_t> frames = frontEndFrames(m.fe, samples, count);
        int32_t repeated = 0;
        int64_t margin = 0;   // silence over the garbage path's frame score, summed
        for (int32_t f = 1; f < count; ++f) {
            const uint8_t* frame = &frames[static_cast<size_t>(f) * dim];
            if (!std::equal(frame, frame + dim, frame - dim))
                continue;
            ++repeated;
            m.newFrame(frames, f);
            const int32_t silence = AM_GetStateScoreUncached(m.am, 0);
            margin += silence - std::min(silence, AM_GetFrameGarbageScore(m.am));
            m.endFrame();
        }
        ASSERT_GT(repeated, 80) << "the zeros gave the front end no repeated frames";
        EXPECT_LE(margin / repeated, 2) << "the garbage score's mean lead over silence, cost units a frame";
    }
}

// The reduced set: two builds with different job counts give the same
// bytes, the alignment
// likelihood rises with every iteration, the trained voices' commands are
// told apart by alignment (nine in ten at least), and the engine is
// created from the set with its properties and language.
TEST(BrevitTrainModelSet, BuildsTheSameLoadableSetTwice)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const Build a = build(dir + "/lvr_enus.bin", 3);
    ASSERT_EQ(a.status, 0) << a.output;
    const Build b = build(dir + "/lvr_enus_again.bin", 2);
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_FALSE(a.bytes.empty());
    EXPECT_TRUE(a.bytes == b.bytes);

    std::vector<double> likelihoods;
    const std::regex line("log-likelihood per frame (-?[0-9.]+)");
    for (std::sregex_iterator it(a.output.begin(), a.output.end(), line), end; it != end; ++it)
        likelihoods.push_back(std::stod((*it)[1]));
    ASSERT_GE(likelihoods.size(), 2u) << a.output;
    for (size_t i = 1; i < likelihoods.size(); ++i)
        EXPECT_GT(likelihoods[i], likelihoods[i - 1]) << a.output;

    std::smatch recognised;
    ASSERT_TRUE(std::regex_search(a.output, recognised, std::regex("recognised ([0-9]+) of ([0-9]+)"))) << a.output;
    EXPECT_GE(10 * std::stoi(recognised[1]), 9 * std::stoi(recognised[2])) << a.output;

    expectSilenceHeardAsSilence(dir + "/lvr_enus.bin");

    CountingAllocator allocator;
    BrevitEngine* engine = nullptr;
    ASSERT_EQ(Brevit_CreateFromBinFile((dir + "/lvr_enus.bin").c_str(), allocator.record(), &engine), EBrevit_OK);
    uint32_t first = 0, second = 1;
    EXPECT_EQ(Brevit_GetModelSetProperties(engine, &first, &second), EBrevit_OK);
    EXPECT_EQ(first, 28u);
    EXPECT_EQ(second, 0u);
    char language[8] = {};
    EXPECT_EQ(Brevit_GetLanguageName(engine, sizeof language, language), EBrevit_OK);
    EXPECT_STREQ(language, "enus");
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

// A kept work directory belongs to one run at a time: two runs at once
// write the same scratch files, and one's speech could be kept under the
// other's names for every later build. A run given a directory another
// holds is refused before it writes anything there.
TEST(BrevitTrainModelSet, AWorkDirectoryInUseIsRefused)
{
    const std::string dir = dvkOemWritableDir() + "/work_in_use";
    std::filesystem::create_directories(dir);
    const int held = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string out = dvkOemWritableDir() + "/refused.bin";
    const std::string command = std::string(BREVIT_TRAIN_PATH) + " --data " + BREVIT_TRAIN_DATA + " --settings " +
                                BREVIT_TRAIN_DATA + "/settings-ci.txt --jobs 2 --work " + dir + " --out " + out +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    close(held);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("the work directory " + dir + " is in use by another run"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir + "/wav"));
}

// The committed English set where the engine's file layer reads it.
std::string committedSet()
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::string set = dir + "/lvr_enus.bin";
    std::filesystem::copy_file(BREVIT_ENGLISH_SET, set, std::filesystem::copy_options::overwrite_existing);
    return set;
}

// The committed English set hears a capture's pause as silence.
TEST(BrevitTrainModelSet, TheEnglishSetHearsSilenceAsSilence)
{
    expectSilenceHeardAsSilence(committedSet());
}

// The committed English set hears a capture's digital silence as silence.
TEST(BrevitTrainModelSet, TheEnglishSetHearsDigitalSilenceAsSilence)
{
    expectDigitalSilenceHeardAsSilence(committedSet());
}

// The search's beams come from each set's settings: the reduced set's weak
// models need a wider base beam than the full set, whose large phone book
// needs wider beams for starting the next word; a settings file without
// them keeps the defaults.
// The committed description with one of its settings files.
void describe(const char* settings, Description& d)
{
    std::string error;
    ASSERT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/" + settings, d, error)) << error;
}

TEST(BrevitTrainModelSet, EachSetTakesItsBeamsFromItsSettings)
{
    const struct {
        const char* settings;
        uint32_t base, newWord, wordEnd;
    } cases[] = {{"settings-ci.txt", 6000, 3000, 3000}, {"settings.txt", 3100, 3500, 1800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Description d;
        ASSERT_NO_FATAL_FAILURE(describe(c.settings, d));
        const ParamBlockBuilder set = modelSetParams(d);
        EXPECT_EQ(set.block().words[kBrevitParamBaseBeamLevel], c.base);
        EXPECT_EQ(set.block().words[kBrevitParamNewWordBeam], c.newWord);
        EXPECT_EQ(set.block().words[kBrevitParamWordEndBeam], c.wordEnd);
        for (const char* key : {"base_beam", "new_word_beam", "word_end_beam"})
            d.settings.erase(key);
        const ParamBlockBuilder defaults = modelSetParams(d);
        EXPECT_EQ(defaults.block().words[kBrevitParamBaseBeamLevel], 6000u);
        EXPECT_EQ(defaults.block().words[kBrevitParamNewWordBeam], 3000u);
        EXPECT_EQ(defaults.block().words[kBrevitParamWordEndBeam], 3000u);
    }
}

// The end of a command comes from each set's settings, the recognition
// control's end-pointer and the decoder's together; a settings file without
// them keeps 250 ms and the second end-pointer's 100 ms.
TEST(BrevitTrainModelSet, EachSetTakesItsEndOfSpeechFromItsSettings)
{
    const struct {
        const char* settings;
        uint32_t silence, second, phraseEnd;
    } cases[] = {{"settings-ci.txt", 250, 100, 0}, {"settings.txt", 200, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Description d;
        ASSERT_NO_FATAL_FAILURE(describe(c.settings, d));
        const auto& words = modelSetParams(d).block().words;
        EXPECT_EQ(words[kBrevitParamEndPointerWords[1][1]], c.silence);
        EXPECT_EQ(words[kBrevitParamMinTrailingSilence], c.silence);
        EXPECT_EQ(words[kBrevitParamSecondEndPointer], c.second);
        EXPECT_EQ(words[kBrevitParamSilenceDecision], c.phraseEnd);
    }
}

// The confirmation offers three entries, and the suite drops twins and
// other grammars' choices before it: with a list of three, close calls
// whose runner-up with another name fell off went through unasked.
TEST(BrevitTrainModelSet, EachSetsChoiceListOutlastsWhatTheDialogOffers)
{
    for (const char* settings : {"settings-ci.txt", "settings.txt"}) {
        SCOPED_TRACE(settings);
        Description d;
        ASSERT_NO_FATAL_FAILURE(describe(settings, d));
        EXPECT_GE(modelSetParams(d).block().words[kBrevitParamNBestRecords], 4u);
    }
}

// The adaptation dialog's methods and the frames' sharing come from each
// set's settings: a misspelt key would leave the English set adapting as the
// reduced set does (MAP on each reading alone, sharing at width 16), which
// no recognition test would notice.
TEST(BrevitTrainModelSet, EachSetTakesItsAdaptationFromItsSettings)
{
    const struct {
        const char* settings;
        uint32_t startKind, endKind;
        size_t width;
    } cases[] = {{"settings-ci.txt", 1, 0, 16}, {"settings.txt", 2, 1, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Description d;
        ASSERT_NO_FATAL_FAILURE(describe(c.settings, d));
        const model_set::ModelSetSpec set = modelSetSpec(d, {}, AcousticModelSpec{}, {}, "");
        EXPECT_EQ(set.params.block().words[kEnrollWordStartKind], c.startKind);
        EXPECT_EQ(set.params.block().words[kEnrollWordEndKind], c.endKind);
        // A frame one width above the closest component weighs 1/e of it.
        const std::vector<uint16_t>& weights = set.models[0]->posteriorWeights;
        ASSERT_GT(weights.size(), c.width);
        EXPECT_EQ(weights[0], 1024);
        EXPECT_EQ(weights[c.width], std::lround(1024.0 / std::exp(1.0)));
    }
}

// A phone book's search looks up thousands of prons an utterance; the
// set's pronunciation cache holds them all without a flush (a flush makes
// the search turn the same names into model ids again, frame after frame).
TEST(BrevitTrainModelSet, PronCacheHoldsAPhoneBooksProns)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    Description d;
    std::string error;
    ASSERT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings.txt", d, error))
        << error;
    const ParamBlockBuilder set = modelSetParams(d);
    const auto& words = set.block().words;
    VocabularyFixture vocabulary;
    // As the linear-chain decoder makes and sizes its cache.
    PronCache* cache = PronCache_Create(1, static_cast<int32_t>(words[kBrevitParamPronCacheLimit1]),
                                        static_cast<int32_t>(words[kBrevitParamPronCacheLimit2]), 0, 1,
                                        vocabulary.voc(), nullptr);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(PronCache_Reserve(cache, words[kBrevitParamPronCacheSize1], words[kBrevitParamPronCacheSize2]), 1);
    const uint32_t epoch = cache->epoch;
    constexpr int kProns = 5000;
    const std::vector<uint16_t> models = {3, 1, 4, 1, 5, 9};
    for (int id = 0; id < kProns; ++id)
        ASSERT_EQ(PronCache_AddExpandedPron(cache, static_cast<uint16_t>(id), models.data(),
                                            static_cast<int32_t>(models.size())),
                  1)
            << "pron " << id;
    EXPECT_EQ(cache->epoch, epoch);
    EXPECT_EQ(cache->count, static_cast<uint32_t>(kProns));
    PronCache_Delete(cache);
}

} // namespace

namespace {

// Regular spellings: b d k a e i o one phone each, "c" is S before e or i
// and K elsewhere, "h" after "c" is silent and makes it CH; in the second,
// an "e" ending the word is silent too (only a question about the word's
// edge tells it from the others: a tree whose edge question the generator
// never answered yes would say EH in every held-back word). Trained on nine
// words in ten, the engine's generator reading the written tree spells
// nearly every held-back word right; the few it misses have runs of one
// phone ("kc", "iii") whose letters the alignment may share either way.
// Hard and soft EM alignment alike.
TEST(BrevitTrainLetterToSound, EngineGeneratesHeldBackWordsOfARegularSpelling)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    const PhoneSet set = committedPhones();
    const auto id = [&](const char* name) { return static_cast<uint16_t>(set.id(name)); };
    const std::string letters = "bdkaeioch";
    for (const bool silentFinalE : {false, true}) {
        SCOPED_TRACE(silentFinalE);
        std::vector<LexiconEntry> lexicon;
        for (size_t n = 0; n < 729; ++n) {
            std::string word;
            for (size_t k = 0, v = n; k < 3; ++k, v /= 9)
                word += letters[v % 9];
            word += silentFinalE ? "e" : "a";
            std::vector<uint16_t> pron;
            bool ok = true;
            for (size_t k = 0; k < word.size(); ++k) {
                const char c = word[k];
                const char next = k + 1 < word.size() ? word[k + 1] : '\0';
                if (c == 'h') {
                    ok = ok && k > 0 && word[k - 1] == 'c';   // "h" only after "c"
                    continue;
                }
                if (c == 'e' && silentFinalE && k + 1 == word.size())
                    continue;
                if (c == 'c')
                    pron.push_back(next == 'h' ? id("CH") : (next == 'e' || next == 'i') ? id("S") : id("K"));
                else
                    pron.push_back(id(c == 'b' ? "B" : c == 'd' ? "D" : c == 'k' ? "K" : c == 'a' ? "AA" : c == 'e' ? "EH"
                                                                                         : c == 'i' ? "IY" : "OW"));
            }
            if (ok)
                lexicon.push_back({word, pron, {}});
        }
        std::sort(lexicon.begin(), lexicon.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
        for (const int32_t softRounds : {0, 5}) {
            SCOPED_TRACE(softRounds);
            LetterToSoundOptions options;
            options.softRounds = softRounds;
            const LetterToSoundResult lts = trainLetterToSound(lexicon, 10, {}, options);
            ASSERT_GT(lts.heldBack.size(), 30u);
            const std::string scratch = dvkOemWritableDir();
            std::filesystem::create_directories(scratch);
            EXPECT_GE(letterToSoundAccuracy(lts.fields, lexicon, lts.heldBack, scratch), 0.85);
            DVKTempMem_DeleteMemStack();   // the generator's scratch, made on first use
        }
    }
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

// Toy words over the consonants b d g k, learnt on three words in four;
// the engine's generator reads the written tree back for the fourth.
class ToyLetterToSound : public ::testing::Test {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();   // the generator's scratch, made on first use
        EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
    }

    uint16_t id(const char* name) const { return static_cast<uint16_t>(set.id(name)); }
    uint16_t consonant(size_t k) const { return id(kConsonantPhones[k]); }

    // The generator's share of the held-back words it says right, checked
    // to lie in [least, most].
    LetterToSoundResult learn(std::vector<LexiconEntry> lexicon, const LetterToSoundOptions& options,
                              size_t heldBack, double least, double most)
    {
        std::sort(lexicon.begin(), lexicon.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
        const LetterToSoundResult lts = trainLetterToSound(lexicon, 4, {}, options);
        EXPECT_EQ(lts.heldBack.size(), heldBack);
        const std::string scratch = dvkOemWritableDir();
        std::filesystem::create_directories(scratch);
        const double accuracy = letterToSoundAccuracy(lts.fields, lexicon, lts.heldBack, scratch);
        EXPECT_GE(accuracy, least);
        EXPECT_LE(accuracy, most);
        return lts;
    }

    // "a", three of b d g k, then "e" or "o"; "a" is EY when the word ends
    // in "e", AE when in "o".
    std::vector<LexiconEntry> aThenThreeConsonantsThenEOrO() const
    {
        std::vector<LexiconEntry> lexicon;
        for (size_t n = 0; n < 64; ++n)
            for (const char last : {'e', 'o'}) {
                std::string word = "a";
                std::vector<uint16_t> pron{id(last == 'e' ? "EY" : "AE")};
                for (size_t k = 0, v = n; k < 3; ++k, v /= 4) {
                    word += kConsonants[v % 4];
                    pron.push_back(consonant(v % 4));
                }
                word += last;
                pron.push_back(id(last == 'e' ? "IY" : "OW"));
                lexicon.push_back({word, pron, {}});
            }
        return lexicon;
    }

    static constexpr const char* kConsonants = "bdgk";
    static constexpr const char* kConsonantPhones[] = {"B", "D", "G", "K"};
    CountingAllocator allocator;
    ScopedEngineContext context{allocator};
    const PhoneSet set = committedPhones();
};

// A letter whose sound rests on a letter four places on ("a" is EY when the
// word ends in "e" four letters later, AE before "o") is learnt only when
// the tree may look that far: the engine's generator, reading the wider
// window from the written tree, then says the held-back words right.
TEST_F(ToyLetterToSound, AWiderReachLearnsALetterFourPlacesOn)
{
    const std::vector<LexiconEntry> lexicon = aThenThreeConsonantsThenEOrO();
    for (const auto& [reach, least, most] : {std::tuple{3, 0.0, 0.75}, std::tuple{4, 0.95, 1.0}}) {
        SCOPED_TRACE(reach);
        LetterToSoundOptions options;
        options.reach = reach;
        EXPECT_EQ(learn(lexicon, options, 32, least, most).fields.contextWidth, 2 * reach + 1);
    }
}

// A name written with marked Latin letters reads as its unmarked spelling
// (a few letters as two), in either case: the generator must not drop the
// marked letter and read what is left ("Jos" for "José").
TEST_F(ToyLetterToSound, MarkedLettersReadAsTheLettersUnderTheirMarks)
{
    const LetterToSoundResult lts = learn(aThenThreeConsonantsThenEOrO(), {}, 32, 0.0, 1.0);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"abde", "ábdé"}, {"abde", "ÀBDË"}, {"agko", "ąğķő"}, {"adgo", "ÅĐĠØ"},
        {"aebo", "æbo"},  {"abdoe", "abdœ"}, {"assbe", "aßbe"},
    };
    std::vector<std::string> words;
    for (const auto& [plain, marked] : pairs) {
        words.push_back(plain);
        words.push_back(marked);
    }
    const std::string scratch = dvkOemWritableDir();
    std::filesystem::create_directories(scratch);
    const auto generated = generatedPronunciations(lts.fields, words, scratch);
    ASSERT_TRUE(generated);
    for (size_t k = 0; k < pairs.size(); ++k) {
        SCOPED_TRACE(pairs[k].second);
        EXPECT_FALSE((*generated)[2 * k].empty());
        EXPECT_EQ((*generated)[2 * k + 1], (*generated)[2 * k]);
    }
}

// A vowel's sound that rests on where the stress falls, and the stress on
// an ending out of the tree's reach: "a" is AE stressed and AH not, and
// words of three nuclei stress the first unless they end in "t" (then the
// last; a third of them). A tree reading one letter either side cannot
// tell, so it misses at least the "t" words; with the stress rules learnt,
// the generator marks the stressed nucleus and the tree reads the mark
// beside the vowel, so the held-back words come out right.
TEST_F(ToyLetterToSound, StressRulesMarkANucleusBeyondTheTreesReach)
{
    std::vector<LexiconEntry> lexicon;
    for (size_t n = 0; n < 64; ++n)
        for (const bool lastStressed : {false, true}) {
            if (lastStressed && n % 2 == 1)
                continue;
            std::string word;
            std::vector<uint16_t> pron;
            for (size_t k = 0, v = n; k < 3; ++k, v /= 4) {
                const bool stressed = lastStressed ? k == 2 : k == 0;
                word += 'a';
                pron.push_back(id(stressed ? "AE" : "AH"));
                word += kConsonants[v % 4];
                pron.push_back(consonant(v % 4));
            }
            if (lastStressed) {
                word += 't';
                pron.push_back(id("T"));
            }
            lexicon.push_back({word, pron, {}, lastStressed ? 4 : 0});
        }
    for (const auto& [stressMinGain, least, most] : {std::tuple{0, 0.0, 0.75}, std::tuple{3, 0.95, 1.0}}) {
        SCOPED_TRACE(stressMinGain);
        LetterToSoundOptions options;
        options.reach = 1;
        options.stressMinGain = stressMinGain;
        const LetterToSoundResult lts = learn(lexicon, options, 24, least, most);
        if (stressMinGain > 0) {
            EXPECT_EQ(lts.stressRules, 1);   // "t" ends a word stressed last
            EXPECT_EQ(lts.stressRight, 1.0);
        }
    }
}

// A vowel is learnt on the run of vowel letters that spells it, one way
// for every vowel the run says. "ei" says IY after b and d and AY after g;
// alone, e says IY and i AY. Aligned by the costs alone, IY would go to
// the e and AY to the i; a tree reading one letter either side then
// leaves the vowel of "geib" to the i (the e hears g) while the i, not
// hearing the g, says what most "ei" words leave it: nothing. Likewise a
// run whose vowel the r after it takes ("gerb": ER, beside "berb": EH R)
// loses it when the r keeps its R. "ew" and "eye" say one phone after g
// and two after b and d: left on different letters, the letter that does
// not hear the g says its share anyway. Every word must come out with its
// vowel, said once, and all but the "er" words as the lexicon says.
TEST_F(ToyLetterToSound, ARunOfVowelLettersKeepsItsVowel)
{
    const std::string c = "bdgk";
    std::vector<LexiconEntry> background;
    for (const char c1 : c)
        for (const char c2 : c) {
            background.push_back({std::string{c1, 'e', c2}, {consonant(c.find(c1)), id("IY"), consonant(c.find(c2))}, {}});
            background.push_back({std::string{c1, 'i', c2}, {consonant(c.find(c1)), id("AY"), consonant(c.find(c2))}, {}});
            background.push_back({std::string{c1, 'i', c2, 'e'}, {consonant(c.find(c1)), id("AY"), consonant(c.find(c2))}, {}});
            background.push_back({std::string{c1, 'r', c2}, {consonant(c.find(c1)), id("ER"), consonant(c.find(c2))}, {}});
        }
    struct Case {
        const char* run;
        std::vector<const char*> bdVowel, gVowel;   // what the run says after b or d, and after g
        bool exact;
    };
    const Case cases[] = {
        {"ei", {"IY"}, {"AY"}, true},
        {"er", {"EH", "R"}, {"ER"}, false},
        {"ew", {"Y", "UW"}, {"UW"}, true},
        {"eye", {"EY"}, {"AY", "ER"}, true},
    };
    std::vector<uint16_t> vowels;
    for (const char* v : {"IY", "AY", "EH", "ER", "UW"})
        vowels.push_back(id(v));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.run);
        std::vector<LexiconEntry> lexicon = background;
        std::vector<std::string> words;
        for (const char c1 : std::string("bdg"))
            for (const char c2 : c)
                for (const char c3 : c) {
                    std::vector<uint16_t> pron{consonant(c.find(c1))};
                    for (const char* v : c1 == 'g' ? k.gVowel : k.bdVowel)
                        pron.push_back(id(v));
                    pron.push_back(consonant(c.find(c2)));
                    pron.push_back(consonant(c.find(c3)));
                    words.push_back(std::string{c1} + k.run + c2 + c3);
                    lexicon.push_back({words.back(), pron, {}});
                }
        std::sort(lexicon.begin(), lexicon.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
        LetterToSoundOptions options;
        options.reach = 1;
        options.vowelPhones = vowels;
        const LetterToSoundResult lts = trainLetterToSound(lexicon, 0, {}, options);
        const std::string scratch = dvkOemWritableDir();
        std::filesystem::create_directories(scratch);
        const auto generated = generatedPronunciations(lts.fields, words, scratch);
        ASSERT_TRUE(generated);
        const auto isVowel = [&](uint16_t p) { return std::find(vowels.begin(), vowels.end(), p) != vowels.end(); };
        for (size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(words[i]);
            const auto entry = std::find_if(lexicon.begin(), lexicon.end(), [&](const auto& e) { return e.word == words[i]; });
            EXPECT_EQ(vowelFault((*generated)[i], entry->pron, isVowel), VowelFault::kNone);
            if (k.exact) {
                EXPECT_EQ((*generated)[i], entry->pron);
            }
        }
    }
}

// A leaf split evenly between a vowel and nothing says the vowel: a final
// "e" after two consonants is IY after b or d three letters back and
// silent after g or k, beyond a tree reading one letter either side, so
// each leaf holds as many of either. Leaving it silent would say "bde"
// without a vowel.
TEST_F(ToyLetterToSound, ALeafSplitEvenlySaysTheVowel)
{
    const std::string c = "bdgk";
    std::vector<LexiconEntry> lexicon;
    std::vector<std::string> voiced;
    for (const char c1 : c)
        for (const char c2 : c) {
            std::vector<uint16_t> pron{consonant(c.find(c1)), consonant(c.find(c2))};
            if (c1 == 'b' || c1 == 'd') {
                pron.push_back(id("IY"));
                voiced.push_back(std::string{c1, c2, 'e'});
            }
            lexicon.push_back({std::string{c1, c2, 'e'}, pron, {}});
        }
    std::sort(lexicon.begin(), lexicon.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
    LetterToSoundOptions options;
    options.reach = 1;
    options.vowelPhones = {id("IY")};
    const LetterToSoundResult lts = trainLetterToSound(lexicon, 0, {}, options);
    const std::string scratch = dvkOemWritableDir();
    std::filesystem::create_directories(scratch);
    const auto generated = generatedPronunciations(lts.fields, voiced, scratch);
    ASSERT_TRUE(generated);
    for (size_t i = 0; i < voiced.size(); ++i) {
        SCOPED_TRACE(voiced[i]);
        EXPECT_EQ((*generated)[i].size(), 3u);
        EXPECT_EQ((*generated)[i].back(), id("IY"));
    }
}

// Words the tree learns besides the lexicon count as training, never when
// the lexicon holds them back: a word held back keeps out of training even
// when the extra list has it, so its accuracy stays a measure.
// A full tree of 8,192 leaves, each with four outputs (the leaf's own value,
// then three runners-up).
search_tables::TreeNode fullTree(int32_t depth, uint16_t& next)
{
    if (depth == 0) {
        const uint16_t own = next++;
        return search_tables::pairLeaf({{own, 0}, {1, 10}, {2, 20}, {3, 30}});
    }
    search_tables::TreeNode yes = fullTree(depth - 1, next);
    return search_tables::ask(0, 1, std::move(yes), fullTree(depth - 1, next));
}

void leaves(const search_tables::TreeNode& n, std::vector<const search_tables::TreeNode*>& out)
{
    if (n.leaf())
        out.push_back(&n);
    for (const search_tables::TreeNode& c : n.children)
        leaves(c, out);
}

bool writes(const search_tables::TreeFields& tree)
{
    const std::string path = dvkOemWritableDir() + "/leaf_data.tmp";
    std::filesystem::create_directories(dvkOemWritableDir());
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    BinFileWriter* w = tar != nullptr ? BinFileWriter_Create(tar, "t", nullptr) : nullptr;
    const bool written = w != nullptr && search_tables::write(w, tree);
    const bool closed = (w == nullptr || BinFileWriter_Delete(w) == 0) && tar != nullptr && DVKTar_Close(tar) == 0;
    std::remove(path.c_str());
    return written && closed;
}

// A leaf keeps where its outputs end in 15 bits: a tree whose leaves hold
// more than 32,767 outputs in all is refused by the writer (written, its
// later leaves read other leaves' outputs), and the trainer drops the same
// number of runners-up from every leaf, the fewest that fit, each leaf's
// best output kept.
TEST(BrevitTrainLetterToSound, ATreeKeepsItsLeafDataWithinFifteenBits)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    constexpr size_t kLeaves = 8192;
    const struct {
        size_t limit;
        size_t kept;   // outputs a leaf keeps
    } cases[] = {{4 * kLeaves, 4}, {4 * kLeaves - 1, 3}, {3 * kLeaves, 3}, {2 * kLeaves + 5, 2},
                 {kLeaves, 1}, {kLeaves - 1, 1}, {0x7FFF, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        uint16_t next = 100;
        search_tables::TreeNode root = fullTree(13, next);
        fitLeafData(root, c.limit);
        std::vector<const search_tables::TreeNode*> all;
        leaves(root, all);
        ASSERT_EQ(all.size(), kLeaves);
        for (size_t k = 0; k < all.size(); ++k) {
            ASSERT_EQ(all[k]->pairs.size(), c.kept);
            EXPECT_EQ(all[k]->pairs[0], (std::pair<uint16_t, uint8_t>{static_cast<uint16_t>(100 + k), 0}));
        }
    }
    uint16_t next = 100;
    search_tables::TreeNode root = fullTree(13, next);
    const search_tables::RewriteFields sets = search_tables::rewrites({{{0}}});
    EXPECT_FALSE(writes(search_tables::tree(root, sets, search_tables::kTreeStd, 4)));
    fitLeafData(root, 0x7FFF);
    EXPECT_TRUE(writes(search_tables::tree(root, sets, search_tables::kTreeStd, 4)));
    DVKTempMem_DeleteMemStack();
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

TEST(BrevitTrainLetterToSound, ExtraWordsTrainButNeverAHeldBackOne)
{
    const PhoneSet set = committedPhones();
    std::vector<LexiconEntry> lexicon;
    for (const char* w : {"bad", "bed", "bid", "bod", "dab", "deb", "dib", "dob", "kab", "keb"})
        lexicon.push_back({w, {static_cast<uint16_t>(set.id("B"))}, {}});
    const LetterToSoundResult alone = trainLetterToSound(lexicon, 5);
    ASSERT_EQ(alone.heldBack.size(), 2u);
    std::vector<LexiconEntry> extra = {{"kib", {static_cast<uint16_t>(set.id("K"))}, {}},
                                       {lexicon[alone.heldBack[0]].word, {static_cast<uint16_t>(set.id("K"))}, {}},
                                       {"k1b", {static_cast<uint16_t>(set.id("K"))}, {}}};
    const LetterToSoundResult more = trainLetterToSound(lexicon, 5, extra);
    EXPECT_EQ(more.heldBack, alone.heldBack);
    EXPECT_EQ(more.trained, alone.trained + 1);   // "kib" only
}

} // namespace
