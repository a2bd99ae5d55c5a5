// The noise-reduction stage a model set carries ("bns0"): loaded with the
// sample stage it cleans as the installed stage does, and a record the stage
// cannot run is refused with nothing left behind.
#include "core/brevit/frontend/fe_sample_stage.h"
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/frontend/spectral_sub_load.h"
#include "tests/brevit/frontend/frontend_test_util.h"
#include "tests/support/fuzz_seed_check.h"
#include "tests/support/spectral_sub_installer.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using frontend_model::NoiseReduction;
using frontend_model::SampleStageModel;

// Has to equal the channel count of the default sample stage model, since a record whose channels
// differ from its bank's is refused. The first test asserts it.
constexpr int32_t kChannels = 23;

// Defaults made distinct wherever two parameters share a value, so that a
// record read in another order than written shows.
NoiseReduction distinctSettings()
{
    // Starts from a record the stage accepts, so the changes below must keep it acceptable. Eight
    // initial frames go with seven weights in each table, one fewer than the frames, so initFrames
    // and the two resizes have to change together.
    NoiseReduction s = frontend_model::makeNoiseReduction(kChannels);
    s.initFrames = 8;
    s.initNoiseWeight.resize(7);
    s.initInputWeight.resize(7);
    s.updateDelay = 3;
    s.adaptiveFloor = 1;
    s.scoreExpOffset = 1;
    s.subtractBias = 2;
    s.fillThreshold = 3;
    s.updateLow = 4;
    s.speechThreshold = 5;
    s.gainFloor = -1233;
    s.noiseRateMax = -2350;
    s.prioriWeightPrev = -22;
    s.prioriWeightPost = -4000;
    return s;
}

using SpecSubLoadTest = FrontEndTest;

