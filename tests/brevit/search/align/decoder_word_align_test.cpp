// Word transcriptions aligned through the real linear-chain decoder: the
// pron of a two-pron word the frames were made from is the one aligned, in
// a long transcription too;
// segmenting and accumulating from such an alignment; every allocation
// failing in turn.
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/search/align/align_test.h"

#include <string>

namespace {

using Words = std::vector<vocabulary_fixture::WordSpec>;

// A two-pron word and a one-pron word.
Words twoWords()
{
    return {{u"alpha", u"", {"K AO L", "R IY Z"}, true}, {u"beta", u"", {"V ER"}, true}};
}

// Silence, every state of the pron three frames, silence.
Path spokenPron(LinearChainFixture& f, uint16_t pron)
{
    const std::vector<uint16_t> chain = pronChain(f, {pron});
    std::vector<uint16_t> durations(chain.size(), 3);
    durations.front() = 10;
    durations.back() = 20;
    return pathFrames(f.model(), chain, durations);
}

class WordAlignTest : public AlignTest {};

TEST_F(WordAlignTest, TheLinearChainDecoderFindsThePronSpoken)
{
    LinearChainFixture f(twoWords(), 2, alignPreset(), true);
    const uint32_t word = wordId(f, 0);
    uint16_t prons[4] = {};
    ASSERT_EQ(Voc_GetPronIds(f.voc(), word, prons, 4), 2);
    ASSERT_NE(pronChain(f, {prons[0]}), pronChain(f, {prons[1]}));
    for (uint16_t pron : {prons[0], prons[1]}) {
        LinChDecoder* lc = f.decoder();
        ASSERT_NE(lc, nullptr);
        Decoder* d = &lc->base;
        const Path path = spokenPron(f, pron);
        UtteranceHolder utterance(f.model(), path.frames);
        int32_t score = 0;
        Segmentation* seg = nullptr;
        ASSERT_EQ(Decoder_AlignTranscription(d, &word, 1, utterance.get(), &score, &seg, 1), 1) << pron;
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(seg->wordCount, 1);
        EXPECT_EQ(seg->pronIds[0], pron);
        EXPECT_EQ(score, path.cost) << pron;
    }
}

// One word with sixteen prons of three phonemes each, no two alike in
// spelling (the fixture's models make some sound alike).
Words manyProns()
{
    const std::vector<std::string> phonemes = {"AA", "EH", "B", "K", "S", "Z", "IY", "T", "N", "UW",
                                               "Y",  "AO", "R", "IH", "V", "ER", "L", "D", "EY"};
    Words words = {{u"gamma", u"", {}, true}};
    for (size_t k = 0; k < 16; ++k)
        words[0].prons.push_back(phonemes[k] + " " + phonemes[(k + 5) % phonemes.size()] + " " +
                                 phonemes[(k + 11) % phonemes.size()]);
    return words;
}

// A transcription pass starts with room for a short phrase; one whose
// live records outgrow it grows its room mid-utterance and still finds the
// path the frames were made from (the prons' states and the path's cost).
TEST_F(WordAlignTest, ALongTranscriptionOutgrowsItsStartingRoomAndFindsThePronsSpoken)
{
    LinearChainFixture f(manyProns(), 2, alignPreset(), true);
    const uint32_t word = wordId(f, 0);
    uint16_t prons[16] = {};
    ASSERT_EQ(Voc_GetPronIds(f.voc(), word, prons, 16), 16);
    const std::vector<uint32_t> words(30, word);
    std::vector<uint16_t> spoken;
    for (size_t i = 0; i < words.size(); ++i)
        spoken.push_back(prons[i % 16]);
    // The aligner's chain is silence, each pron's states, silence.
    std::vector<uint16_t> chain;
    for (uint16_t pron : spoken) {
        const std::vector<uint16_t> one = pronChain(f, {pron});
        ASSERT_GT(one.size(), 2u);
        if (chain.empty())
            chain.push_back(one.front());
        chain.insert(chain.end(), one.begin() + 1, one.end() - 1);
    }
    chain.push_back(chain.front());
    std::vector<uint16_t> durations(chain.size(), 3);
    durations.front() = 10;
    durations.back() = 20;
    const Path path = pathFrames(f.model(), chain, durations);
    UtteranceHolder utterance(f.model(), path.frames);
    LinChDecoder* lc = f.decoder();
    ASSERT_NE(lc, nullptr);
    Decoder* d = &lc->base;
    int32_t score = 0;
    Segmentation* seg = nullptr;
    ASSERT_EQ(Decoder_AlignTranscription(d, words.data(), static_cast<int32_t>(words.size()), utterance.get(), &score,
                                         &seg, 1),
              1);
    ASSERT_NE(seg, nullptr);
    ASSERT_EQ(seg->wordCount, static_cast<int32_t>(spoken.size()));
    for (size_t i = 0; i < spoken.size(); ++i)
        EXPECT_EQ(pronChain(f, {seg->pronIds[i]}), pronChain(f, {spoken[i]})) << "word " << i;
    EXPECT_EQ(score, path.cost);
    EXPECT_GT(lc->hypPageCount, 4) << "the pass never outgrew its starting room";
}

// Silence, the first pron, a pause of pauseMs, the second pron, silence:
// every pron state held six frames.
Path spokenPhrase(LinearChainFixture& f, uint16_t first, uint16_t second, int32_t pauseMs, int32_t period)
{
    const std::vector<uint16_t> one = pronChain(f, {first});
    const std::vector<uint16_t> two = pronChain(f, {second});
    std::vector<uint16_t> chain(one.begin(), one.end() - 1);
    std::vector<uint16_t> durations(chain.size(), 6);
    durations.front() = 10;
    if (pauseMs > 0) {
        chain.push_back(one.back());
        durations.push_back(static_cast<uint16_t>(pauseMs / period));
    }
    chain.insert(chain.end(), two.begin() + 1, two.end());
    durations.resize(chain.size(), 6);
    durations.back() = 20;
    return pathFrames(f.model(), chain, durations);
}

// The recogniser ends at 250 ms of trailing silence, the listen at 500; a
// beam that drops the second word's records while the first is said.
LinearChainFixture readingFixture()
{
    return LinearChainFixture(twoWords(), 2,
                              {{kBrevitParamMinTrailingSilence, 250}, {kBrevitParamPruneOffset, 400}}, true);
}

// The two words, read as the first word's second pron and the second's.
struct Phrase {
    uint32_t words[2];
    uint16_t first, second;
};

Phrase phraseOf(LinearChainFixture& f)
{
    Phrase p{{wordId(f, 0), wordId(f, 1)}, 0, 0};
    uint16_t prons[4] = {};
    EXPECT_EQ(Voc_GetPronIds(f.voc(), p.words[0], prons, 4), 2);
    p.first = prons[1];
    p.second = static_cast<uint16_t>(Voc_GetFirstPronId(f.voc(), p.words[1]));
    return p;
}

// A stored reading with a pause inside the phrase longer than the
// recogniser's trailing silence but shorter than the listen's is aligned
// whole, with the prons it was made from; one without a pause aligns along
// the path it was made from.
TEST_F(WordAlignTest, AReadingWithAnInnerPauseIsAlignedWhole)
{
    LinearChainFixture f = readingFixture();
    const Phrase phrase = phraseOf(f);
    const uint32_t* words = phrase.words;
    for (const int32_t pauseMs : {0, 400}) {
        LinChDecoder* lc = f.decoder();
        ASSERT_NE(lc, nullptr);
        Decoder* d = &lc->base;
        ASSERT_GT(d->framePeriod, 0);
        const Path path = spokenPhrase(f, phrase.first, phrase.second, pauseMs, d->framePeriod);
        UtteranceHolder utterance(f.model(), path.frames);
        int32_t score = 0;
        Segmentation* seg = nullptr;
        ASSERT_EQ(Decoder_AlignTranscription(d, words, 2, utterance.get(), &score, &seg, 1), 1) << pauseMs;
        ASSERT_NE(seg, nullptr);
        ASSERT_EQ(seg->wordCount, 2);
        EXPECT_EQ(seg->pronIds[0], phrase.first) << pauseMs;
        EXPECT_EQ(seg->pronIds[1], phrase.second) << pauseMs;
        EXPECT_EQ(seg->frameCount, static_cast<int32_t>(path.frameStates.size())) << pauseMs;
        if (pauseMs == 0) {
            EXPECT_EQ(score, path.cost);
        }
    }
}

struct Aligned {
    std::vector<uint16_t> states, durations;
    int32_t score;
    bool operator==(const Aligned&) const = default;
};

Aligned aligned(const Segmentation* seg)
{
    return {std::vector<uint16_t>(seg->stateIds, seg->stateIds + seg->stateCount),
            std::vector<uint16_t>(seg->durations, seg->durations + seg->stateCount), seg->score};
}

// A reading is aligned as the recognition's prons with silence at its ends
// only: the transcription's alignment, aligned again without the pause the
// recognition found when there is one. Done in one alignment, it must
// give the same.
TEST_F(WordAlignTest, AReadingIsAlignedWithoutItsInnerPause)
{
    LinearChainFixture f = readingFixture();
    const Phrase phrase = phraseOf(f);
    const uint32_t* words = phrase.words;
    const int32_t option =
        AM_GetModelOptionFlag(f.model()) != 0 && BrevitParam_Word(kBrevitParamModelOption) != 0 ? 1 : 0;
    for (const int32_t pauseMs : {0, 400}) {
        Decoder* d = &f.decoder()->base;
        const Path path = spokenPhrase(f, phrase.first, phrase.second, pauseMs, d->framePeriod);
        UtteranceHolder utterance(f.model(), path.frames);
        int32_t score = 0;
        Segmentation* seg = nullptr;
        ASSERT_EQ(Decoder_AlignTranscription(d, words, 2, utterance.get(), &score, &seg, 1), 1) << pauseMs;
        Aligned expected = aligned(seg);
        // The fixture's pause is one the recognition marks.
        EXPECT_EQ(seg->wordFlags[0] != 0, pauseMs > 0);
        if (seg->wordFlags[0] != 0) {
            const uint16_t said[2] = {seg->pronIds[0], seg->pronIds[1]};
            ASSERT_EQ(Decoder_AlignToProns(d, 2, said, nullptr, utterance.get(), option, &score), 0);
            expected = aligned(d->workingSegmentation);
            EXPECT_LT(expected.states.size(), seg->stateCount + 0u);
        }
        score = 0;
        ASSERT_EQ(Decoder_AlignReading(d, words, 2, utterance.get(), &score), 1) << pauseMs;
        EXPECT_EQ(aligned(d->bestSegmentation), expected) << pauseMs;
        EXPECT_EQ(score, expected.score);
    }
}

// The session's end accumulates every kept reading again: on the
// alignment a reading gets, not on the transcription's with the pause the
// recognition found between the words.
TEST_F(WordAlignTest, AKeptReadingIsAccumulatedOnTheReadingsAlignment)
{
    LinearChainFixture f = readingFixture();
    const Phrase phrase = phraseOf(f);
    Decoder* d = &f.decoder()->base;
    const Path path = spokenPhrase(f, phrase.first, phrase.second, 400, d->framePeriod);
    UtteranceHolder utterance(f.model(), path.frames);
    int32_t score = 0;
    Segmentation* seg = nullptr;
    ASSERT_EQ(Decoder_AlignTranscription(d, phrase.words, 2, utterance.get(), &score, &seg, 1), 1);
    const Aligned withPause = aligned(seg);
    ASSERT_EQ(Decoder_AlignReading(d, phrase.words, 2, utterance.get(), &score), 1);
    const Aligned reading = aligned(d->bestSegmentation);
    ASSERT_NE(reading, withPause);
    AM_InitAdaptation(f.model(), 1, 0);
    EXPECT_EQ(Decoder_AccumulateReading(d, 0, phrase.words, utterance.get()), 3);
    EXPECT_EQ(Decoder_AccumulateReading(d, 2, phrase.words, utterance.get()), 0);
    EXPECT_EQ(aligned(d->bestSegmentation), reading);
    EXPECT_EQ(d->adaptationCount, 1);
    AM_FreeAdaptationBuffers(f.model());
}

TEST_F(WordAlignTest, SegmentingScoresTheBestAlignment)
{
    LinearChainFixture f(twoWords(), 2, alignPreset(), true);
    const uint32_t word = wordId(f, 1);
    const Path path = spokenPron(f, static_cast<uint16_t>(Voc_GetFirstPronId(f.voc(), word)));
    UtteranceHolder utterance(f.model(), path.frames);
    for (int32_t align : {1, 0}) {
        LinChDecoder* lc = f.decoder();
        Decoder* d = &lc->base;
        int32_t score = 0;
        EXPECT_EQ(Decoder_Segment(d, utterance.get(), 1, &word, 0, 0, 0, 0, align, &score), align);
        EXPECT_EQ(score, align != 0 ? path.cost : kDecoderNoScore);
        if (align == 0) {
            EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed);
        }
    }
}

