/*
 * Checks the complete fixed-point front end through its FE_ interface: samples or cepstra go in
 * one shift at a time, and finished feature frames come out of a ring of rows. The fixture writes
 * a model into an archive and loads an FE from it; helpers then feed, fetch and drain. An
 * utterance runs from FE_StartUtterance through feeding and fetching to FE_EndUtterance, after
 * which the remaining rows are drained until the ended status. Some tests look at or change the
 * FEFix behind the FE, such as its indices, flags and stages.
 */
#include "core/brevit/frontend/fe_fix.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/frontend/frontend_test_util.h"
#include "tests/support/param_block_builder.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

using frontend_model::FrontEndModel;

class FrontEndObjectTest : public FrontEndTest {
protected:
    // The archive is closed and goes out of scope before the FE is returned, so the FE must not
    // depend on it after loading. Null comes back both for an archive that cannot be opened and
    // for a model the loader refuses. The caller destroys the result.
    FE* load(const FrontEndModel& model)
    {
        ArchiveFixture archive;
        frontend_fixture::addFrontEnd(archive, model);
        archive.finish();
        DVKTar* tar = archive.openForRead();
        FE* fe = tar != nullptr ? FE_CreateFromBinFile(tar, nullptr) : nullptr;
        archive.close(tar);
        return fe;
    }

    // The default model with the energy/SNR stage and no channel lag.
    FE* loadWithEnergyStage()
    {
        FrontEndModel model;
        model.config.hasEnergyStage = 1;
        model.config.cnLag = 0;
        return load(model);
    }
};

// Noise with a voiced stretch: never 32 equal samples in a row.
std::vector<int16_t> signal(int shifts, uint32_t seed, double loudFrom = 0.3, double loudTo = 0.7)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int16_t> x(shifts * 80);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / x.size();
        double v = noise(random) + 1;
        if (t > loudFrom && t < loudTo)
            v += 6000 * std::sin(2 * pi * 440 * i / 8000.0);
        x[i] = static_cast<int16_t>(std::lround(v));
    }
    return x;
}

// Frames are counted separately before and after the end of the utterance, so a test can tell
// steady output from a burst at the end.
struct Drained {
    int fetchedWhileFeeding = 0;
    int drained = 0;
    std::vector<int32_t> feedStatuses;
};

// Fetches frames while there are any, adding them to `count`; the status
// that ended the fetching.
int32_t fetchFrames(FE* fe, int& count)
{
    std::vector<uint8_t> out(FE_GetFeatureDim(fe));
    uint16_t info[2];
    int32_t s;
    // Speech and no-speech are both statuses of a delivered frame. Anything else ends the loop and
    // is handed back for the caller to check.
    while ((s = FE_GetNextFrame(fe, out.data(), info)) == kFEStatusSpeech || s == kFEStatusNoSpeech)
        ++count;
    return s;
}

// Fetching after each shift keeps the ring from filling, so frames are not lost for lack of room.
// Samples beyond the last whole shift are not fed.
Drained feedAndDrain(FE* fe, const std::vector<int16_t>& x)
{
    Drained d;
    for (size_t at = 0; at + 80 <= x.size(); at += 80) {
        d.feedStatuses.push_back(FE_FeedSamples(fe, &x[at]));
        fetchFrames(fe, d.fetchedWhileFeeding);
    }
    FE_EndUtterance(fe);
    EXPECT_EQ(fetchFrames(fe, d.drained), kFEStatusEnded);
    std::vector<uint8_t> out(FE_GetFeatureDim(fe));
    uint16_t info[2];
    // The ended status must hold on repeated calls: a caller that polls once more must not get an
    // old row.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FE_GetNextFrame(fe, out.data(), info), kFEStatusEnded);
    return d;
}

TEST_F(FrontEndObjectTest, OneSecondGivesEveryFrameThenEndsForGood)
{
    struct Case {
        bool replicate;
        // The first two of the 100 shifts only fill the window, which leaves 98 rows.
        int frames;  // of the 98 the sample stage makes
    } const cases[] = {{true, 98}, {false, 96}};  // without replication the first N are context
    for (const Case& c : cases) {
        FrontEndModel model;
        model.delta = frontend_model::makeDeltaFilter(2, 13, 39, false, c.replicate);
        FE* fe = load(model);
        ASSERT_NE(fe, nullptr);
        FE_StartUtterance(fe, 0);
        const Drained d = feedAndDrain(fe, signal(100, 1));
        EXPECT_EQ(d.fetchedWhileFeeding + d.drained, c.frames) << c.replicate;
        // The count shows that frames arrive during the utterance with a short delay and are not
        // saved up for the end.
        EXPECT_GT(d.fetchedWhileFeeding, 80);
        EXPECT_EQ(d.feedStatuses[0], kFEStatusNoFrame);
        EXPECT_EQ(d.feedStatuses[1], kFEStatusNoFrame);
        FE_Destroy(fe);
    }
}

