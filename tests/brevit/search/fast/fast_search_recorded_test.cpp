// The isolated-word search on a fixed set of utterances against digests
// recorded from the search as it stood before its frame step was reworked
// for speed: every frame's decoder CRC (live hypotheses, word-end table and
// histogram included), the frame's best hypothesis and second best, and the
// final choices. Thresholds are drawn narrow as often as wide, so pruning by
// beam, histogram and word-end window, a full word-end table and dead paths
// all take part. Trees cut short at a depth limit (word ends running on
// through the pron cache) and frames delayed through the ring have digests
// of their own.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/histogram.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;
using linear_chain_fixture::treeOver;

struct Draw {
    std::mt19937 rng;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    int among(std::initializer_list<int> values)
    {
        return *(values.begin() + pick(0, static_cast<int>(values.size()) - 1));
    }
};

// The search's thresholds, drawn.
void drawThresholds(LinearChainFixture& f, Draw& draw)
{
    auto pick = [&](int lo, int hi) { return draw.pick(lo, hi); };
    auto among = [&](std::initializer_list<int> values) { return draw.among(values); };
    f.set(564, static_cast<uint32_t>(among({100000, 60, 20, 5})));
    f.set(570, static_cast<uint32_t>(among({16000, 150, 40})));
    f.set(571, static_cast<uint32_t>(among({16000, 80, 15})));
    f.set(635, static_cast<uint32_t>(among({16, 4, 1})));
    f.set(581, static_cast<uint32_t>(among({0, 6})));
    f.set(589, static_cast<uint32_t>(among({30000, 25})));
    f.set(590, static_cast<uint32_t>(among({0, 4})));
    f.set(582, static_cast<uint32_t>(pick(0, 20)));
    f.set(599, static_cast<uint32_t>(pick(0, 30)));
    f.set(208, static_cast<uint32_t>(among({16000, 1, 40})));
}

using FrameCheck = std::function<void(Decoder*)>;

// The utterance's digest: each frame's state, decoder CRC and bests, then
// the choices. A null frame runs what the delay ring holds. The check, if
// any, looks at the decoder after each frame.
uint32_t digestOf(Decoder* d, const std::vector<const uint8_t*>& frames, const FrameCheck& check = {})
{
    uint32_t digest = 0xFFFFFFFFu;
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    FastDecoder* fd = FastDecoder_Of(d);
    for (const uint8_t* frame : frames) {
        digest = DVKCrc_AddInt(static_cast<uint32_t>(Decoder_ProcessFrame(d, frame, nullptr)), digest);
        if (check)
            check(d);
        digest = DVKCrc_AddInt(FastDecoder_ComputeCRC(d), digest);
        digest = DVKCrc_AddInt(static_cast<uint32_t>(fd->bestHyp), digest);
        digest = DVKCrc_AddShort(static_cast<uint16_t>(fd->secondBest), digest);
        digest = DVKCrc_AddShort(static_cast<uint16_t>(fd->firstNoWordEnd), digest);
    }
    Decoder_UttFinish(d, nullptr);
    digest = DVKCrc_AddInt(static_cast<uint32_t>(Decoder_GetState(d)), digest);
    int32_t scores[16] = {};
    uint32_t words[40] = {};
    const int32_t n = d->getChoicesAndScores(d, 16, scores, nullptr, 40, words, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        digest = DVKCrc_AddInt(words[2 * i], digest);
        digest = DVKCrc_AddInt(static_cast<uint32_t>(scores[i]), digest);
    }
    return digest;
}

std::vector<const uint8_t*> framesOf(const std::vector<uint8_t>& data, int32_t dim)
{
    std::vector<const uint8_t*> frames;
    for (size_t i = 0; i + static_cast<size_t>(dim) <= data.size(); i += static_cast<size_t>(dim))
        frames.push_back(data.data() + i);
    return frames;
}

