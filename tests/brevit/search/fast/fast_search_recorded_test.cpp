// The isolated-word search on a fixed set of utterances against digests
// recorded from the search as it stood before its frame step was reworked
// for speed: every frame's decoder CRC (live hypotheses, word-end table and
// histogram included), the frame's best hypothesis and second best, and the
// final choices. Thresholds are drawn narrow as often as wide, so pruning by
// beam, histogram and word-end window, a full word-end table and dead paths
// all take part.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;
using linear_chain_fixture::treeOver;

// One utterance's digest: the frames' CRCs and bests, then the choices.
uint32_t runUtterance(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto among = [&](std::initializer_list<int> values) {
        return *(values.begin() + pick(0, static_cast<int>(values.size()) - 1));
    };
    const int32_t statesPerModel = pick(1, 2);
    const int32_t beam = among({20000, 300, 120, 60});
    auto preset = fastPreset();
    preset.push_back({193, 1});
    LinearChainFixture f(statesPerModel, preset, true);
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
    const int32_t dim = AM_GetFeatureDim(model);

    uint32_t digest = 0xFFFFFFFFu;
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    FastDecoder* fd = FastDecoder_Of(d);
    for (size_t t = 0; t < states.size(); ++t) {
        digest = DVKCrc_AddInt(static_cast<uint32_t>(Decoder_ProcessFrame(d, data.data() + t * dim, nullptr)),
                               digest);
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
    Decoder_Delete(d, 0);
    return digest;
}

// Recorded from the search before the rework, seeds 0, 1, 2 ...
const uint32_t kRecorded[] = {
    0x2D414046, 0x94450FED, 0xE730393A, 0x4F6566D0, 0xF9ED593F, 0x48B5C6D6,
    0x75500CF7, 0xB1102348, 0x81883B78, 0x619D3D12, 0xC71C8D44, 0xF43CAA28,
    0xB0B7875E, 0xE5B5C148, 0x9ECB6110, 0x2BB9CE89, 0xAB9C3D2C, 0x4CA0D77E,
    0xB10DE031, 0xAE206E32, 0x1CBF0DA0, 0x4454C1EF, 0x104A3046, 0x1B249530,
    0xC8ACE7D4, 0xD43BCF3E, 0x0D6F93AD, 0x6CA8BA26, 0x74714EC7, 0x05317189,
    0x99C0E1E5, 0xAA58140B, 0xB6B4171D, 0x7E8987AA, 0xB42DA84F, 0x53966637,
    0x910B8C23, 0x5DD30FF5, 0x413104D1, 0xE4E1E381, 0xAA09B3A1, 0x3EBD5117,
    0xAC03E332, 0xCD324D8F, 0x39EF9E31, 0x2C216B77, 0x15754F04, 0x273413DF,
    0xCD7AA3AB, 0x150387C6, 0x8738D3B2, 0x147FD964, 0xC7E3DEBD, 0xAAFDD9EC,
    0x516B4E5C, 0x67824807, 0x778C7763, 0x35FB7826, 0x844B3951, 0xB04C72BC,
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

}  // namespace