TEST_F(FrontEndObjectTest, RightAfterStartUtteranceThereIsNoFrame)
{
    FE* fe = load(FrontEndModel());
    ASSERT_NE(fe, nullptr);
    FE_StartUtterance(fe, 0);
    std::vector<uint8_t> out(39);
    // The 7s make sure that the call clears both words even when it has no frame to give.
    uint16_t info[2] = {7, 7};
    EXPECT_EQ(FE_GetNextFrame(fe, out.data(), info), kFEStatusNoFrame);
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(info[1], 0);
    FE_Destroy(fe);
}

TEST_F(FrontEndObjectTest, SnapshotCarriesTheChannelState)
{
    FrontEndModel model;
    model.channelNorm.normaliseVariance = 1;
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamVarianceNorm, 1));
    FE* fe = load(model);
    ASSERT_NE(fe, nullptr);
    std::vector<int16_t> means(39), stds(39);
    // Each channel gets its own value, so a restore that shifts or swaps channels cannot go
    // unnoticed.
    for (int i = 0; i < 39; ++i) {
        means[i] = static_cast<int16_t>(i * 11 - 200);
        stds[i] = static_cast<int16_t>(900 + i);
    }
    FE_SetChannelMeans(fe, means.data());
    FE_SetChannelVars(fe, stds.data());
    FE_StartUtterance(fe, 0);
    feedAndDrain(fe, signal(60, 2));
    // The means and deviations are read again after the utterance. These are what the snapshot
    // must carry, not the values set above.
    FE_GetChannelMeans(fe, means.data());
    FE_GetChannelVars(fe, stds.data());
    // The cast relies on an FE pointer also being the address of its FEFix.
    auto* f = reinterpret_cast<FEFix*>(fe);
    uint16_t tracker[2];
    FEFixSampleStage_GetFloorPeak(f->sampleStage, tracker);
    // An index other than 0 is needed, since the reset below goes back to 0 and the restore has to
    // bring this one back.
    ASSERT_EQ(FE_SetWarpIndex(fe, 1), 1);

    ArchiveFixture user("user.dvk");
    EXPECT_EQ(FE_WritePSAFile(fe, user.tar(), nullptr), 1);
    user.finish();
    const uint32_t crc = FE_ComputeCRC(fe, 0);
    // The reset clears the state between writing and reading, so the comparisons below cannot pass
    // on values that were simply left in place.
    FE_Reset(fe, 0);
    EXPECT_EQ(FE_GetWarpIndex(fe), 0);
    DVKTar* tar = user.openForRead();
    EXPECT_EQ(FE_ReadPSAFile(fe, tar, nullptr), 1);
    std::vector<int16_t> restoredMeans(39), restoredStds(39);
    FE_GetChannelMeans(fe, restoredMeans.data());
    FE_GetChannelVars(fe, restoredStds.data());
    EXPECT_EQ(restoredMeans, means);
    EXPECT_EQ(restoredStds, stds);
    uint16_t restoredTracker[2];
    FEFixSampleStage_GetFloorPeak(f->sampleStage, restoredTracker);
    EXPECT_EQ(restoredTracker[0], tracker[0]);
    EXPECT_EQ(restoredTracker[1], tracker[1]);
    EXPECT_EQ(FE_GetWarpIndex(fe), 1);
    EXPECT_EQ(FE_ComputeCRC(fe, 0), crc);
    user.close(tar);

    // Another window, or a warp index the warp refuses: nothing changes.
    std::vector<uint8_t> snapshot(FE_GetSnapshotSize(fe));
    EXPECT_EQ(FE_FillInSnapshot(fe, snapshot.data()), 1);
    std::vector<uint8_t> otherWindow = snapshot;
    // The fixed byte offsets here and below tie the tests to the snapshot layout: the window at
    // 12, the warp index at 32, the speech frame count at 40. Moving a field means changing them
    // too.
    otherWindow[12] = 30;
    EXPECT_EQ(FE_RestoreFromSnapshot(fe, otherWindow.data()), 0);
    std::vector<uint8_t> badIndex = snapshot;
    badIndex[32] = 9;
    EXPECT_EQ(FE_RestoreFromSnapshot(fe, badIndex.data()), 0);
    // A refused snapshot must leave the object as it was, so the index is still 1 and not 9.
    EXPECT_EQ(FE_GetWarpIndex(fe), 1);
    EXPECT_EQ(FE_RestoreFromSnapshot(fe, nullptr), 0);
    FE_Destroy(fe);
}