// One utterance over a tree of random prons; bins, when above 0, in place
// of the preset's histogram size; the decoder walks its trees arc by arc
// from the given percentage of live records (above 100 never).
uint32_t runUtterance(uint32_t seed, uint32_t bins = 0, const FrameCheck& check = {},
                      int32_t arcWalkPercent = kFastArcWalkPercent)
{
    Draw draw{std::mt19937(seed)};
    auto pick = [&](int lo, int hi) { return draw.pick(lo, hi); };
    auto among = [&](std::initializer_list<int> values) { return draw.among(values); };
    const int32_t statesPerModel = pick(1, 2);
    const int32_t beam = among({20000, 300, 120, 60});
    auto preset = fastPreset();
    preset.push_back({193, 1});
    LinearChainFixture f(statesPerModel, preset, true);
    drawThresholds(f, draw);
    if (bins > 0)
        f.set(619, bins);
    AM* model = f.model();

    std::set<std::vector<uint16_t>> distinct;
    const int count = pick(5, 160);
    while (static_cast<int>(distinct.size()) < count) {
        std::vector<uint16_t> pron(static_cast<size_t>(pick(1, 6)));
        for (auto& ph : pron)
            ph = static_cast<uint16_t>(pick(1, 23));
        distinct.insert(pron);
    }
    const std::vector<std::vector<uint16_t>> prons(distinct.begin(), distinct.end());
    Decoder* d = FastDecoder_Create(treeOver(model, prons), nullptr, model, 10);
    EXPECT_NE(d, nullptr);
    if (d == nullptr)
        return 0;
    FastDecoder_SetSearchParameters(d, pick(0, 40), beam, 0, 0, 30000);
    FastDecoder_Of(d)->arcWalkPercent = arcWalkPercent;

    // Silence, one or two spoken prons (each state two or three frames),
    // silence; noise on every feature.
    std::vector<int32_t> states(static_cast<size_t>(pick(1, 6)), AM_GetSilenceStateId(model));
    const LexArc* arcs = LexTree_GetArcs(FastDecoder_Of(d)->tree, 0);
    std::map<int32_t, std::vector<int32_t>> paths;
    std::vector<int32_t> scratch;
    linear_chain_fixture::collectPaths(arcs, 0, scratch, paths);
    for (int w = pick(1, 2); w > 0; --w) {
        auto spoken = paths.begin();
        std::advance(spoken, pick(0, static_cast<int>(paths.size()) - 1));
        for (int32_t a : spoken->second) {
            const uint16_t* ids = AM_GetModelStateIds(model, arcs[a].model & kLexArcModelMask);
            for (int32_t s = 0; s < statesPerModel && ids != nullptr; ++s)
                for (int k = pick(2, 3); k > 0; --k)
                    states.push_back(ids[s]);
        }
    }
    states.insert(states.end(), static_cast<size_t>(pick(2, 8)), AM_GetSilenceStateId(model));
    std::vector<uint8_t> data = f.frames(states);
    const int noise = among({0, 4, 12});
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(std::clamp(b + pick(-noise, noise), 0, 255));
    const uint32_t digest = digestOf(d, framesOf(data, AM_GetFeatureDim(model)), check);
    Decoder_Delete(d, 0);
    return digest;
}

