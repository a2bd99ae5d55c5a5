// Tables of the isolated-word search's small rules: the pruning threshold
// from a histogram, choices within the margin and the word capacity, set-up
// and end states, the computation level and the non-acoustic score.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/histogram.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/linear_chain_fixture.h"

#include <vector>

namespace {

using linear_chain_fixture::fastPreset;
using linear_chain_fixture::treeOver;

// These five prons shape the trees of the tests below. Where a test writes the word-end table by
// hand it may name pron ids that are not in the tree, such as 7 and 9: with no vocabulary they
// come back as the choice's word unchanged.
const std::vector<std::vector<uint16_t>> kProns = {{1, 2}, {1, 1}, {2, 1, 2}, {2}, {2, 3, 1}};

class FastSearchTablesTest : public DecoderTest {};

// Fills the histogram and the decoder's fields by hand and asks for the threshold alone, with no
// frame searched, so that each expected value can be worked out from the few numbers in the row.
TEST_F(FastSearchTablesTest, PruningThresholdFromTheHistogram)
{
    LinearChainFixture f(2, fastPreset());
    // Words 589 and 590 are pinned here, so that the expected values do not hang on what the
    // preset gives them.
    f.set(589, 30000);
    f.set(590, 0);
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    // The rows write bins up to number 5, so the histogram must have at least six.
    ASSERT_GT(fd->histogram->numBins, 5);
    struct Row {
        int32_t beam, cap, w581, expected;
    };
    // The best score is 2. With cap 5, the 3 records up to bin 2 fit but the 7 up to bin 3 do not,
    // so the first row expects 2. The second differs only in word 581: its 3 above the best gives
    // 5, a floor that wins over the cap. In the third the cap of 100 is above the count, and the
    // beam decides: 2 + 4 = 6.
    const Row rows[] = {{20, 5, 0, 2}, {20, 5, 3, 5}, {4, 100, 0, 6}};
    for (const Row& r : rows) {
        // Histogram and scores are written afresh for every row, so no row rests on what the call
        // before it left behind.
        Histogram_Clear(fd->histogram);
        fd->histogram->bins[2] = 3;
        fd->histogram->bins[3] = 4;
        fd->histogram->bins[5] = 2;
        fd->histogram->count = 10;
        fd->prevBest = 2;
        // No word end and no cross score: only the beam, the cap and word 581 are left to tell the
        // rows apart.
        fd->bestWordEnd = kFastEmpty;
        fd->crossScore = kDecoderNoScore;
        fd->beam16 = static_cast<int16_t>(r.beam);
        fd->hypCap = r.cap;
        // Set after the decoder was created and still expected to count: the threshold must read
        // word 581 at the time of the call, not keep a copy from creation.
        f.set(581, static_cast<uint32_t>(r.w581));
        EXPECT_EQ(FastIso_ComputeThreshold(fd, kFastEmpty), r.expected)
            << "beam " << r.beam << ", cap " << r.cap << ", word 581 " << r.w581;
    }
    Decoder_Delete(d, 0);
}

// Writes a finished decoder's word-end table by hand and reads the choices back, which pins their
// order, the margin (word 208) and how many fit the word buffer.
TEST_F(FastSearchTablesTest, ChoicesWithinTheMarginAndTheWordCapacity)
{
    LinearChainFixture f(2, fastPreset());
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    struct Row {
        int32_t margin, capacity;
        std::vector<uint32_t> prons;
    };
    // Prons 3 and 7 tie at 100, and the lower id comes first although the table holds 7 before 3.
    // Pron 5 is 2 behind the best, so margin 1 drops it and margin 3 keeps it; pron 9, 30 behind,
    // needs the margin of 100. A choice takes two words and one more must stay free: capacity 4
    // holds one choice, 5 holds two, 7 holds three.
    const Row rows[] = {
        {1, 20, {3, 7}}, {0, 20, {3, 7}}, {3, 20, {3, 7, 5}}, {100, 20, {3, 7, 5, 9}},
        {3, 4, {3}},     {3, 5, {3, 7}},  {3, 7, {3, 7, 5}},
    };
    for (const Row& r : rows) {
        f.set(208, static_cast<uint32_t>(r.margin));
        const FastWordEnd table[] = {{7, 100}, {3, 100}, {5, 102}, {9, 130}};
        std::copy(std::begin(table), std::end(table), fd->wordEnds);
        fd->wordEndCount = 4;
        // The table is new in each row, so the mark that the choices are final is taken back along
        // with the count, the offset and the state.
        fd->choicesFinal = 0;
        fd->offset = 1000;
        fd->state = kDecoderStateFinishedFast;
        int32_t scores[8] = {};
        uint32_t words[20] = {};
        uint16_t values[20] = {};
        const int32_t n = d->getChoicesAndScores(d, 8, scores, nullptr, r.capacity, words, nullptr, nullptr,
                                                 nullptr, nullptr, values, nullptr, nullptr, nullptr);
        std::vector<uint32_t> got;
        for (int32_t i = 0; i < n; ++i) {
            // Every choice fills two entries, its word and then the end mark, so choice i starts
            // at 2 * i.
            got.push_back(words[2 * i]);
            EXPECT_EQ(words[2 * i + 1], kDecoderEndOfChoice);
            EXPECT_EQ(values[2 * i], 0xFFFF);
        }
        EXPECT_EQ(got, r.prons) << "margin " << r.margin << ", capacity " << r.capacity;
        if (n > 0) {
            // The score handed out is the table's 100 plus the decoder's offset of 1000.
            EXPECT_EQ(scores[0], 1100);
        }
    }
    Decoder_Delete(d, 0);
}

// With word 585 a word keeps only its best pron: "river" holds prons 2 and
// 4, "call" pron 0, "New York" pron 1.
TEST_F(FastSearchTablesTest, OneChoicePerWordWithWord585)
{
    // Fixture and decoder are made anew for each setting, so word 585 is in place before the
    // decoder is created.
    for (uint32_t perWord : {0u, 1u}) {
        LinearChainFixture f(2, fastPreset());
        f.set(208, 3);
        f.set(585, perWord);
        Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), f.voc(), f.model(), 10);
        ASSERT_NE(d, nullptr);
        FastDecoder* fd = FastDecoder_Of(d);
        // The tied prons 4 and 2 belong to one word, pron 0 is 2 behind and inside the margin of
        // 3, and pron 1 is 30 behind and left out under both settings.
        const FastWordEnd table[] = {{4, 100}, {2, 100}, {0, 102}, {1, 130}};
        std::copy(std::begin(table), std::end(table), fd->wordEnds);
        fd->wordEndCount = 4;
        fd->choicesFinal = 0;
        fd->state = kDecoderStateFinishedFast;
        int32_t scores[8] = {};
        uint32_t words[20] = {};
        const int32_t n = d->getChoicesAndScores(d, 8, scores, nullptr, 20, words, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        std::vector<uint32_t> got;
        for (int32_t i = 0; i < n; ++i)
            got.push_back(words[2 * i]);
        std::vector<uint32_t> want;
        // Pron 2 wins the tie with pron 4. Without word 585 both stay, so the same word id is
        // expected twice in a row; with it, pron 4 is dropped.
        for (int32_t pron : perWord != 0 ? std::vector<int32_t>{2, 0} : std::vector<int32_t>{2, 4, 0})
            want.push_back(Voc_PronIdToVocId(f.voc(), pron));
        EXPECT_EQ(got, want) << "word 585 = " << perWord;
        Decoder_Delete(d, 0);
    }
}