TEST_F(FrontEndObjectTest, SpeechFrameCountIsRestoredOnlyWhenSoundAndStopsAtItsTop)
{
    FE* fe = loadWithEnergyStage();
    ASSERT_NE(fe, nullptr);
    std::vector<uint8_t> snapshot(FE_GetSnapshotSize(fe));
    ASSERT_EQ(FE_FillInSnapshot(fe, snapshot.data()), 1);
    // Patches the count in a copy of a valid snapshot, so the count is the only thing that can
    // cause a refusal. The memcpy avoids an unaligned access into the byte buffer.
    const auto withCount = [&](int32_t count) {
        std::vector<uint8_t> s = snapshot;
        std::memcpy(&s[40], &count, sizeof(count));
        return s;
    };
    // The count is read back through a new snapshot of the same object, at the same offset.
    const auto restoredCount = [&] {
        std::vector<uint8_t> s(snapshot.size());
        FE_FillInSnapshot(fe, s.data());
        int32_t count = 0;
        std::memcpy(&count, &s[40], sizeof(count));
        return count;
    };
    EXPECT_EQ(FE_RestoreFromSnapshot(fe, withCount(-1).data()), 0);
    EXPECT_EQ(FE_RestoreFromSnapshot(fe, withCount(INT32_MIN).data()), 0);
    EXPECT_EQ(restoredCount(), 0);

    FE_StartUtterance(fe, 0);
    // Cepstra quiet, then loud: the loud frames reach the energy stage with
    // the level tracker's flag 1, each counting one speech frame.
    const auto feedQuietThenLoud = [&] {
        // Starting an utterance must leave the count alone. If it cleared it, the second run below
        // would end at 40 or less instead of INT32_MAX.
        FE_StartUtterance(fe, 0);
        std::vector<int16_t> cepstra(13, 0);
        std::vector<uint8_t> out(FE_GetFeatureDim(fe));
        uint16_t info[2];
        for (int i = 0; i < 40; ++i) {
            cepstra[0] = static_cast<int16_t>(i < 20 ? 1000 : 20000);
            FE_FeedCepstra(fe, cepstra.data(), 100);
            // Delivered frames are fetched and thrown away so that the ring has room for the next
            // one.
            while (FE_GetNextFrame(fe, out.data(), info) >= kFEStatusSpeech) {
            }
        }
    };
    feedQuietThenLoud();
    // From INT32_MAX - 1 the first speech frame reaches the top and the second would pass it, so
    // the input has to give at least two for the last check to mean anything.
    ASSERT_GE(restoredCount(), 2);
    ASSERT_EQ(FE_RestoreFromSnapshot(fe, withCount(INT32_MAX - 1).data()), 1);
    feedQuietThenLoud();
    EXPECT_EQ(restoredCount(), INT32_MAX);
    FE_Destroy(fe);
}

TEST_F(FrontEndObjectTest, SignalToNoiseRatioOfTheFinestScaleOverManyChannels)
{
    FE* fe = loadWithEnergyStage();
    ASSERT_NE(fe, nullptr);
    auto* f = reinterpret_cast<FEFix*>(fe);
    // These extremes give the widest range, 65535, so the numerator is 65535 x 200 = 13107000.
    f->energy->minEnergy = -32768;
    f->energy->maxEnergy = 32767;
    const int32_t channels = f->sampleStage->numChannels;
    // At shift 15 with 3000 channels the divisor is 753664 x 3000, more than 2^31, and the ratio
    // is 0. With one channel it is 13107000 / 753664, which truncates to 17.
    const struct {
        int32_t shift;
        int32_t channels;
    } cases[] = {{7, channels}, {15, channels}, {15, 3000}, {15, 1}};
    for (const auto& c : cases) {
        fe->cepstralShift = c.shift;
        f->sampleStage->numChannels = c.channels;
        const int64_t expected = int64_t{65535} * 200 / ((int64_t{23} << c.shift) * c.channels);
        EXPECT_EQ(FE_GetSNR(fe), expected) << "shift " << c.shift << ", " << c.channels << " channels";
    }
    // The real channel count is put back before FE_Destroy, so the stage is torn down with the
    // count it was loaded with.
    f->sampleStage->numChannels = channels;
    FE_Destroy(fe);
}