// One utterance of the fixture's words over a tree cut short at a drawn
// depth (or spelled out), its frames searched as they come or delayed
// through a ring whose new words must fit the frames ahead.
uint32_t runCutShortOrDelayed(uint32_t seed, int32_t arcWalkPercent = kFastArcWalkPercent)
{
    Draw draw{std::mt19937(seed)};
    const int32_t statesPerModel = draw.pick(1, 2);
    LinearChainFixture f(statesPerModel, fastPreset(), true);
    drawThresholds(f, draw);
    const uint32_t depth = static_cast<uint32_t>(draw.among({1, 2, 100}));
    f.set(663, depth);
    f.set(662, depth);
    const int32_t ring = draw.among({0, 0, 2, 3});
    f.set(103, static_cast<uint32_t>(ring));
    f.set(878, static_cast<uint32_t>(draw.among({0x7FFF, 40, 10})));
    const uint16_t prons[] = {0, 1, 2, 3, 4};
    LexTree* tree = LexTree_CreateEmpty();
    EXPECT_EQ(LexTree_BuildFromProns(tree, prons, 5, f.voc(), f.model(), nullptr, 0, 0, 0, nullptr), 1);
    Decoder* d = FastDecoder_Create(tree, f.voc(), f.model(), 10);
    EXPECT_NE(d, nullptr);
    if (d == nullptr)
        return 0;
    FastDecoder_SetSearchParameters(d, draw.pick(0, 40), draw.among({20000, 300, 120, 60}), 0, 0, 30000);
    FastDecoder_Of(d)->arcWalkPercent = arcWalkPercent;

    // Silence, one or two prons (each state two or three frames), silence;
    // noise on every feature.
    const int32_t silence = AM_GetSilenceStateId(f.model());
    std::vector<int32_t> states(static_cast<size_t>(draw.pick(1, 5)), silence);
    for (int w = draw.pick(1, 2); w > 0; --w) {
        uint16_t phonemes[64] = {};
        const int32_t n = Voc_GetRecogPronunciation(f.voc(), prons[draw.pick(0, 4)], phonemes);
        std::vector<uint16_t> models(static_cast<size_t>(std::max(n, 0)));
        AM_ConvertPhonemesToTriphoneIds(f.model(), phonemes, n, models.data(), 0, 0);
        for (uint16_t m : models) {
            const uint16_t* ids = AM_GetModelStateIds(f.model(), m);
            for (int32_t s = 0; s < statesPerModel && ids != nullptr; ++s)
                states.insert(states.end(), static_cast<size_t>(draw.pick(2, 3)), ids[s]);
        }
    }
    states.insert(states.end(), static_cast<size_t>(draw.pick(2, 6)), silence);
    std::vector<uint8_t> data = f.frames(states);
    const int noise = draw.among({0, 4, 12});
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(std::clamp(b + draw.pick(-noise, noise), 0, 255));
    std::vector<const uint8_t*> frames = framesOf(data, AM_GetFeatureDim(f.model()));
    frames.insert(frames.end(), static_cast<size_t>(ring), nullptr);
    const uint32_t digest = digestOf(d, frames);
    Decoder_Delete(d, 0);
    DVKTempMem_DeleteMemStack();
    return digest;
}

// Recorded from the search before the rework, seeds 0, 1, 2 ... (recorded
// again, with the same searches, when the decoder CRC came to cover the
// decoder's end-pointer).
const uint32_t kRecorded[] = {
    0x7EEB5311, 0xB0A77D69, 0x09D1A706, 0x19365B15, 0x6CBC1979, 0x9176F285,
    0x4D0A5EC1, 0xB1986553, 0x61464B3C, 0x3692B424, 0x141F7990, 0x6CEF250B,
    0xF8A0ECE5, 0xF66D9062, 0xD8620A69, 0x93A23B76, 0xC4BC02EC, 0xA5180DD8,
    0x77B2078E, 0xAE079FF6, 0xBCEE17BF, 0xDEFBD552, 0xC4473809, 0x5EA76F09,
    0x50B6178F, 0x966D9670, 0x378B3687, 0x063DE3C3, 0x64D53C55, 0x4B1E7F34,
    0x15EAABEA, 0xA0A93E23, 0xB3EE1860, 0x43A92DC4, 0xA5CC7A91, 0x1F34C9B2,
    0xDF3FC3DA, 0xE6D51530, 0xCEEE6CCB, 0x2D96AF4E, 0x5557A31D, 0x34A31B7E,
    0x7103B4C4, 0x793B4F44, 0x84889AD4, 0x5041FD14, 0x6152869B, 0x0FC12F60,
    0xD1BCA0C4, 0x7BC56633, 0xFB52AAEC, 0xB6DF3E6D, 0x8865FC90, 0xF75ED34B,
    0xBB609129, 0xCF76DCA4, 0x444021A7, 0x573AD0E4, 0x3263CFE0, 0x3328F20F,
};

// The same, seeds 0, 1, 2 ... of the cut-short and delayed utterances.
const uint32_t kRecordedCutShortOrDelayed[] = {
    0x80BA9383, 0x5B7240B2, 0x01524A9B, 0xAFDB86AC, 0x2AC20105, 0x67A30F29,
    0xDC6B45B2, 0xCBF4475F, 0xEAC23734, 0x38286FDF, 0x55DB0B08, 0x7A196DEF,
    0x8B4B1479, 0x45551B03, 0x8BB07CD2, 0xEA5916A5, 0x61E2B2E2, 0xA239B656,
    0xB0B7D489, 0x62841D5C, 0xEC5F3912, 0x67877BD3, 0xDF0B1AF8, 0xF13022DC,
    0x58214F01, 0xCD2AFDE4, 0x739E4369, 0xEFE9A3E8, 0x2FD3ECC6, 0xADFC4C47,
    0x9F4B9BCC, 0x2C97A863, 0x817B3680, 0x4BD0EFBD, 0x121A7D75, 0x0AD7FBD9,
    0x8AE11609, 0x970D1330, 0xEE601614, 0xB9300B03,
};