// Takes one decoder through several utterances, good and bad. Each part puts back the parameter it
// changed, because the next one expects a normal start.
TEST_F(FastSearchTablesTest, StatesOfSetUpFramesAndEnd)
{
    LinearChainFixture f(2, fastPreset(), true);
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
    const std::vector<uint8_t> frames = f.frames({0, 0, 0, 0});
    const int32_t dim = AM_GetFeatureDim(f.model());

    // With word 564 at 0 the set-up itself is refused: it returns 0 and the decoder stays in its
    // starting state.
    f.set(564, 0);
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateStarting);
    f.set(564, 100000);

    // A word-end beam below zero: the first frame keeps nothing, the next
    // says so.
    f.set(570, static_cast<uint32_t>(-100));
    ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(Decoder_ProcessFrame(d, frames.data(), nullptr), kDecoderStateRunning);
    EXPECT_EQ(Decoder_ProcessFrame(d, frames.data() + dim, nullptr), kDecoderStateNoHypothesis);
    // Once no hypothesis is left the offset holds no score. Later frames are still counted, and
    // the state stays the same through to the end of the utterance.
    EXPECT_EQ(FastDecoder_Of(d)->offset, kDecoderNoScore);
    EXPECT_EQ(Decoder_GetCurrentFrame(d), 2);
    EXPECT_EQ(Decoder_ProcessFrame(d, frames.data() + 2 * dim, nullptr), kDecoderStateNoHypothesis);
    EXPECT_EQ(Decoder_GetCurrentFrame(d), 3);
    EXPECT_EQ(Decoder_UttFinish(d, nullptr), kDecoderStateNoHypothesis);
    f.set(570, 16000);

    // The same decoder, with word 570 put back, must finish normally: the dead utterance may leave
    // nothing behind that spoils the next.
    ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    Decoder_ProcessFrame(d, frames.data(), nullptr);
    EXPECT_EQ(Decoder_UttFinish(d, nullptr), kDecoderStateFinishedFast);

    // Rejection with a threshold nothing passes.
    ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    Decoder_ProcessFrame(d, frames.data(), nullptr);
    d->rejectionOn = 1;
    d->rejectionScore = 0;
    d->rejectionThreshold = -0x7FFFFFFF;
    const int32_t end = Decoder_UttFinish(d, nullptr);
    // The end state is already saved, so the rejection fields can be put back first; the check
    // below passes the threshold in itself.
    d->rejectionOn = 0;
    d->rejectionThreshold = kDecoderRejectionOff;
    if (Decoder_IsRejected(d, -0x7FFFFFFF)) {
        EXPECT_EQ(end, kDecoderStateFailed);
    }
    Decoder_Delete(d, 0);
}