// Saved user state is checked against this checksum, so a set that carries
// the noise-reduction stage must not pass for one that does not, nor for one
// with other settings of the stage; a set without it keeps its checksum.
TEST_F(FrontEndObjectTest, ChecksumCoversTheNoiseReductionStageWhenTheSetCarriesIt)
{
    using frontend_model::NoiseReduction;
    const NoiseReduction base = frontend_model::makeNoiseReduction(FrontEndModel().sample.settings.numChannels);
    // Each variant starts from the same base and changes one setting, so a difference in the
    // checksum can be traced to that setting.
    const auto with = [&](const std::function<void(NoiseReduction&)>& change) {
        FrontEndModel model;
        model.sample.noiseReduction = base;
        change(*model.sample.noiseReduction);
        return model;
    };
    // The set without the stage must stay first, because the check after the loop compares crcs[0]
    // with a fixed value.
    const std::vector<std::pair<const char*, FrontEndModel>> sets = {
        {"without the stage", FrontEndModel()},
        {"the stage", with([](NoiseReduction&) {})},
        {"another gain floor", with([](NoiseReduction& s) { s.gainFloor = -1233; })},
        {"the last parameter", with([](NoiseReduction& s) { s.e1High += 1; })},
        {"another update delay", with([](NoiseReduction& s) { s.updateDelay += 1; })},
        {"the power gain", with([](NoiseReduction& s) { s.powerGain = 1; })},
        {"the last table entry", with([](NoiseReduction& s) { s.updateInputWeight.back() += 1; })},
        {"a band offset", with([](NoiseReduction& s) { s.bandOffsets[1] += 1; })},
    };
    std::vector<uint32_t> crcs;
    for (const auto& [name, model] : sets) {
        FE* fe = load(model);
        ASSERT_NE(fe, nullptr) << name;
        const uint32_t crc = FE_ComputeCRC(fe, 0);
        // Running the stage moves its noise estimate, not the checksum.
        feedAndDrain(fe, signal(30, 3));
        EXPECT_EQ(FE_ComputeCRC(fe, 0), crc) << name;
        // Comparing with all earlier checksums covers each pair among the eight sets, so two
        // variants cannot share a value either.
        for (size_t i = 0; i < crcs.size(); ++i)
            EXPECT_NE(crc, crcs[i]) << name << " and " << sets[i].first;
        crcs.push_back(crc);
        FE_Destroy(fe);
    }
    EXPECT_EQ(crcs[0], 0xA1EEBE70u) << "a set without the stage keeps the checksum it had";
}

TEST_F(FrontEndObjectTest, ChecksumLeavesTheRingSizeOutUnlessFull)
{
    FrontEndModel small;
    FrontEndModel large;
    // The two models differ in nothing but the ring size. Saved state can therefore move between
    // front ends that buffer differently, while the full checksum still tells them apart.
    large.config.ringSize = 48;
    FE* a = load(small);
    FE* b = load(large);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FE_ComputeCRC(a, 0), FE_ComputeCRC(b, 0));
    EXPECT_NE(FE_ComputeCRC(a, 1), FE_ComputeCRC(b, 1));
    EXPECT_EQ(FE_ComputeCRC(nullptr, 0), 0xFFFFFFFFu);
    FE_Destroy(a);
    FE_Destroy(b);
}

TEST_F(FrontEndObjectTest, FullRingDropsSamplesAndCountsThem)
{
    FE* fe = load(FrontEndModel());
    ASSERT_NE(fe, nullptr);
    FE_StartUtterance(fe, 0);
    const auto x = signal(60, 3);
    // Nothing is fetched in this test, so the ring fills and later shifts are turned away. Each
    // refused feed must add exactly one to the dropped count.
    int notReady = 0;
    for (size_t at = 0; at + 80 <= x.size(); at += 80)
        notReady += FE_FeedSamples(fe, &x[at]) == kFEStatusNotReady;
    EXPECT_GT(notReady, 0);
    EXPECT_EQ(FEFix_GetDroppedShifts(fe), static_cast<uint32_t>(notReady));
    // The count belongs to one utterance and starts again from 0.
    FE_StartUtterance(fe, 0);
    EXPECT_EQ(FEFix_GetDroppedShifts(fe), 0u);
    FE_Destroy(fe);
}