TEST_F(WordAlignTest, AligningAndAccumulatingNeedsPreparedSegmentations)
{
    LinearChainFixture f(twoWords(), 2, alignPreset({{kBrevitParamSegmentationFrames, 4}}), true);
    const uint32_t word = wordId(f, 1);
    const Path path = spokenPron(f, static_cast<uint16_t>(Voc_GetFirstPronId(f.voc(), word)));
    UtteranceHolder utterance(f.model(), path.frames);
    Decoder* d = &f.decoder()->base;
    EXPECT_EQ(Decoder_AccumulateAdaptation(d, 1, &word, utterance.get()), 3);
    // The fixture model is not adaptable: accumulation counts the utterance.
    AM_InitAdaptation(f.model(), 1, 0);
    ASSERT_NE(Decoder_PrepareSegmentations(d, 4), 0);
    EXPECT_EQ(Decoder_AlignAndAccumulate(d, 0, &word, utterance.get(), 1), 3);
    EXPECT_EQ(Decoder_AlignAndAccumulate(d, 1, &word, utterance.get(), 1), 0);
    EXPECT_EQ(d->adaptationCount, 1);
    EXPECT_EQ(Decoder_AdaptOnUtterance(d, 1, &word, utterance.get(), nullptr), 0);
    EXPECT_EQ(d->adaptationCount, 2);
    const uint32_t unknown = 0xFFFFFFFFu;
    EXPECT_EQ(Decoder_AlignAndAccumulate(d, 1, &unknown, utterance.get(), 1), 3);
    EXPECT_EQ(d->adaptationCount, 2);
    AM_FreeAdaptationBuffers(f.model());
}