class FastSearchRecordedTest : public DecoderTest {};

TEST_F(FastSearchRecordedTest, EveryFrameEqualsTheRecordedSearch)
{
    for (uint32_t seed = 0; seed < std::size(kRecorded); ++seed) {
        const uint32_t digest = runUtterance(seed);
        EXPECT_EQ(digest, kRecorded[seed]) << "utterance " << seed;
        if (HasFatalFailure())
            break;
    }
}

TEST_F(FastSearchRecordedTest, CutShortTreesAndDelayedFramesEqualTheRecordedSearch)
{
    for (uint32_t seed = 0; seed < std::size(kRecordedCutShortOrDelayed); ++seed) {
        const uint32_t digest = runCutShortOrDelayed(seed);
        EXPECT_EQ(digest, kRecordedCutShortOrDelayed[seed]) << "utterance " << seed << std::hex << " digest 0x" << digest;
        if (HasFatalFailure())
            break;
    }
}

// A plain tree is walked arc by arc or record by record as its share of
// live records decides: each walk alone, on every tree and frame, still
// gives the recorded search.
TEST_F(FastSearchRecordedTest, TheWalkByArcsAndTheWalkByRecordsEachGiveTheRecordedSearch)
{
    struct Walk {
        const char* name;
        int32_t arcWalkPercent;
    };
    for (const Walk walk : {Walk{"by records", 101}, Walk{"by arcs", 0}}) {
        SCOPED_TRACE(walk.name);
        for (uint32_t seed = 0; seed < std::size(kRecorded); ++seed) {
            EXPECT_EQ(runUtterance(seed, 0, {}, walk.arcWalkPercent), kRecorded[seed]) << "utterance " << seed;
            if (HasFatalFailure())
                return;
        }
        for (uint32_t seed = 0; seed < std::size(kRecordedCutShortOrDelayed); ++seed)
            EXPECT_EQ(runCutShortOrDelayed(seed, walk.arcWalkPercent), kRecordedCutShortOrDelayed[seed])
                << "cut short or delayed utterance " << seed;
    }
}

// The frame's histogram, tallied as the walk writes its records, counted
// again from the records it kept: each record's lower state score in its
// bin, from the top bin up in the top one; a dead root is not counted.
void expectHistogramOfTheKeptRecords(Decoder* d)
{
    const FastDecoder* fd = FastDecoder_Of(d);
    const Histogram* h = fd->histogram;
    const int32_t top = h->numBins - 1;
    std::vector<uint32_t> counts(static_cast<size_t>(h->numBins), 0);
    for (int32_t i = 0; i < fd->hypCount; ++i) {
        const FastHyp& r = fd->hyps[i];
        if (r.arc == 0 && r.score0 >= kFastEmpty)
            continue;
        const int32_t b = std::min(r.score0, r.score1);
        ++counts[static_cast<size_t>(b < top && b < kFastEmpty ? std::max(b, 0) : top)];
    }
    for (int32_t k = 0; k <= top; ++k)
        ASSERT_EQ(h->bins[k], std::min<uint32_t>(counts[static_cast<size_t>(k)], 0xFFFF)) << "bin " << k;
}

// Histograms small and large: with 64 bins most records lie past the top
// bin, with thousands nearly all are counted one by one.
TEST_F(FastSearchRecordedTest, EveryFramesHistogramCountsTheRecordsItKeeps)
{
    for (const uint32_t bins : {64u, 600u, 16000u})
        for (uint32_t seed = 0; seed < 20; ++seed) {
            SCOPED_TRACE(testing::Message() << "bins " << bins << ", utterance " << seed);
            runUtterance(seed, bins, expectHistogramOfTheKeptRecords);
            if (HasFatalFailure())
                return;
        }
}

}  // namespace