// A ring filled before anything is fetched (frames held by an accumulating
// channel normalisation, or a caller that did not fetch) still gives every
// row it holds once the utterance ends, and then ends for good.
TEST_F(FrontEndObjectTest, FullRingIsDrainedAtTheEnd)
{
    struct Case {
        int32_t accumulate;
        int32_t flush;
    } const cases[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (const Case& c : cases) {
        FrontEndModel model;
        model.config.flushDeltaAtEnd = c.flush;
        FE* fe = load(model);
        ASSERT_NE(fe, nullptr);
        FE_StartUtterance(fe, c.accumulate);
        // Sixty shifts are more than the default ring takes; the assertion on dropped confirms
        // that it really was full.
        const auto x = signal(60, 3);
        int dropped = 0;
        for (size_t at = 0; at + 80 <= x.size(); at += 80)
            dropped += FE_FeedSamples(fe, &x[at]) == kFEStatusNotReady;
        ASSERT_GT(dropped, 0) << c.accumulate << c.flush;
        // For the accumulating cases the end of the utterance must also release the held frames,
        // or the drain below would find nothing to deliver.
        FE_EndUtterance(fe);
        int drained = 0;
        EXPECT_EQ(fetchFrames(fe, drained), kFEStatusEnded);
        // Every row but the last N without the flush, which completes them.
        const int32_t n = fe->deltaHalfWidth;
        EXPECT_EQ(drained, c.flush ? fe->ringSize : fe->ringSize - n) << c.accumulate << c.flush;
        int after = 0;
        EXPECT_EQ(fetchFrames(fe, after), kFEStatusEnded);
        EXPECT_EQ(after, 0);
        FE_Destroy(fe);
    }
}

// An utterance shorter than the delta filter's reach ends with only its own
// frames: the rows the read position starts behind belong to no utterance and
// are neither completed, accumulated nor delivered.
TEST_F(FrontEndObjectTest, ShortUtteranceGivesOnlyItsOwnFrames)
{
    // The frame counts run from none to just past the reach of the delta filter, both with and
    // without accumulation.
    for (int32_t accumulate : {0, 1})
        for (int frames : {0, 1, 2, 3}) {
            FrontEndModel model;
            // With accumulateAll set, the check on frameCount below can expect one count for each
            // frame of the utterance.
            model.channelNorm.accumulateAll = 1;
            FE* fe = load(model);
            ASSERT_NE(fe, nullptr);
            auto* f = reinterpret_cast<FEFix*>(fe);
            // A previous utterance leaves its rows in the ring.
            FE_StartUtterance(fe, 0);
            // Forty shifts leave old rows behind the new start. Without them a wrong read there
            // could go unseen.
            feedAndDrain(fe, signal(40, 8));
            FE_StartUtterance(fe, accumulate);
            const auto x = signal(2 + frames, 9);  // the first two shifts fill the window
            for (size_t at = 0; at + 80 <= x.size(); at += 80)
                FE_FeedSamples(fe, &x[at]);
            FE_EndUtterance(fe);
            if (accumulate) {
                // A larger count would mean that rows from before the start had gone into the
                // channel means.
                EXPECT_EQ(f->channelNorm->frameCount, frames);
            }
            int delivered = 0;
            EXPECT_EQ(fetchFrames(fe, delivered), kFEStatusEnded);
            EXPECT_EQ(delivered, frames) << "accumulate " << accumulate;
            FE_Destroy(fe);
        }
}

TEST_F(FrontEndObjectTest, AlternativePaths)
{
    // The second read index: the oldest frame is dropped instead of the samples.
    {
        // With this word set nothing is refused even though nothing is fetched, so the dropped
        // count must stay 0 over 80 shifts.
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamChannelCheck, 1));
        FE* fe = load(FrontEndModel());
        ASSERT_NE(fe, nullptr);
        FE_StartUtterance(fe, 0);
        const auto x = signal(80, 4);
        for (size_t at = 0; at + 80 <= x.size(); at += 80)
            EXPECT_NE(FE_FeedSamples(fe, &x[at]), kFEStatusNotReady);
        EXPECT_EQ(FEFix_GetDroppedShifts(fe), 0u);
        FE_Destroy(fe);
    }
    // A level jump in channel-check mode reports 7.
    {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamChannelCheck, 1));
        FrontEndModel model;
        model.config.hasEnergyStage = 1;
        model.energy.jumpFactor = 8192;  // any range above the smoothed one
        FE* fe = load(model);
        ASSERT_NE(fe, nullptr);
        FE_StartUtterance(fe, 0);
        // The tone begins halfway, so the range first settles on noise and then widens suddenly.
        const auto x = signal(80, 5, 0.5, 1.0);
        bool jumped = false;
        for (size_t at = 0; at + 80 <= x.size(); at += 80)
            jumped |= FE_FeedSamples(fe, &x[at]) == kFEStatusChannelJump;
        EXPECT_TRUE(jumped);
        FE_Destroy(fe);
    }
    // Channel-map restart marks rows past the lag; a release shrinks the lag.
    {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamChannelNormDelay, 6));
        FrontEndModel model;
        model.config.hasEnergyStage = 1;
        model.config.cnLag = 6;
        FE* fe = load(model);
        ASSERT_NE(fe, nullptr);
        auto* f = reinterpret_cast<FEFix*>(fe);
        FE_StartUtterance(fe, 0);
        EXPECT_EQ(fe->cnLag, 6);
        const auto x = signal(30, 6);
        // Only 20 of the 30 shifts are fed here, which gives 18 rows; the other 10 are kept for
        // after the release.
        for (size_t at = 0; at + 80 <= 20 * 80; at += 80)
            FE_FeedSamples(fe, &x[at]);  // a backlog longer than the lag
        // Clearing the flag in every row means that the marks counted below can come only from the
        // restart.
        for (int32_t i = 0; i < fe->ringSize; ++i)
            f->flags[i] &= ~kFEFlagPastLag;
        const int32_t write = FE_RestartChannelMap(fe, 100);
        EXPECT_EQ(write, f->writeIndex);
        // 100 ms = 10 rows back: those more than the lag (6) behind are marked.
        EXPECT_EQ(f->readIndex, (write - 11 + fe->ringSize) % fe->ringSize);
        // The read index lies 11 rows behind the write index, so the loop visits rows 11 down to 1
        // behind. Those at 11, 10, 9, 8 and 7 are more than 6 behind, which makes 5.
        int marked = 0;
        for (int32_t i = f->readIndex; i != f->writeIndex; i = (i + 1) % fe->ringSize)
            marked += (f->flags[i] & kFEFlagPastLag) != 0;
        EXPECT_EQ(marked, 5);
        EXPECT_EQ(fe->altOutput, 0);
        EXPECT_EQ(fe->channelCheck, 0);
        // Ten more shifts are fed after the release before the shorter lag is checked.
        FE_ReleaseChannelMap(fe);
        for (size_t at = 20 * 80; at + 80 <= x.size(); at += 80)
            FE_FeedSamples(fe, &x[at]);
        EXPECT_EQ(fe->cnLag, 1);
        FE_Destroy(fe);
    }
}