TEST_F(SpecSubLoadTest, TheCarriedStageIsTheInstalledOneAndCleansAlike)
{
    // Builds two sample stages from the same model. One gets its noise reduction from the
    // archive's record, the other is loaded without a record and then has the same settings put in
    // by the test's installer. Equal fields show the record was read in the right order, and equal
    // cepstra show the stage is wired in the same way.
    SampleStageModel model = SampleStageModel::make();
    ASSERT_EQ(model.settings.numChannels, kChannels);
    // Copied before the noise reduction is set, so this model writes no "bns0" record.
    const SampleStageModel plainModel = model;
    model.noiseReduction = distinctSettings();
    // The two archives exist side by side, so they are given separate file names.
    ArchiveFixture carried("carried.dvk");
    frontend_fixture::addSampleStage(carried, model);
    carried.finish();
    ArchiveFixture plain("plain.dvk");
    frontend_fixture::addSampleStage(plain, plainModel);
    plain.finish();

    DVKTar* tar = carried.openForRead();
    FEFixSampleStage* loaded = FEFixSampleStage_LoadFromBinFile(tar, nullptr);
    carried.close(tar);
    tar = plain.openForRead();
    FEFixSampleStage* installed = FEFixSampleStage_LoadFromBinFile(tar, nullptr);
    plain.close(tar);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->filterBank->noiseReduction, 0);  // no record, no stage
    ASSERT_EQ(loaded->filterBank->noiseReduction, 1);
    ASSERT_TRUE(spec_sub_installer::install(installed->filterBank, *model.noiseReduction));

    // Both pointers belong to the filter banks of their stages, so they are only good until the
    // stages are destroyed at the end of the test.
    const SpecSub* a = loaded->filterBank->specSub;
    const SpecSub* b = installed->filterBank->specSub;
    // The list holds pointers to members, which lets one loop compare those fields and report a
    // mismatch by index. The fields compared after the loop are checked one by one.
    for (int32_t i = 0; i < kSpecSubRecordFieldCount; ++i)
        EXPECT_EQ(a->*kSpecSubRecordFields[i], b->*kSpecSubRecordFields[i]) << "field " << i;
    EXPECT_EQ(a->initFrames, b->initFrames);
    EXPECT_EQ(a->updateDelay, b->updateDelay);
    EXPECT_EQ(a->adaptiveFloor, b->adaptiveFloor);
    EXPECT_EQ(a->powerGain, b->powerGain);
    // Copies a table into a vector so that the contents are compared; comparing the members
    // directly would compare addresses. The lengths passed follow the settings: 7 initial weights
    // for 8 frames, 3 bands and 4 update weights.
    const auto table = [](const int16_t* t, size_t n) { return std::vector<int16_t>(t, t + n); };
    EXPECT_EQ(table(a->initNoiseWeight, 7), table(b->initNoiseWeight, 7));
    EXPECT_EQ(table(a->initInputWeight, 7), table(b->initInputWeight, 7));
    EXPECT_EQ(table(a->bandEnds, 3), table(b->bandEnds, 3));
    EXPECT_EQ(table(a->bandOffsets, 3), table(b->bandOffsets, 3));
    EXPECT_EQ(table(a->updateNoiseWeight, 4), table(b->updateNoiseWeight, 4));
    EXPECT_EQ(table(a->updateInputWeight, 4), table(b->updateInputWeight, 4));

    // Noise, then a louder noise burst: both stages leave the same cepstra.
    std::mt19937 random(7);
    // Both stages are fed the same buffer, so the comparison does not depend on the exact sequence
    // a library's normal distribution produces.
    std::normal_distribution<double> noise(0.0, 300.0);
    const int32_t shift = model.settings.samplesInShift;
    std::vector<int16_t> buffer(shift);
    std::vector<int16_t> rowA(model.settings.numCepstra);
    std::vector<int16_t> rowB(model.settings.numCepstra);
    uint8_t flags = 0;
    int32_t cleaned = 0;
    for (int32_t frame = 0; frame < 150; ++frame) {
        // Frames 60 to 89 are twenty times louder, a deviation of 6000 in place of 300, which
        // takes the stages through a jump in level and back. The clamp below keeps rare extremes
        // inside 16 bits before the cast.
        const double scale = frame >= 60 && frame < 90 ? 20.0 : 1.0;
        for (int16_t& v : buffer)
            v = static_cast<int16_t>(std::lround(std::clamp(scale * noise(random), -32768.0, 32767.0)));
        FEFixSampleStage_FeedSamples(loaded, buffer.data(), rowA.data(), &flags);
        FEFixSampleStage_FeedSamples(installed, buffer.data(), rowB.data(), &flags);
        // The stages carry state from frame to frame, so comparing after every frame shows where
        // they first part.
        EXPECT_EQ(rowA, rowB) << "frame " << frame;
        // Counts the frames by which the loaded stage has got past its first one. Without the
        // check after the loop, two stages that never cleaned anything would also agree and the
        // test would pass.
        cleaned += a->frameCount > 1 ? 1 : 0;
    }
    EXPECT_GT(cleaned, 100);
    FEFixSampleStage_Destroy(loaded);
    FEFixSampleStage_Destroy(installed);
}

TEST_F(SpecSubLoadTest, ALoadedStageSurvivesEveryAllocationFailure)
{
    SampleStageModel model = SampleStageModel::make();
    model.noiseReduction = frontend_model::makeNoiseReduction(kChannels);
    ArchiveFixture archive;
    frontend_fixture::addSampleStage(archive, model);
    archive.finish();
    DVKTar* tar = archive.openForRead();
    // The loading lambda uses the same open archive each time it is called, so the archive is
    // closed only after the helper is done. The destroy function is handed over for stages that do
    // load.
    expectLoadSurvivesEveryAllocationFailure(
        m_allocator, [&] { return FEFixSampleStage_LoadFromBinFile(tar, nullptr); },
        FEFixSampleStage_Destroy);
    archive.close(tar);
}