TEST_F(FastSearchTablesTest, ComputationLevelIsClipped)
{
    LinearChainFixture f(2, fastPreset());
    f.set(562, 10);
    f.set(563, 3);
    f.set(568, 200);
    f.set(569, 50);
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    // The level is clipped to -1..1 and scales a step around a base: penalty 10 + level * 3, beam
    // 200 + level * 50. Level 5 thus gives 13 and 250, like level 1. Repeating a clipped level
    // changes nothing, so the values come from the parameters and do not build up from call to
    // call.
    const int32_t rows[][3] = {{5, 13, 250}, {1, 13, 250}, {0, 10, 200}, {-1, 7, 150}, {-9, 7, 150}};
    for (const auto& r : rows) {
        FastDecoder_SetComputation(d, r[0]);
        EXPECT_EQ(fd->wordPenalty, r[1]) << "level " << r[0];
        EXPECT_EQ(fd->beam, r[2]) << "level " << r[0];
    }
    Decoder_Delete(d, 0);
}

TEST_F(FastSearchTablesTest, NonAcousticScoreSumsThePenalties)
{
    LinearChainFixture f(2, fastPreset());
    f.set(599, 7);
    f.set(582, 5);
    Voc* voc = f.voc();
    // The first two words with a pron, and their first prons' lengths.
    std::vector<uint32_t> ids;
    int32_t phonemes = 0;
    std::vector<uint16_t> buffer(static_cast<size_t>(Voc_GetMaxRecogPronunciationLength(voc) + 2));
    for (VocId id = Voc_GetNextId(voc, 0xFFFFFFFF); id != 0xFFFFFFFF && ids.size() < 2;
         id = Voc_GetNextId(voc, id)) {
        // A negative pron id means the word has no pron; it is passed over, as the expected sum
        // needs phoneme counts.
        const int32_t pron = Voc_GetFirstPronId(voc, id);
        if (pron < 0)
            continue;
        phonemes += Voc_GetRecogPronunciation(voc, pron, buffer.data());
        ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_GT(phonemes, 0);
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), voc, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder_SetSearchParameters(d, 30, 20000, 0, 0, 30000);
    FastDecoder_Of(d)->mode = 1;
    const uint32_t* words = ids.data();
    // No language model: only the penalties.
    EXPECT_EQ(FastDecoder_GetNonAcousticScore(d, 0, nullptr, 2, 2, words, nullptr), 30 * 2 + 7 + 5 * phonemes);
    // With no words even the single charge of word 599 is left out.
    EXPECT_EQ(FastDecoder_GetNonAcousticScore(d, 0, nullptr, 0, 0, words, nullptr), 0);
    // A sum past 16 bits saturates.
    FastDecoder_SetSearchParameters(d, 30000, 20000, 0, 0, 30000);
    // Two penalties of 30000 make 60000, past the 32767 a signed 16-bit score can hold.
    EXPECT_EQ(FastDecoder_GetNonAcousticScore(d, 0, nullptr, 2, 2, words, nullptr), 0x7FFF);
    Decoder_Delete(d, 0);
}

}  // namespace