TEST_F(FrontEndObjectTest, ParameterFreeGettersAndEmptySlots)
{
    FE* fe = load(FrontEndModel());
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(FE_GetSampleRate(fe), 8000);
    EXPECT_EQ(FE_GetNumberSamplesInShift(fe), 80);
    EXPECT_EQ(FE_GetFeatureLength(fe), 39);
    // Ten shifts of 80 samples are 800 samples, or 100 ms at this rate.
    EXPECT_EQ(FE_GetSpeechLookbackSamples(fe), (8 + 2) * 80);
    // The default model has no energy stage, so the ratio is 0 and the extremes read as the empty
    // range, with the minimum 1 above the maximum 0.
    EXPECT_EQ(FE_GetSNR(fe), 0);
    uint16_t lo = 0, hi = 0;
    FE_GetMinMaxEnergy(fe, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 0);
    float frame[39];
    EXPECT_EQ(FE_GetNextFloatFrame(fe, frame), 0);  // an empty slot answers 0
    EXPECT_EQ(FE_WriteCFiles(fe, "x"), 0);
    ASSERT_EQ(FE_SetWarpIndex(fe, 2), 1);
    // The two resets differ in the warp index: this one keeps it, while FE_Reset puts it back to
    // 0.
    FE_ResetKeepWarpIndex(fe, 0);
    EXPECT_EQ(FE_GetWarpIndex(fe), 2);
    FE_Reset(fe, 0);
    EXPECT_EQ(FE_GetWarpIndex(fe), 0);
    FE_Destroy(fe);
    FE_Destroy(nullptr);
}