TEST_F(SpecSubLoadTest, RecordsTheStageCannotRunAreRefused)
{
    using Write = std::function<bool(BinFileWriter*)>;
    // Makes a writer that takes an acceptable record, applies one change and writes it. The change
    // is captured by value because the writer is kept in the table and runs later, when the
    // archive is built.
    const auto changed = [](std::function<void(NoiseReduction&)> change) -> Write {
        return [change](BinFileWriter* w) {
            NoiseReduction s = frontend_model::makeNoiseReduction(kChannels);
            change(s);
            return frontend_model::write(w, s);
        };
    };
    struct Case {
        const char* name;
        Write write;
        // The bank is acceptable by default; a case overrides these two to create a mismatch from
        // the bank's side or to match a record with few channels.
        int32_t bankChannels = kChannels;
        int32_t bankLogShift = 10;
    };
    // Several values are picked to look fine if cut to 16 bits: 65537 initial frames would become
    // 1 and an update delay of 65536 would become 0. Others sit just past a limit, such as a
    // look-up range of 106 steps where 107 are needed, or a last band end of 24 with 23 channels.
    const Case cases[] = {
        {"q other than 10", changed([](NoiseReduction& s) { s.logShift = 12; })},
        {"the bank's log in another q", changed([](NoiseReduction&) {}), kChannels, 9},
        {"channels other than the bank's", changed([](NoiseReduction& s) { s.numChannels = 22; })},
        {"fewer than three channels",
         changed([](NoiseReduction& s) { s = frontend_model::makeNoiseReduction(2); }), 2},
        {"no initial frames", changed([](NoiseReduction& s) {
             // The weights are emptied along with the count, so surplus weights are not what gets
             // the record refused.
             s.initFrames = 0;
             s.initNoiseWeight.clear();
             s.initInputWeight.clear();
         })},
        {"initial frames past 16 bits", changed([](NoiseReduction& s) { s.initFrames = 65537; })},
        {"update delay past 16 bits", changed([](NoiseReduction& s) { s.updateDelay = 65536; })},
        {"initial weights short", changed([](NoiseReduction& s) { s.initNoiseWeight.pop_back(); })},
        {"initial input weights long", changed([](NoiseReduction& s) { s.initInputWeight.push_back(-1); })},
        {"band ends not rising", changed([](NoiseReduction& s) { s.bandEnds = {7, 7, 23}; })},
        {"band end past the channels", changed([](NoiseReduction& s) { s.bandEnds = {7, 15, 24}; })},
        {"first band empty", changed([](NoiseReduction& s) { s.bandEnds = {0, 15, 23}; })},
        {"two bands", changed([](NoiseReduction& s) { s.bandEnds = {7, 23}; })},
        {"band offsets short", changed([](NoiseReduction& s) { s.bandOffsets.pop_back(); })},
        {"no update steps", changed([](NoiseReduction& s) {
             // Emptied together with the step count, for the same reason as the initial weights
             // above.
             s.updateSteps = 0;
             s.updateNoiseWeight.clear();
             s.updateInputWeight.clear();
         })},
        {"update range below its steps", changed([](NoiseReduction& s) { s.updateHigh = 3; })},
        {"update range past 16 bits", changed([](NoiseReduction& s) {
             // Each end fits 16 bits, but their distance, 32767 - (-1) = 32768, does not.
             s.updateHigh = 32767;
             s.updateLow = -1;
         })},
        {"update weights short", changed([](NoiseReduction& s) { s.updateInputWeight.pop_back(); })},
        {"look-up range under 107 steps", changed([](NoiseReduction& s) { s.e1High = s.e1Low + 106; })},
        {"a flag other than 0 or 1", changed([](NoiseReduction& s) { s.powerGain = 2; })},
        {"a parameter past 16 bits",
         [](BinFileWriter* w) {
             // Puts 40000, which is above 32767, in the seventh word. The complete record written
             // after it supplies plenty of further words, so running out of data is not the cause
             // of the refusal.
             NoiseReduction s = frontend_model::makeNoiseReduction(kChannels);
             return frontend_model::writeInts(w, {s.numChannels, s.logShift, s.initFrames, s.updateDelay,
                                                  0, 0, 40000}) &&
                    frontend_model::write(w, s);
         }},
        {"cut short",
         [](BinFileWriter* w) {
             // Stops after the first four words, leaving out the remaining parameters and the
             // tables.
             NoiseReduction s = frontend_model::makeNoiseReduction(kChannels);
             return frontend_model::writeInts(w, {s.numChannels, s.logShift, s.initFrames, s.updateDelay});
         }},
        {"a word after the tables",
         [](BinFileWriter* w) {
             // A complete record must also end where its tables end; one extra word makes it
             // refused.
             return frontend_model::write(w, frontend_model::makeNoiseReduction(kChannels)) &&
                    frontend_model::writeInts(w, {0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frontend_model::FilterBank bankModel = frontend_model::makeFilterBank(c.bankChannels, 256, 8000);
        bankModel.logShift = c.bankLogShift;
        ArchiveFixture archive;
        frontend_fixture::addFilterBank(archive, bankModel);
        archive.add("bns0", c.write);
        archive.finish();
        DVKTar* tar = archive.openForRead();
        FilterBank* bank = FilterBank_LoadFromBinFile(tar, nullptr);
        ASSERT_NE(bank, nullptr);
        // Counted after the bank is loaded, since the bank holds blocks of its own. A refused
        // install must return to exactly this number and leave the bank without a stage, still fit
        // to be destroyed.
        const size_t loaded = m_allocator.liveBlocks();
        EXPECT_EQ(SpecSub_InstallFromBinFile(tar, nullptr, bank), 0);
        EXPECT_EQ(m_allocator.liveBlocks(), loaded) << m_allocator.describeLeaks();
        archive.close(tar);
        EXPECT_EQ(bank->noiseReduction, 0);
        EXPECT_EQ(bank->specSub, nullptr);
        FilterBank_Destroy(bank);
    }
}

// The seeds of the record's fuzz target (fuzz/brevit_noise_reduction/corpus):
// a filter bank and the record its stage runs behind.
TEST_F(SpecSubLoadTest, CommittedFuzzSeedsAreWhatTheWritersMake)
{
    // The bank and record of a seed have to agree in channel count, because each seed is installed
    // below before its bytes are checked.
    struct Seed {
        const char* name;
        frontend_model::FilterBank bank;
        NoiseReduction record;
    };
    frontend_model::FilterBank blockScaled = frontend_model::makeFilterBank(8, 256, 8000);
    // Makes this seed differ from the others in the bank as well as in its channel count.
    blockScaled.blockScaled = 1;
    const Seed seeds[] = {
        {"defaults", frontend_model::makeFilterBank(kChannels, 256, 8000),
         frontend_model::makeNoiseReduction(kChannels)},
        {"distinct", frontend_model::makeFilterBank(kChannels, 256, 8000), distinctSettings()},
        {"eight-channels", blockScaled, frontend_model::makeNoiseReduction(8)},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        ArchiveFixture archive(std::string(seed.name) + ".dvk");
        frontend_fixture::addFilterBank(archive, seed.bank);
        frontend_fixture::add(archive, "bns0", seed.record);
        archive.finish();
        DVKTar* tar = archive.openForRead();
        FilterBank* bank = FilterBank_LoadFromBinFile(tar, nullptr);
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(SpecSub_InstallFromBinFile(tar, nullptr, bank), 1);
        EXPECT_EQ(bank->noiseReduction, 1);
        archive.close(tar);
        FilterBank_Destroy(bank);
        // Reached with a record that has just been installed, so a seed stands for input that gets
        // through the checks and not only for bytes that match. A change to what the writers
        // produce changes archive.bytes() and so shows up here.
        checkFuzzSeed("brevit_noise_reduction", seed.name, archive.bytes());
    }
}

} // namespace