TEST_F(WordAlignTest, EachAllocationFailingLeavesNothing)
{
    LinearChainFixture f(twoWords(), 2, alignPreset(), true);
    const uint32_t word = wordId(f, 0);
    uint16_t prons[4] = {};
    ASSERT_EQ(Voc_GetPronIds(f.voc(), word, prons, 4), 2);
    const Path path = spokenPron(f, prons[1]);
    UtteranceHolder utterance(f.model(), path.frames);
    // Scratch comes from a stack made beforehand.
    DVKTempMem_CreateMemStack(1 << 16, 1 << 16);
    const auto run = [&] {
        LinChDecoder* lc = f.decoder();
        if (lc == nullptr)
            return -1;
        int32_t score = 0;
        const int32_t aligned = Decoder_AlignTranscription(&lc->base, &word, 1, utterance.get(), &score, nullptr, 1);
        const int32_t result = aligned != 0 && Decoder_GetSegmentation(&lc->base)->pronIds[0] == prons[1] ? 1 : 0;
        f.release(lc);
        Decoder_Delete(&lc->base, 0);
        return result;
    };
    eachAllocationFailing(run, [](bool failed, int32_t result) {
        if (!failed) {
            EXPECT_EQ(result, 1);
        }
    });
    const std::vector<uint16_t> states = {1, 2, 3};
    const Path known = pathFrames(f.model(), states, {2, 2, 2});
    UtteranceHolder short3(f.model(), known.frames);
    const auto states3 = [&] {
        LinChDecoder* lc = f.decoder();
        if (lc == nullptr)
            return -1;
        int32_t score = 0;
        int32_t result = Decoder_PrepareSegmentations(&lc->base, 3) ? 0 : 3;
        if (result == 0)
            result = Decoder_AlignToStates(&lc->base, 3, states.data(), short3.get(), &score);
        f.release(lc);
        Decoder_Delete(&lc->base, 0);
        return result;
    };
    eachAllocationFailing(states3, [](bool failed, int32_t result) {
        if (!failed) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_NE(result, 0);
        }
    });
}

} // namespace