TEST_F(FrontEndObjectTest, LoadingRefusesInconsistentModels)
{
    using Mutate = void (*)(FrontEndModel&);
    struct Case {
        const char* name;
        Mutate mutate;
    } const cases[] = {
        {"not fixed point", [](FrontEndModel& m) { m.fixedPoint = 0; }},
        {"feature length above 39", [](FrontEndModel& m) {
             // The delta filter is changed along with the configuration, so the two agree and the
             // limit of 39 is what refuses the model.
             m.config.featureLength = 40;
             m.delta.featureLength = 40;
         }},
        {"channel dimension above the features", [](FrontEndModel& m) {
             m.channelNorm = frontend_model::makeChannelNorm(40);
         }},
        {"energy dimension above the channels", [](FrontEndModel& m) {
             m.config.hasEnergyStage = 1;
             m.energy = frontend_model::makeEnergyStage(40, 39);
         }},
        {"energy arrays shorter than the channels + 1", [](FrontEndModel& m) {
             m.config.hasEnergyStage = 1;
             m.energy = frontend_model::makeEnergyStage(13, 38);
         }},
        {"sample rate differs", [](FrontEndModel& m) { m.config.sampleRate = 16000; }},
        {"shift differs", [](FrontEndModel& m) { m.config.samplesInShift = 160; }},
        {"window differs", [](FrontEndModel& m) { m.config.samplesInWindow = 256; }},
        {"cepstra differ", [](FrontEndModel& m) { m.config.numCepstra = 12; }},
        {"half width differs", [](FrontEndModel& m) { m.config.deltaHalfWidth = 3; }},
        {"feature length below cepstra", [](FrontEndModel& m) {
             // Delta filter and normaliser are rebuilt for 12 features, which leaves the 13
             // cepstra as the one thing that does not fit.
             m.config.featureLength = 12;
             m.delta = frontend_model::makeDeltaFilter(2, 4, 12, false, true);
             m.channelNorm = frontend_model::makeChannelNorm(12);
         }},
        {"output dimension differs", [](FrontEndModel& m) { m.config.featureDim = 38; }},
        {"ring below 2N + 1 + lag", [](FrontEndModel& m) {
             // With N = 2 and a lag of 2 the ring needs 2 x 2 + 1 + 2 = 7 rows, so 6 is one short.
             m.config.ringSize = 6;
             m.config.cnLag = 2;
         }},
        {"negative lag", [](FrontEndModel& m) { m.config.cnLag = -1; }},
        {"lag and half width far too large", [](FrontEndModel& m) {
             // The needed ring size would be about 6 x 10^9. A sum in 32 bits would wrap, so the
             // check has to hold for values this large as well.
             m.config.cnLag = 2000000000;
             m.config.deltaHalfWidth = 2000000000;
         }},
        {"frame shift below 1 ms", [](FrontEndModel& m) { m.config.frameShiftMs = 0; }},
        {"negative tracker lag", [](FrontEndModel& m) { m.config.trackerLagFrames = -5; }},
        {"tracker lag past the tracker's history", [](FrontEndModel& m) { m.config.trackerLagFrames = 11; }},
        {"tracker lag far too large", [](FrontEndModel& m) { m.config.trackerLagFrames = 100000000; }},
        {"cepstral warp past the features", [](FrontEndModel& m) {
             m.config.hasCepstralWarp = 1;
             m.cepstralWarp = {14, 12};
         }},
        {"missing energy stage", [](FrontEndModel& m) {
             m.config.hasEnergyStage = 1;
             m.config.cnLag = 0;
             // The configuration announces the stage but its record cannot be loaded. The front
             // end must then fail as a whole rather than run without it.
             m.energy.slopes.clear();
         }},
    };
    for (const Case& c : cases) {
        FrontEndModel model;
        c.mutate(model);
        FE* fe = load(model);
        EXPECT_EQ(fe, nullptr) << c.name;
        FE_Destroy(fe);
    }
}

TEST_F(FrontEndObjectTest, ParameterPathDescribesTheFrontEndButBuildsNone)
{
    FE fe{};
    // With no parameter block set there is nothing to describe, so the call reports failure.
    EXPECT_FALSE(FEFix_ConfigureFromParameters(&fe, 0, 10));
    ScopedParamBlock block(ParamBlockBuilder()
                               .word(kBrevitParamSampleRate, 16000)
                               .word(kBrevitParamFrameShiftMs, 10)
                               .word(kBrevitParamWindowMs, 25)
                               .word(kBrevitParamCepstrumCount, 13)
                               .word(kBrevitParamMinRingFrames, 20)
                               .word(kBrevitParamDynamicCoefDelay, 2)
                               .word(kBrevitParamChannelNormDelay, 3)
                               .word(kBrevitParamEnergyStage, 1)
                               .word(kBrevitParamChannelCheck, 1)
                               .word(kBrevitParamExtraRingFrames, 4)
                               .word(kBrevitParamCepstralScale6, 1));
    ASSERT_TRUE(FEFix_ConfigureFromParameters(&fe, 0, 10));
    // The sample counts follow from the rate: 16000 x 10 / 1000 = 160 for the shift and 16000 x 25
    // / 1000 = 400 for the window.
    EXPECT_EQ(fe.sampleRate, 16000);
    EXPECT_EQ(fe.samplesInShift, 160);
    EXPECT_EQ(fe.samplesInWindow, 400);
    EXPECT_EQ(fe.numCepstra, 13);
    // A requested length of 0 means three times the 13 cepstra. The second call below asks for 32
    // and gets it unchanged.
    EXPECT_EQ(fe.featureLength, 39);
    EXPECT_EQ(fe.cepstralShift, 6);
    EXPECT_EQ(fe.trackerLagFrames, 8);
    // The ring adds the normalisation delay and the extra frames to the minimum, 27 rows in all.
    EXPECT_EQ(fe.ringSize, 20 + 3 + 4);
    EXPECT_EQ(fe.hasEnergyStage, 1);
    EXPECT_EQ(fe.hasCepstralWarp, 0);
    EXPECT_EQ(fe.channelCheck, 1);
    ASSERT_TRUE(FEFix_ConfigureFromParameters(&fe, 32, 10));
    EXPECT_EQ(fe.featureLength, 32);
    EXPECT_EQ(FEFix_CreateFromParameters(2, nullptr), nullptr);
    EXPECT_EQ(FEFix_CreateFromParameters(1, nullptr), nullptr);
}

TEST_F(FrontEndObjectTest, LoadingSurvivesEveryAllocationFailure)
{
    FrontEndModel model;
    // The optional stages are switched on so that failures inside their loading are exercised too.
    model.config.hasEnergyStage = 1;
    model.config.hasCepstralWarp = 1;
    ArchiveFixture archive;
    frontend_fixture::addFrontEnd(archive, model);
    archive.finish();
    DVKTar* tar = archive.openForRead();
    ASSERT_NE(tar, nullptr);
    // The same open archive serves repeated attempts, so a load that failed partway must not keep
    // the next one from starting over.
    expectLoadSurvivesEveryAllocationFailure(
        m_allocator, [&] { return FE_CreateFromBinFile(tar, nullptr); }, FE_Destroy);
    archive.close(tar);
}

} // namespace

namespace {

// Packets read cepstra at their own position: every row the sample stage
// makes gives one cepstra record, and the frames fetched are the same, byte
// for byte, as without packets.
TEST_F(FrontEndObjectTest, CepstraHaveTheirOwnReadPosition)
{
    // Two front ends get the same samples, and cepstra are read from one of them. Any effect of
    // that reading on the feature frames shows up as a difference from the other.
    FE* withPackets = load(FrontEndModel());
    FE* plain = load(FrontEndModel());
    ASSERT_NE(withPackets, nullptr);
    ASSERT_NE(plain, nullptr);
    FE_StartUtterance(withPackets, 0);
    FE_StartUtterance(plain, 0);
    const auto x = signal(300, 5);
    const int32_t dim = FE_GetFeatureDim(plain);
    std::vector<uint8_t> a(dim);
    std::vector<uint8_t> b(dim);
    std::vector<int16_t> cepstra(FE_GetNumCepstra(plain));
    uint16_t info[2];
    int records = 0;
    int frames = 0;
    for (size_t at = 0; at + 80 <= x.size(); at += 80) {
        FE_FeedSamples(withPackets, &x[at]);
        FE_FeedSamples(plain, &x[at]);
        for (;;) {
            const int32_t s = FE_GetNextFrame(withPackets, a.data(), info);
            // Statuses are compared before the bytes, since the output arrays mean something only
            // when a frame was delivered.
            ASSERT_EQ(FE_GetNextFrame(plain, b.data(), info), s);
            if (s != kFEStatusSpeech && s != kFEStatusNoSpeech)
                break;
            ASSERT_EQ(a, b);
            ++frames;
        }
        int32_t s = 0;
        while ((s = FE_GetNextCepstra(withPackets, cepstra.data())) == kFEStatusSpeech ||
               s == kFEStatusNoSpeech)
            ++records;
        // During the utterance a reader that has caught up is told to wait; the ended status may
        // come only after FE_EndUtterance.
        EXPECT_EQ(s, kFEStatusNotReady);
    }
    // The 300 shifts less the two that fill the window. Cepstra do not wait for the delta filter,
    // so none is outstanding here, while the frames may lag by a few.
    EXPECT_EQ(records, 298);
    EXPECT_GT(frames, 290);
    EXPECT_EQ(FEFix_GetDroppedShifts(withPackets), 0u);
    FE_EndUtterance(withPackets);
    EXPECT_EQ(FE_GetNextCepstra(withPackets, cepstra.data()), kFEStatusEnded);
    FE_Destroy(withPackets);
    FE_Destroy(plain);
}

TEST_F(FrontEndObjectTest, ACepstraReaderARingBehindSkipsToTheOldestRowHeld)
{
    FE* fe = load(FrontEndModel());
    ASSERT_NE(fe, nullptr);
    FE_StartUtterance(fe, 0);
    const int32_t ring = fe->ringSize;
    const auto x = signal(ring + 20, 6);
    int frames = 0;
    for (size_t at = 0; at + 80 <= x.size(); at += 80) {
        FE_FeedSamples(fe, &x[at]);
        // Frames are fetched throughout so that no samples are dropped. Only the cepstra reader
        // falls behind, by more rows than the ring holds.
        fetchFrames(fe, frames);
    }
    EXPECT_EQ(FEFix_GetDroppedShifts(fe), 0u);
    std::vector<int16_t> cepstra(FE_GetNumCepstra(fe));
    int records = 0;
    while (FE_GetNextCepstra(fe, cepstra.data()) >= kFEStatusSpeech)
        ++records;
    // The overwritten rows are skipped, not delivered with newer contents, and the reader gets one
    // row fewer than the ring size.
    EXPECT_EQ(records, ring - 1);
    FE_Destroy(fe);
}

} // namespace
