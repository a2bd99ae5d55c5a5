// Recognition end to end through the decoder interface, nothing stood in:
// a written acoustic model, a written vocabulary of three words, the
// whole-vocabulary constraint, and each word spoken as feature frames on the
// model's means between silences; the decoder must find the end of the
// utterance and give that word as its first choice, alone.
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/linch_choice.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_engine_calls.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/linear_chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

// Three words, one pron each, of 3, 4 and 2 phones. A state far from every
// frame costs the model's ceiling, so in silence two words of one length
// cost the same to the frame: their ends tie, the tie is a close call of
// difference 0, and the list would order the two by word id alone.
std::vector<vocabulary_fixture::WordSpec> threeWords()
{
    return {{u"call", u"", {"K AO L"}, true}, {u"river", u"", {"R IH V ER"}, true}, {u"zed", u"", {"Z IY"}, true}};
}

// End-pointing on 10 ms frames: 200 ms of final silence, 50 ms of speech;
// the second end-pointer off (its silence not below the first's).
Words endPointing(const Words& more = {})
{
    Words w = {{kBrevitParamMinTrailingSilence, 200},
               {kBrevitParamEndPointerValue1, 50},
               {kBrevitParamSecondEndPointer, 300}};
    w.insert(w.end(), more.begin(), more.end());
    return w;
}

class LinearChainRecognitionTest : public ::testing::Test {
protected:
    LinearChainRecognitionTest() : m_context(m_allocator) {}
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context;
};

// The phone models' states of a pron as the model maps its phonemes.
std::vector<uint16_t> stateSequence(LinearChainFixture& f, uint16_t pron)
{
    std::vector<uint16_t> phonemes(64, 0xFFFF);
    Voc_GetRecogPronunciation(f.voc(), pron, phonemes.data());
    const auto n = static_cast<int32_t>(std::find(phonemes.begin(), phonemes.end(), 0xFFFF) - phonemes.begin());
    std::vector<uint16_t> models(static_cast<size_t>(n) + 1);
    AM_ConvertPhonemesToTriphoneIds(f.model(), phonemes.data(), n, models.data(), 0, 0);
    std::vector<uint16_t> states;
    for (int32_t j = 0; j < n; ++j) {
        const uint16_t* ids = AM_GetModelStateIds(f.model(), models[static_cast<size_t>(j)]);
        states.insert(states.end(), ids, ids + AM_GetNumStatesPerModel(f.model()));
    }
    return states;
}

// 15 frames of silence, each state perState frames, 40 frames of silence.
std::vector<uint8_t> utterance(LinearChainFixture& f, const std::vector<uint16_t>& states, int32_t perState,
                               int32_t silenceState)
{
    std::vector<int32_t> frames(15, silenceState);
    for (uint16_t s : states)
        frames.insert(frames.end(), static_cast<size_t>(perState), s);
    frames.insert(frames.end(), 40, silenceState);
    return f.frames(frames);
}

struct Choices {
    int32_t count = 0;
    std::vector<int32_t> scores;
    std::vector<std::vector<uint32_t>> words;
};

// One utterance through the interface; the choices it gives.
Choices recognise(LinearChainFixture& f, Decoder* d, Constraint* constraint, const std::vector<uint8_t>& data,
                  int32_t limit)
{
    Choices out;
    EXPECT_NE(Decoder_UttInit(d, 0, nullptr, 1, &constraint, 3, 0, 1, 0, 0), 0);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t side = 0;
    bool ended = false;
    for (size_t t = 0; t * dim < data.size() && !ended; ++t)
        ended = Decoder_ProcessFrame(d, &data[t * static_cast<size_t>(dim)], &side) == kDecoderStateFinished;
    EXPECT_TRUE(ended) << "the frames ran out first";
    Decoder_UttFinish(d, nullptr);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateFinishedFast);
    out.scores.assign(static_cast<size_t>(limit), 0);
    std::vector<uint32_t> ids(1024, 0);
    std::vector<int16_t> shares(static_cast<size_t>(limit));
    int32_t confidence = -1;
    out.count = Decoder_GetChoicesAndScores(d, nullptr, nullptr, limit, out.scores.data(), shares.data(), 1024,
                                            ids.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            &confidence);
    EXPECT_GE(confidence, 0);
    size_t at = 0;
    for (int32_t c = 0; c < out.count; ++c) {
        std::vector<uint32_t> choice;
        while (ids[at] != kDecoderEndOfChoice)
            choice.push_back(ids[at++]);
        ++at;
        out.words.push_back(choice);
    }
    out.scores.resize(static_cast<size_t>(std::max(out.count, 0)));
    return out;
}

struct Setting {
    std::string name;
    Words words;
    int32_t limit;
    int32_t fewest = 1;  // close calls add competitors
};

} // namespace

TEST_F(LinearChainRecognitionTest, TheWordsStateSequencesTellThemApart)
{
    LinearChainFixture f(threeWords(), 2, endPointing(), true);
    ASSERT_NE(f.model(), nullptr);
    std::vector<std::vector<uint16_t>> seqs;
    for (uint16_t pron = 0; pron < 3; ++pron)
        seqs.push_back(stateSequence(f, pron));
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(seqs[i].empty());
        for (size_t j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_NE(seqs[i], seqs[j]) << i << " " << j;
            }
            for (size_t k = 0; k < 3; ++k) {
                if (k == i || j == i)
                    continue;
                std::vector<uint16_t> joined = seqs[j];
                joined.insert(joined.end(), seqs[k].begin(), seqs[k].end());
                EXPECT_NE(seqs[i], joined) << i << " = " << j << " + " << k;
            }
        }
    }
}

TEST_F(LinearChainRecognitionTest, EachSpokenWordIsTheFirstChoiceAlone)
{
    const std::vector<Setting> settings = {
        {"best path", {}, 4},
        {"best path, whole vocabulary by parameter", {{kBrevitParamWholeVocabularyConstraint, 1}}, 4},
        {"N-best", {{kBrevitParamCollectChoicesNoTimes, 1}}, 5},
        {"N-best, whole vocabulary by parameter",
         {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamWholeVocabularyConstraint, 1}},
         5},
        {"close calls",
         {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 64}, {kBrevitParamCloseCallMaxKey, 16000}},
         6,
         2},
    };
    for (const Setting& s : settings) {
        LinearChainFixture f(threeWords(), 2, endPointing(s.words), true);
        ASSERT_NE(f.model(), nullptr);
        Constraint* whole = f.wholeVocabulary();
        ASSERT_NE(whole, nullptr);
        LinChDecoder* decoder = f.decoder(10);
        ASSERT_NE(decoder, nullptr);
        Decoder* d = &decoder->base;
        const auto silence = static_cast<int32_t>(decoder->silenceState);
        for (uint16_t pron = 0; pron < 3; ++pron)
            for (int32_t perState : {3, 7}) {
                SCOPED_TRACE(s.name + ", pron " + std::to_string(pron) + ", " + std::to_string(perState) +
                             " frames a state");
                const Choices c = recognise(f, d, whole, utterance(f, stateSequence(f, pron), perState, silence),
                                            s.limit);
                ASSERT_GE(c.count, s.fewest);
                EXPECT_EQ(c.words[0], std::vector<uint32_t>{Voc_PronIdToVocId(f.voc(), pron)});
                EXPECT_TRUE(std::is_sorted(c.scores.begin(), c.scores.end()));
                for (int32_t i = 0; i < c.count; ++i)
                    for (int32_t j = i + 1; j < c.count; ++j)
                        EXPECT_NE(c.words[static_cast<size_t>(i)], c.words[static_cast<size_t>(j)]) << i << " " << j;
            }
    }
}

namespace {

// Every word of the best path names its own word at the class position its
// result-graph node holds: a search that keys member ends by anything but
// the member must give the node the member back.
// A class "names" of the members in classes, and the class-pair constraint
// "cp" that says one of them between silences; null after a failure.
Constraint* namesBetweenSilences(ClassManager* classes, const std::vector<std::vector<uint16_t>>& members)
{
    if (ClassManager_AddClass(classes, "names", 16, 64, 0, 0, 0, 0) != 1) {
        ADD_FAILURE() << "class not added";
        return nullptr;
    }
    for (const auto& member : members)
        if (ClassManager_AddClassMember(classes, "names", member.data(), static_cast<int32_t>(member.size()), 0, 0) !=
            1) {
            ADD_FAILURE() << "member not added";
            return nullptr;
        }
    const auto id = static_cast<uint32_t>(ClassManager_FindClass(classes, "names"));
    Constraint* con = ClassPairConstraint_Create("cp", classes, 2, 2, 0);
    if (con == nullptr || ClassPairConstraint_AddTransition(con, 0, id, 0) != 1 ||
        ClassPairConstraint_AddTransition(con, id, 0, 0) != 1) {
        ADD_FAILURE() << "constraint not made";
        return nullptr;
    }
    return con;
}

void expectPathPositionsNameTheirWords(LinChDecoder* decoder, ClassManager* classes, const Voc* voc)
{
    uint32_t node = kResultGraphNone;
    int32_t score = 0;
    ResultGraph_GetBest(decoder->resultGraph, &node, &score);
    ASSERT_NE(node, kResultGraphNone);
    for (; node != kResultGraphNone; node = ResultGraph_Node(decoder->resultGraph, node)->parent) {
        const ResultGraphNode& n = *ResultGraph_Node(decoder->resultGraph, node);
        const ActiveId at = ActiveId_FromWords(n.high & 0x7FFFFFFFu, n.low);
        const ConstraintClass* record = ClassManager_GetClass(classes, ActiveId_GetState(at));
        if (record == nullptr || n.word >= kConstraintSilencePron)
            continue;
        EXPECT_EQ(ConstraintClass_GetMemberId(record, static_cast<int32_t>(ActiveId_GetMember(at)),
                                              static_cast<int32_t>(ActiveId_GetSubPosition(at)), nullptr),
                  Voc_GetActiveIdFromPronId(voc, n.word, nullptr))
            << "node " << node << " class " << ActiveId_GetState(at) << " member " << ActiveId_GetMember(at);
    }
}

// Distinct members of one to three words over the three words.
std::vector<std::vector<uint16_t>> randomMembers(std::mt19937& random)
{
    std::set<std::vector<uint16_t>> picked;
    const auto count = static_cast<size_t>(4 + random() % 6);
    while (picked.size() < count) {
        std::vector<uint16_t> member(1 + random() % 3);
        for (uint16_t& w : member)
            w = static_cast<uint16_t>(random() % 3);
        picked.insert(member);
    }
    return {picked.begin(), picked.end()};
}

// A first and a last word, as names in a phone book: most first words lead
// to a class of one-word last words, and those classes end alike.
std::vector<std::vector<uint16_t>> firstLastMembers(std::mt19937& random)
{
    std::vector<std::vector<uint16_t>> members;
    while (members.size() < 3) {
        members.clear();
        for (uint16_t first = 0; first < 3; ++first)
            for (uint16_t last = 0; last < 3; ++last)
                if (random() % 3 != 0)
                    members.push_back({first, last});
    }
    return members;
}

struct SharedSearchCase {
    std::string name;
    std::vector<std::vector<uint16_t>> (*members)(std::mt19937&);
    Words sharedWords;  // besides the optimiser's, for the shared search only
    Words bothWords;    // for both searches
    int32_t limit = 4;  // choices asked for
};

// A choice as the comparison sees it: words, score and each word's end frame.
struct ListedChoice {
    std::vector<uint32_t> words;
    int32_t score = 0;
    std::vector<int16_t> endFrames;
    bool operator<(const ListedChoice& o) const
    {
        return score != o.score ? score < o.score : words != o.words ? words < o.words : endFrames < o.endFrames;
    }
    bool operator==(const ListedChoice& o) const
    {
        return score == o.score && words == o.words && endFrames == o.endFrames;
    }
};

// The list in a form both searches must give alike: choices of equal score
// stand in the order of their result-graph nodes, which the two number
// differently, so they are sorted; and of a full list's last score only the
// count is compared (which of a tie at the cut gets in follows the nodes too).
std::string describe(const std::vector<ListedChoice>& list)
{
    std::string out;
    for (const ListedChoice& l : list) {
        out += "  " + std::to_string(l.score) + ":";
        for (size_t w = 0; w < l.words.size(); ++w)
            out += " " + std::to_string(l.words[w]) + "@" + (w < l.endFrames.size() ? std::to_string(l.endFrames[w]) : "?");
        out += "\n";
    }
    return out;
}

std::vector<ListedChoice> comparable(const Choices& c, const LinChDecoder* decoder, int32_t limit)
{
    std::vector<ListedChoice> list;
    for (int32_t i = 0; i < c.count && i < decoder->numChoices; ++i) {
        const LinChChoice& choice = decoder->choices[i];
        ListedChoice l{c.words[static_cast<size_t>(i)], c.scores[static_cast<size_t>(i)], {}};
        l.endFrames.assign(choice.endFrames, choice.endFrames + std::clamp(choice.wordCount, 0, kLinChChoiceWords));
        list.push_back(l);
    }
    std::sort(list.begin(), list.end());
    if (static_cast<int32_t>(list.size()) == limit) {
        const int32_t last = list.back().score;
        for (ListedChoice& l : list)
            if (l.score == last)
                l = ListedChoice{{}, last, {}};
    }
    return list;
}

} // namespace

// A class of multi-word members searched flat and as the optimiser's network
// of generated classes (members sharing their first words share the search
// up to where the words part, and of member ends in classes that end alike
// only as many live on as the choice list holds): on small random classes
// the choice lists are the same, each choice with its words, score and word
// end frames (with N-best lists, last words after different first words
// stay apart, also when the list is shorter than the first words that lead
// to them), every word of the shared search's path keeps its own class
// position, and utterance after utterance the generated classes go with the
// copies that held them.
TEST_F(LinearChainRecognitionTest, AClassSharedAsANetworkGivesTheFlatSearchsChoices)
{
    const std::vector<SharedSearchCase> cases = {
        {"random members", randomMembers, {}, {}},
        {"first and last words", firstLastMembers, {}, {}},
        {"first and last words, cached class walk", firstLastMembers,
         {{kBrevitParamTransitionCache, 1}, {kBrevitParamSuccessorPronPool, 256}}, {}},
        {"first and last words, N-best of 4", firstLastMembers, {},
         {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 4}}, 4},
        {"first and last words, N-best of 2 (fewer than the first words)", firstLastMembers, {},
         {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 2}}, 2},
        {"random members, N-best of 3", randomMembers, {},
         {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 3}}, 3},
    };
    for (const SharedSearchCase& row : cases) {
        std::mt19937 random(41);
        for (int trial = 0; trial < 6; ++trial) {
            const std::vector<std::vector<uint16_t>> members = row.members(random);
            std::vector<std::vector<std::vector<ListedChoice>>> found(2);
            for (int shared = 0; shared < 2; ++shared) {
                SCOPED_TRACE(row.name + ", trial " + std::to_string(trial) + (shared ? ", shared" : ", flat"));
                Words words = {{kBrevitParamRequestClass, shared ? 1u : 0u},
                               {kBrevitParamPronRunMaxLevel, 8},
                               {kBrevitParamPronRunMaxWords, 8}};
                if (shared)
                    words.insert(words.end(), row.sharedWords.begin(), row.sharedWords.end());
                words.insert(words.end(), row.bothWords.begin(), row.bothWords.end());
                LinearChainFixture f(threeWords(), 2, endPointing(words), true);
                ASSERT_NE(f.model(), nullptr);
                std::memcpy(&f.params().words[kBrevitParamSelfLoopClassName], "names", 6);
                ConstraintManager* constraints = ConstraintManager_Create(4);
                ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
                ASSERT_NE(classes, nullptr);
                Constraint* con = namesBetweenSilences(classes, members);
                ASSERT_NE(con, nullptr);
                LinChDecoder* decoder = f.decoder(10);
                ASSERT_NE(decoder, nullptr);
                Decoder* d = &decoder->base;
                const auto silence = static_cast<int32_t>(decoder->silenceState);
                int32_t classesInUse = -1;
                for (const auto& member : members) {
                    std::vector<uint16_t> states;
                    for (uint16_t w : member) {
                        const std::vector<uint16_t> s = stateSequence(f, w);
                        states.insert(states.end(), s.begin(), s.end());
                    }
                    const Choices c = recognise(f, d, con, utterance(f, states, 4, silence), row.limit);
                    ASSERT_GE(c.count, 1);
                    EXPECT_EQ(decoder->optimisedConstraints, shared);
                    expectPathPositionsNameTheirWords(decoder, classes, f.voc());
                    found[static_cast<size_t>(shared)].push_back(comparable(c, decoder, row.limit));
                    if (classesInUse < 0)
                        classesInUse = classes->idsInUse;
                    EXPECT_EQ(classes->idsInUse, classesInUse) << "generated classes left behind";
                }
                f.release(decoder);
                Decoder_Delete(d, 0);
                ClassPairConstraint_Delete(con, 0);
                EXPECT_EQ(classes->idsInUse, 1) << "a generated class outlived the copies that held it";
                ConstraintManager_Delete(constraints);
                ClassManager_Delete(classes);
            }
            for (size_t i = 0; i < members.size(); ++i)
                EXPECT_TRUE(found[1][i] == found[0][i]) << row.name << ", trial " << trial << " member " << i << ":\n"
                                                        << describe(found[1][i]) << "flat:\n"
                                                        << describe(found[0][i]);
        }
    }
}

// A class bigger than the planned search: every member offered at once after
// the leading silence overruns the new-word list, their records the
// hypothesis space and their word ends the result graph, each alone in one
// case. The search makes room as it goes, so the spoken member is heard, not
// nothing (a full list or graph used to fail the utterance in silence).
namespace {

struct LargeClassCase {
    std::string name;
    Words words;
};

// Every sequence of six of the three words: 729 members, each its own offer
// after the silence, against 511 new-word records, 1,024 hypothesis records
// and 1,024 graph nodes planned.
std::vector<std::vector<uint16_t>> allSixWordMembers()
{
    std::vector<std::vector<uint16_t>> members;
    for (int code = 0; code < 729; ++code) {
        std::vector<uint16_t> member;
        for (int k = 0, c = code; k < 6; ++k, c /= 3)
            member.push_back(static_cast<uint16_t>(c % 3));
        members.push_back(member);
    }
    return members;
}

void hearMembersOfALargeClass(const LargeClassCase& c)
{
    const std::vector<std::vector<uint16_t>> members = allSixWordMembers();
    LinearChainFixture f(threeWords(), 2, endPointing(c.words), true);
    ASSERT_NE(f.model(), nullptr);
    ConstraintManager* constraints = ConstraintManager_Create(4);
    ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(ClassManager_AddClass(classes, "names", 256, 2048, 0, 0, 0, 0), 1);
    for (const auto& member : members)
        ASSERT_EQ(ClassManager_AddClassMember(classes, "names", member.data(), static_cast<int32_t>(member.size()),
                                              0, 0),
                  1);
    const auto id = static_cast<uint32_t>(ClassManager_FindClass(classes, "names"));
    Constraint* con = ClassPairConstraint_Create("cp", classes, 2, 2, 0);
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(ClassPairConstraint_AddTransition(con, 0, id, 0), 1);
    ASSERT_EQ(ClassPairConstraint_AddTransition(con, id, 0, 0), 1);
    LinChDecoder* decoder = f.decoder(10);
    ASSERT_NE(decoder, nullptr);
    Decoder* d = &decoder->base;
    const auto silence = static_cast<int32_t>(decoder->silenceState);
    for (size_t spoken : {size_t{0}, size_t{400}, size_t{728}}) {
        SCOPED_TRACE("member " + std::to_string(spoken));
        std::vector<uint16_t> states;
        std::vector<uint32_t> expected;
        for (uint16_t w : members[spoken]) {
            const std::vector<uint16_t> s = stateSequence(f, w);
            states.insert(states.end(), s.begin(), s.end());
            expected.push_back(Voc_PronIdToVocId(f.voc(), w));
        }
        const Choices got = recognise(f, d, con, utterance(f, states, 3, silence), 4);
        EXPECT_GE(got.count, 1);
        if (got.count >= 1) {
            EXPECT_EQ(got.words[0], expected);
        }
    }
    f.release(decoder);
    Decoder_Delete(d, 0);
    ClassPairConstraint_Delete(con, 0);
    ConstraintManager_Delete(constraints);
    ClassManager_Delete(classes);
}

} // namespace

TEST_F(LinearChainRecognitionTest, AClassLargerThanThePlannedSearchIsHeard)
{
    constexpr uint32_t kRoomy = 1u << 16;
    const std::vector<LargeClassCase> cases = {
        {"new-word list", {{kBrevitParamHypothesisSpace, kRoomy}, {kBrevitParamResultGraphSize, kRoomy}}},
        {"hypothesis space", {{kBrevitParamNewWordPages, kRoomy}, {kBrevitParamResultGraphSize, kRoomy}}},
        {"result graph",
         {{kBrevitParamNewWordPages, kRoomy},
          {kBrevitParamHypothesisSpace, kRoomy},
          {kBrevitParamResultGraphSize, 1024}}},
    };
    for (const LargeClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        hearMembersOfALargeClass(c);
    }
}

namespace {

// "call" on its states' means, then a stretch of frames, between silences.
std::vector<uint8_t> callThen(LinearChainFixture& f, const std::vector<uint16_t>& after, int32_t silence)
{
    std::vector<uint16_t> states = stateSequence(f, 0);
    states.insert(states.end(), after.begin(), after.end());
    return utterance(f, states, 5, silence);
}

struct WordTestRun {
    int32_t state = 0;
    std::vector<LinChWordWeight> weights;
    int64_t worst = 0;
    int32_t place = -1;
    int64_t perFrame = 0;  // the pass's loop margin a frame, in hundredths
    int64_t wordPerFrame = 0;  // the worst word's a frame of its own, in hundredths
    int64_t ordered = 0;       // the worst word's over the loop of phones in order
};

// One utterance with every rejection test out of reach but the word test's
// threshold, the per-frame test's and the word test's a frame
// (kDecoderLoopOff: off).
WordTestRun runWordTest(LinearChainFixture& f, LinChDecoder* decoder, Constraint* whole,
                        const std::vector<uint8_t>& data, int32_t threshold,
                        int32_t frameThreshold = kDecoderLoopOff, int32_t wordFrameThreshold = kDecoderLoopOff,
                        int32_t orderedThreshold = kDecoderLoopOff)
{
    WordTestRun out;
    Decoder* d = &decoder->base;
    Decoder_SetRejection(d, 1, INT32_MAX / 2);
    d->wordLoopThreshold = threshold;
    d->frameLoopThreshold = frameThreshold;
    d->wordFrameLoopThreshold = wordFrameThreshold;
    d->orderedWordLoopThreshold = orderedThreshold;
    d->frameGarbageGate = INT32_MIN / 2;
    EXPECT_NE(f.uttInit(decoder, {whole}), 0);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t side = 0;
    for (size_t t = 0; t * dim < data.size(); ++t)
        if (Decoder_ProcessFrame(d, &data[t * static_cast<size_t>(dim)], &side) == kDecoderStateFinished)
            break;
    out.weights.resize(kLinChWordWeights);
    out.weights.resize(static_cast<size_t>(LinChWordRejection_Weigh(decoder, out.weights.data(), kLinChWordWeights)));
    LinChWordRejection_WorstMargin(d, &out.worst, &out.place);
    out.wordPerFrame = LinChWordRejection_WorstPerFrame(d);
    LinChWordRejection_WorstOrdered(d, &out.ordered);
    int32_t score = 0;
    int32_t nonAcoustic = 0;
    if (Decoder_BestChoiceScores(d, &score, &nonAcoustic) && d->loopFrames > 0)
        out.perFrame = 100 * Decoder_LoopMargin(d, score, nonAcoustic, 0) / Decoder_SpokenFrames(d);
    Decoder_UttFinish(d, nullptr);
    out.state = Decoder_GetState(d);
    return out;
}

// "call river" said, and "call" followed by river's states backwards (no
// word of the vocabulary), over the whole vocabulary with the loop test on.
struct CallRiver {
    explicit CallRiver(const Words& more = {})
        : f{threeWords(), 2, endPointing(withLoop(more)), true}
    {
    }
    static Words withLoop(Words more)
    {
        more.insert(more.begin(), {{kBrevitParamLoopRejection, 1}, {kBrevitParamLoopAllowance, 80}});
        return more;
    }

    LinearChainFixture f;
    Constraint* whole = nullptr;
    LinChDecoder* decoder = nullptr;
    std::vector<uint8_t> said, other;

    bool setUp()
    {
        whole = f.model() != nullptr ? f.wholeVocabulary() : nullptr;
        decoder = whole != nullptr ? f.decoder(10) : nullptr;
        if (decoder == nullptr)
            return false;
        const auto silence = static_cast<int32_t>(decoder->silenceState);
        const std::vector<uint16_t> river = stateSequence(f, 1);
        said = callThen(f, river, silence);
        other = callThen(f, std::vector<uint16_t>(river.rbegin(), river.rend()), silence);
        return true;
    }
};

} // namespace

// The best choice weighed word by word: its words cover the utterance's
// frames one after another, their costs add up to the choice's score less
// the word penalties, and a word spoken on its own states costs less than
// the phone loop over its frames. Where the frames after "call" are no word
// of the vocabulary (river's states backwards), the word the search puts
// there costs more than the loop: with the word test on the pass is
// rejected, with it off it stands.
TEST_F(LinearChainRecognitionTest, AWordForcedOntoOtherSoundsRejectsThePass)
{
    CallRiver c;
    ASSERT_TRUE(c.setUp());
    LinearChainFixture& f = c.f;
    LinChDecoder* decoder = c.decoder;
    Constraint* whole = c.whole;

    const WordTestRun said = runWordTest(f, decoder, whole, c.said, 0);
    EXPECT_EQ(said.state, kDecoderStateFinishedFast);
    ASSERT_EQ(said.weights.size(), 2u);
    EXPECT_EQ(said.weights[0].pron, 0);
    EXPECT_EQ(said.weights[1].pron, 1);
    EXPECT_EQ(said.weights[0].firstFrame, 0);
    EXPECT_EQ(said.weights[1].firstFrame, said.weights[0].lastFrame + 1);
    EXPECT_EQ(said.weights[1].lastFrame, decoder->frameIndex - 1);
    int32_t score = 0;
    uint32_t node = kResultGraphNone;
    ResultGraph_GetBest(decoder->resultGraph, &node, &score);
    EXPECT_EQ(said.weights[0].cost + said.weights[1].cost + decoder->wordPenalty, score);
    for (const LinChWordWeight& w : said.weights)
        EXPECT_LT(w.cost, w.loop) << "pron " << w.pron;
    EXPECT_LE(said.worst, 0);

    const WordTestRun other = runWordTest(f, decoder, whole, c.other, 0);
    ASSERT_GE(other.weights.size(), 2u);
    EXPECT_EQ(other.weights[0].pron, 0);
    EXPECT_GT(other.worst, 0);
    EXPECT_GT(other.place, 0) << "\"call\" itself was said";
    EXPECT_EQ(other.state, kDecoderStateFailed) << "worst word margin " << other.worst;

    const WordTestRun off = runWordTest(f, decoder, whole, c.other, kDecoderLoopOff);
    EXPECT_EQ(off.state, kDecoderStateFinishedFast);
    EXPECT_EQ(off.worst, other.worst);
}

// The same pass a frame at a time: the frames after "call" forced onto the
// nearest word fit the loop better a frame than "call river" said does, so
// a per-frame threshold between the two rejects the one and keeps the
// other; the reading of a known text is never rejected by it (an
// adaptation reading the user was asked to say would be asked again).
TEST_F(LinearChainRecognitionTest, APassFittingTheLoopAFrameIsRejectedButNotAReading)
{
    CallRiver c;
    ASSERT_TRUE(c.setUp());
    LinearChainFixture& f = c.f;
    LinChDecoder* decoder = c.decoder;
    Constraint* whole = c.whole;
    const std::vector<uint8_t>& said = c.said;
    const std::vector<uint8_t>& other = c.other;

    const WordTestRun saidOff = runWordTest(f, decoder, whole, said, kDecoderLoopOff);
    const WordTestRun otherOff = runWordTest(f, decoder, whole, other, kDecoderLoopOff);
    EXPECT_EQ(otherOff.state, kDecoderStateFinishedFast);
    ASSERT_LT(saidOff.perFrame, otherOff.perFrame);
    const auto between = static_cast<int32_t>((saidOff.perFrame + otherOff.perFrame) / 2);
    EXPECT_EQ(runWordTest(f, decoder, whole, said, kDecoderLoopOff, between).state, kDecoderStateFinishedFast);
    EXPECT_EQ(runWordTest(f, decoder, whole, other, kDecoderLoopOff, between).state, kDecoderStateFailed);

    whole->transcriptionFlag = 1;
    EXPECT_EQ(runWordTest(f, decoder, whole, other, kDecoderLoopOff, between).state, kDecoderStateFinishedFast);
    whole->transcriptionFlag = 0;
}

// The word test a frame of the word's own: the word the search forces onto
// river's states backwards costs more over the loop a frame than either
// word of "call river" said; a threshold between the two rejects the one
// pass and keeps the other, with the whole-word threshold off, and never
// a reading of a known text.
TEST_F(LinearChainRecognitionTest, AWordDearerThanTheLoopAFrameRejectsThePassButNotAReading)
{
    CallRiver c;
    ASSERT_TRUE(c.setUp());
    LinearChainFixture& f = c.f;
    const WordTestRun said = runWordTest(f, c.decoder, c.whole, c.said, kDecoderLoopOff);
    const WordTestRun other = runWordTest(f, c.decoder, c.whole, c.other, kDecoderLoopOff);
    EXPECT_EQ(other.state, kDecoderStateFinishedFast);
    ASSERT_LT(said.wordPerFrame, other.wordPerFrame);
    EXPECT_EQ(said.wordPerFrame,
              LinChWordRejection_WorstPerFrameOf(said.weights.data(), static_cast<int32_t>(said.weights.size()), 0));
    const auto between = static_cast<int32_t>((said.wordPerFrame + other.wordPerFrame) / 2);
    EXPECT_EQ(runWordTest(f, c.decoder, c.whole, c.said, kDecoderLoopOff, kDecoderLoopOff, between).state,
              kDecoderStateFinishedFast);
    EXPECT_EQ(runWordTest(f, c.decoder, c.whole, c.other, kDecoderLoopOff, kDecoderLoopOff, between).state,
              kDecoderStateFailed);

    c.whole->transcriptionFlag = 1;
    EXPECT_EQ(runWordTest(f, c.decoder, c.whole, c.other, kDecoderLoopOff, kDecoderLoopOff, between).state,
              kDecoderStateFinishedFast);
    c.whole->transcriptionFlag = 0;
}

// The word test against the loop of phones in order (every state scored, a
// change of phone free): over the whole pass that loop is never dearer than
// the best path, one of its own paths; the word the search forces onto
// river's states backwards costs more over it than the words of "call
// river" said, and a threshold between the two rejects the one pass and
// keeps the other, never a reading of a known text.
TEST_F(LinearChainRecognitionTest, AWordDearerThanThePhonesInOrderRejectsThePassButNotAReading)
{
    CallRiver c({{kBrevitParamOrderedWordLoopRejectionBase, 1}});
    ASSERT_TRUE(c.setUp());
    LinearChainFixture& f = c.f;
    const WordTestRun said = runWordTest(f, c.decoder, c.whole, c.said, kDecoderLoopOff);
    const WordTestRun other = runWordTest(f, c.decoder, c.whole, c.other, kDecoderLoopOff);
    EXPECT_EQ(other.state, kDecoderStateFinishedFast);
    for (const WordTestRun* run : {&said, &other}) {
        int64_t cost = 0, ordered = 0;
        for (const LinChWordWeight& w : run->weights) {
            cost += w.cost;
            ordered += w.ordered;
        }
        EXPECT_LE(ordered, cost);
        EXPECT_GT(ordered, 0);
    }
    ASSERT_LT(said.ordered, other.ordered);
    const auto between = static_cast<int32_t>((said.ordered + other.ordered) / 2);
    auto state = [&](const std::vector<uint8_t>& data) {
        return runWordTest(f, c.decoder, c.whole, data, kDecoderLoopOff, kDecoderLoopOff, kDecoderLoopOff, between)
            .state;
    };
    EXPECT_EQ(state(c.said), kDecoderStateFinishedFast);
    EXPECT_EQ(state(c.other), kDecoderStateFailed);

    c.whole->transcriptionFlag = 1;
    EXPECT_EQ(state(c.other), kDecoderStateFinishedFast);
    c.whole->transcriptionFlag = 0;
}

// The simple word-end step (parameter word 848, new words after a word's
// pause) registers the utterance's end with the word penalty a following
// word would pay, where the full step registers it without. The word test
// weighs the same words either way: no word follows the last one, and a
// last word charged the penalty would reject passes the full step keeps.
TEST_F(LinearChainRecognitionTest, TheSimpleWordEndStepWeighsTheWordsAsTheFullStepDoes)
{
    std::vector<LinChWordWeight> weights[2];
    for (int simple = 0; simple < 2; ++simple) {
        SCOPED_TRACE(simple != 0 ? "simple step" : "full step");
        Words words = {{kBrevitParamGraphWordPenalty, 400}};
        if (simple != 0)
            words.push_back({kBrevitParamAllowPauseRequests, 1});
        CallRiver c(words);
        ASSERT_TRUE(c.setUp());
        const WordTestRun said = runWordTest(c.f, c.decoder, c.whole, c.said, kDecoderLoopOff);
        EXPECT_EQ(said.state, kDecoderStateFinishedFast);
        EXPECT_EQ(c.decoder->makeNewWordList == LinChDecoderNoTimes_MakeNewWordListSimple, simple != 0);
        EXPECT_EQ(c.decoder->wordPenalty, 400);
        weights[simple] = said.weights;
    }
    ASSERT_EQ(weights[0].size(), 2u);
    ASSERT_EQ(weights[1].size(), weights[0].size());
    for (size_t i = 0; i < weights[0].size(); ++i) {
        SCOPED_TRACE("word " + std::to_string(i));
        const LinChWordWeight& full = weights[0][i];
        const LinChWordWeight& simple = weights[1][i];
        EXPECT_EQ(simple.pron, full.pron);
        EXPECT_EQ(simple.firstFrame, full.firstFrame);
        EXPECT_EQ(simple.lastFrame, full.lastFrame);
        EXPECT_EQ(simple.cost, full.cost);
        EXPECT_EQ(simple.loop, full.loop);
    }
}

// A runner-up an edit of the list brings to the top stands the word tests as
// the best did, weighed on its own path through the result graph: over a
// class of "call river", "call zed" and "river" with N-best lists, each
// choice's words cover the frames one after another; the best choice
// weighed so goes at a threshold just below the best path's worst word
// margin and stands at it, as the pass's own word test decides, and for
// "call" then river's states backwards a runner-up whose words fit worse
// goes where the best stands. Never a reading of a known text, nor a choice
// the decoder's list does not hold. Both word-end steps alike (the simple
// one registers an end with a next word's penalty, a choice's score not).
TEST_F(LinearChainRecognitionTest, AChoiceIsWeighedWordByWordOnItsOwnPath)
{
    const std::vector<std::pair<std::string, Words>> steps = {
        {"full step", {}},
        {"simple step", {{kBrevitParamAllowPauseRequests, 1}}},
    };
    for (const auto& [name, more] : steps) {
        SCOPED_TRACE(name);
        Words words = {{kBrevitParamGraphWordPenalty, 400},
                       {kBrevitParamCollectChoicesNoTimes, 1},
                       {kBrevitParamNBestRecords, 4}};
        words.insert(words.end(), more.begin(), more.end());
        CallRiver c(words);
        ASSERT_TRUE(c.setUp());
        LinearChainFixture& f = c.f;
        ConstraintManager* constraints = ConstraintManager_Create(4);
        ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
        ASSERT_NE(classes, nullptr);
        Constraint* con = namesBetweenSilences(classes, {{0, 1}, {0, 2}, {1}});
        ASSERT_NE(con, nullptr);

        LinChDecoder* decoder = c.decoder;
        Decoder* d = &decoder->base;
        for (int spoken = 0; spoken < 2; ++spoken) {
            SCOPED_TRACE(spoken == 0 ? "call river" : "call, river backwards");
            const WordTestRun run = runWordTest(f, decoder, con, spoken == 0 ? c.said : c.other, kDecoderLoopOff);
            EXPECT_EQ(run.state, kDecoderStateFinishedFast);
            const int32_t limit = 4;
            std::vector<int32_t> scores(limit);
            std::vector<int16_t> shares(limit);
            std::vector<uint32_t> ids(256);
            std::vector<uint16_t> ends(256);
            const int32_t count =
                Decoder_GetChoicesAndScores(d, nullptr, nullptr, limit, scores.data(), shares.data(), 256, ids.data(),
                                            nullptr, nullptr, nullptr, nullptr, ends.data(), nullptr, nullptr);
            ASSERT_GE(count, spoken == 0 ? 1 : 2);
            ASSERT_EQ(count, decoder->numChoices);
            ASSERT_LT(run.worst, INT32_MAX / 2);
            auto verdict = [&](int32_t k, size_t first, int32_t n, int64_t threshold) {
                d->wordLoopThreshold = static_cast<int32_t>(threshold);
                return Decoder_IsChoiceRejectedByWords(d, scores[static_cast<size_t>(k)], ids.data() + first,
                                                       ends.data() + first, n);
            };
            int32_t runnersUpRejected = 0;
            size_t at = 0;
            for (int32_t k = 0; k < count; ++k) {
                SCOPED_TRACE("choice " + std::to_string(k));
                const size_t first = at;
                while (ids[at] != kDecoderEndOfChoice)
                    ++at;
                const auto n = static_cast<int32_t>(at - first);
                ++at;
                const LinChChoice& choice = decoder->choices[k];
                std::vector<LinChWordWeight> weights(kLinChWordWeights);
                ASSERT_EQ(LinChWordRejection_WeighFrom(decoder, static_cast<uint32_t>(choice.endNode), choice.score,
                                                       weights.data(), kLinChWordWeights),
                          n);
                for (size_t i = 0; i < static_cast<size_t>(n); ++i)
                    EXPECT_EQ(weights[i].firstFrame, i == 0 ? 0 : weights[i - 1].lastFrame + 1);
                EXPECT_EQ(weights[static_cast<size_t>(n) - 1].lastFrame, decoder->frameIndex - 1);
                if (k == 0) {
                    EXPECT_EQ(verdict(k, first, n, run.worst), 0);
                    EXPECT_EQ(verdict(k, first, n, run.worst - 1), 1);
                } else {
                    runnersUpRejected += verdict(k, first, n, run.worst);
                }
                EXPECT_EQ(Decoder_IsChoiceRejectedByWords(d, scores[static_cast<size_t>(k)] + 1, ids.data() + first,
                                                          ends.data() + first, n),
                          0);
                decoder->transcriptionOnly = 1;
                EXPECT_EQ(verdict(k, first, n, INT32_MIN / 2), 0);
                decoder->transcriptionOnly = 0;
            }
            if (spoken == 1) {
                EXPECT_GT(runnersUpRejected, 0) << "no runner-up fitted worse than the best";
            }
        }
        f.release(decoder);
        Decoder_Delete(d, 0);
        ClassPairConstraint_Delete(con, 0);
        ConstraintManager_Delete(constraints);
        ClassManager_Delete(classes);
    }
}

namespace {

// What a pass gives, tolerant of a pass that fails: its end state and its
// list as comparable choices.
struct PassResult {
    int32_t initialised = 0;
    int32_t state = 0;
    int32_t confidence = -1;
    Choices choices;
};

PassResult tolerantPass(LinearChainFixture& f, Decoder* d, Constraint* con, const std::vector<uint8_t>& data,
                        int32_t limit)
{
    PassResult r;
    r.initialised = Decoder_UttInit(d, 0, nullptr, 1, &con, 3, 0, 1, 0, 0);
    if (r.initialised == 0) {
        r.state = Decoder_GetState(d);
        return r;
    }
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t side = 0;
    for (size_t t = 0; t * dim < data.size(); ++t) {
        const int32_t s = Decoder_ProcessFrame(d, &data[t * static_cast<size_t>(dim)], &side);
        if (s == kDecoderStateFinished || s == kDecoderStateFailed)
            break;
    }
    Decoder_UttFinish(d, nullptr);
    r.state = Decoder_GetState(d);
    r.choices.scores.assign(static_cast<size_t>(limit), 0);
    std::vector<uint32_t> ids(1024, 0);
    std::vector<int16_t> shares(static_cast<size_t>(limit));
    r.choices.count = Decoder_GetChoicesAndScores(d, nullptr, nullptr, limit, r.choices.scores.data(), shares.data(),
                                                  1024, ids.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, &r.confidence);
    size_t at = 0;
    for (int32_t c = 0; c < r.choices.count; ++c) {
        std::vector<uint32_t> choice;
        while (at < ids.size() && ids[at] != kDecoderEndOfChoice)
            choice.push_back(ids[at++]);
        ++at;
        r.choices.words.push_back(choice);
    }
    r.choices.scores.resize(static_cast<size_t>(std::max(r.choices.count, 0)));
    return r;
}

struct SweepCase {
    std::string name;
    Words words;
    bool classes;  // a class of names in a class-pair constraint, else the whole vocabulary
};

} // namespace

// Every allocation of a pass made to fail in turn, from the set-up to the
// choice list: the pass fails or gives the list a clean pass gives, with a
// confidence in range, and the same decoder then hears the next utterance
// as a fresh one would; nothing is left behind.
TEST_F(LinearChainRecognitionTest, EveryAllocationFailingInTurnThroughAPassLeavesTheDecoderSound)
{
    const std::vector<SweepCase> cases = {
        {"whole vocabulary, close calls",
         {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 64}, {kBrevitParamCloseCallMaxKey, 16000}},
         false},
        {"whole vocabulary, N-best", {{kBrevitParamCollectChoicesNoTimes, 1}}, false},
        {"class of names, shared network",
         {{kBrevitParamRequestClass, 1}, {kBrevitParamPronRunMaxLevel, 8}, {kBrevitParamPronRunMaxWords, 8}},
         true},
        {"class of names, N-best",
         {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 3}},
         true},
    };
    for (const SweepCase& row : cases) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(threeWords(), 2, endPointing(row.words), true);
        ASSERT_NE(f.model(), nullptr);
        std::memcpy(&f.params().words[kBrevitParamSelfLoopClassName], "names", 6);
        ConstraintManager* constraints = ConstraintManager_Create(4);
        ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
        ASSERT_NE(classes, nullptr);
        Constraint* con = nullptr;
        const std::vector<std::vector<uint16_t>> members = {{0, 1}, {0, 2}, {1}, {2, 0}, {2, 1, 0}};
        if (row.classes) {
            con = namesBetweenSilences(classes, members);
            ASSERT_NE(con, nullptr);
        } else {
            con = f.wholeVocabulary();
            ASSERT_NE(con, nullptr);
        }
        std::vector<uint8_t> spoken;
        std::vector<uint8_t> other;
        constexpr int32_t kLimit = 4;
        PassResult clean;
        PassResult cleanOther;
        {
            LinChDecoder* decoder = f.decoder(10);
            ASSERT_NE(decoder, nullptr);
            const auto silence = static_cast<int32_t>(decoder->silenceState);
            std::vector<uint16_t> states;
            for (uint16_t w : members[4]) {
                const std::vector<uint16_t> s = stateSequence(f, w);
                states.insert(states.end(), s.begin(), s.end());
            }
            spoken = utterance(f, states, 4, silence);
            other = utterance(f, stateSequence(f, 1), 4, silence);
            clean = tolerantPass(f, &decoder->base, con, spoken, kLimit);
            ASSERT_GE(clean.choices.count, 1);
            cleanOther = tolerantPass(f, &decoder->base, con, other, kLimit);
            ASSERT_GE(cleanOther.choices.count, 1);
            f.release(decoder);
            Decoder_Delete(&decoder->base, 0);
        }
        const int32_t classesInUse = classes->idsInUse;
        const size_t live = m_allocator.liveBlocks();
        bool failed = true;
        for (uint64_t n = 1; failed && !HasFailure(); ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            ASSERT_LT(n, 5000u);
            // A fresh decoder: its first pass takes the search's pages.
            LinChDecoder* decoder = f.decoder(10);
            ASSERT_NE(decoder, nullptr);
            Decoder* d = &decoder->base;
            const uint64_t failures = m_allocator.failures();
            m_allocator.failAt(m_allocator.calls() + n);
            PassResult r;
            DVKErr_Protect([&] { r = tolerantPass(f, d, con, spoken, kLimit); });
            m_allocator.failAt(0);
            failed = m_allocator.failures() != failures;
            EXPECT_GE(r.confidence, -1);
            EXPECT_LE(r.confidence, 100);
            if (!failed) {
                EXPECT_EQ(r.choices.words, clean.choices.words);
                EXPECT_EQ(r.choices.scores, clean.choices.scores);
            } else if (r.choices.count > 0) {
                EXPECT_EQ(r.choices.words[0], clean.choices.words[0]) << "a failed pass heard something else";
            }
            const PassResult next = tolerantPass(f, d, con, other, kLimit);
            EXPECT_EQ(next.choices.words, cleanOther.choices.words);
            EXPECT_EQ(next.choices.scores, cleanOther.choices.scores);
            EXPECT_EQ(next.confidence, cleanOther.confidence);
            f.release(decoder);
            Decoder_Delete(d, 0);
            EXPECT_EQ(classes->idsInUse, classesInUse) << "generated classes left behind";
            EXPECT_EQ(m_allocator.liveBlocks(), live) << m_allocator.describeLeaks();
        }
        if (row.classes)
            ClassPairConstraint_Delete(con, 0);
        ConstraintManager_Delete(constraints);
        ClassManager_Delete(classes);
    }
}

// An utterance of no frame or a frame or two: the pass ends without a
// choice or with one, never with a list it cannot hold; the decoder then
// hears a whole utterance as before.
TEST_F(LinearChainRecognitionTest, AnUtteranceOfNoFrameOrAFewEndsSoundly)
{
    const std::vector<SweepCase> cases = {
        {"whole vocabulary, close calls",
         {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 64}, {kBrevitParamCloseCallMaxKey, 16000}},
         false},
        {"whole vocabulary, N-best", {{kBrevitParamCollectChoicesNoTimes, 1}}, false},
        {"whole vocabulary", {}, false},
    };
    for (const SweepCase& row : cases) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(threeWords(), 2, endPointing(row.words), true);
        ASSERT_NE(f.model(), nullptr);
        Constraint* con = f.wholeVocabulary();
        ASSERT_NE(con, nullptr);
        LinChDecoder* decoder = f.decoder(10);
        ASSERT_NE(decoder, nullptr);
        Decoder* d = &decoder->base;
        const auto silence = static_cast<int32_t>(decoder->silenceState);
        const std::vector<uint8_t> whole = utterance(f, stateSequence(f, 1), 4, silence);
        const PassResult clean = tolerantPass(f, d, con, whole, 4);
        ASSERT_GE(clean.choices.count, 1);
        const auto dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
        for (size_t frames : {size_t{0}, size_t{1}, size_t{2}}) {
            SCOPED_TRACE(std::to_string(frames) + " frames");
            const std::vector<uint8_t> shortOne(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(frames * dim));
            const PassResult r = tolerantPass(f, d, con, shortOne, 4);
            EXPECT_GE(r.confidence, 0);
            EXPECT_LE(r.confidence, 100);
            EXPECT_LE(r.choices.count, 4);
            for (const auto& w : r.choices.words)
                EXPECT_LE(w.size(), 2u);
            const PassResult again = tolerantPass(f, d, con, whole, 4);
            EXPECT_EQ(again.choices.words, clean.choices.words);
            EXPECT_EQ(again.choices.scores, clean.choices.scores);
        }
    }
}

// A member removed between passes is not heard in the next pass, and heard
// again once added back, with the class walk cached or not and the class
// searched flat or as a shared network.
TEST_F(LinearChainRecognitionTest, AMemberRemovedBetweenPassesIsNotHeard)
{
    const std::vector<SweepCase> cases = {
        {"flat", {}, true},
        {"cached class walk", {{kBrevitParamTransitionCache, 1}, {kBrevitParamSuccessorPronPool, 256}}, true},
        {"shared network",
         {{kBrevitParamRequestClass, 1}, {kBrevitParamPronRunMaxLevel, 8}, {kBrevitParamPronRunMaxWords, 8}},
         true},
        {"N-best", {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 3}}, true},
    };
    // Five members, and a class of one member that the removal empties.
    const std::vector<std::vector<std::vector<uint16_t>>> memberSets = {{{0, 1}, {0, 2}, {1}, {2, 0}, {2, 1, 0}},
                                                                        {{2, 1}}};
    for (const SweepCase& row : cases) {
        for (const auto& members : memberSets) {
            for (size_t gone = 0; gone < members.size(); ++gone) {
                SCOPED_TRACE(row.name + ", " + std::to_string(members.size()) + " members, member " +
                             std::to_string(gone));
                LinearChainFixture f(threeWords(), 2, endPointing(row.words), true);
                ASSERT_NE(f.model(), nullptr);
                std::memcpy(&f.params().words[kBrevitParamSelfLoopClassName], "names", 6);
                ConstraintManager* constraints = ConstraintManager_Create(4);
                ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
                ASSERT_NE(classes, nullptr);
                Constraint* con = namesBetweenSilences(classes, members);
                ASSERT_NE(con, nullptr);
                LinChDecoder* decoder = f.decoder(10);
                ASSERT_NE(decoder, nullptr);
                Decoder* d = &decoder->base;
                const auto silence = static_cast<int32_t>(decoder->silenceState);
                std::vector<uint16_t> states;
                std::vector<uint32_t> expected;
                for (uint16_t w : members[gone]) {
                    const std::vector<uint16_t> s = stateSequence(f, w);
                    states.insert(states.end(), s.begin(), s.end());
                    expected.push_back(Voc_PronIdToVocId(f.voc(), w));
                }
                const std::vector<uint8_t> spoken = utterance(f, states, 4, silence);
                const PassResult before = tolerantPass(f, d, con, spoken, 4);
                ASSERT_GE(before.choices.count, 1);
                EXPECT_EQ(before.choices.words[0], expected);
                const std::vector<uint16_t>& m = members[gone];
                const auto length = static_cast<int32_t>(m.size());
                ASSERT_EQ(ClassManager_RemoveClassMember(classes, "names", m.data(), length), 1);
                const PassResult without = tolerantPass(f, d, con, spoken, 4);
                for (const auto& w : without.choices.words)
                    EXPECT_NE(w, expected) << "a removed member was heard";
                ASSERT_EQ(ClassManager_AddClassMember(classes, "names", m.data(), length, 0, 0), 1);
                const PassResult after = tolerantPass(f, d, con, spoken, 4);
                ASSERT_GE(after.choices.count, 1);
                EXPECT_EQ(after.choices.words[0], expected);
                // Every choice of every pass is a member the class held then.
                std::set<std::vector<uint32_t>> held;
                for (const auto& member : members) {
                    std::vector<uint32_t> ids;
                    for (uint16_t w : member)
                        ids.push_back(Voc_PronIdToVocId(f.voc(), w));
                    held.insert(ids);
                }
                for (const PassResult* pass : {&before, &without, &after})
                    for (const auto& w : pass->choices.words)
                        EXPECT_TRUE(held.count(w) == 1 && (pass != &without || w != expected))
                            << "a choice the class does not hold";
                f.release(decoder);
                Decoder_Delete(d, 0);
                ClassPairConstraint_Delete(con, 0);
                ConstraintManager_Delete(constraints);
                ClassManager_Delete(classes);
            }
        }
    }
}

// Over small random classes, each member spoken: the list holds no choice
// twice, only members of the class, best first, with its first choice the
// member said and a confidence in range; with N-best records, and with the
// close calls' alternatives over the shared network (whose generated
// classes are where members' paths meet).
TEST_F(LinearChainRecognitionTest, ListsOfRandomClassesHoldEachMemberOnceInOrder)
{
    const std::vector<SweepCase> cases = {
        {"N-best of 5", {{kBrevitParamCollectChoicesNoTimes, 1}, {kBrevitParamNBestRecords, 5}}, true},
        {"close calls, shared network",
         {{kBrevitParamCloseCalls, 1},
          {kBrevitParamCloseCallRecords, 64},
          {kBrevitParamCloseCallMaxKey, 16000},
          {kBrevitParamRequestClass, 1},
          {kBrevitParamPronRunMaxLevel, 8},
          {kBrevitParamPronRunMaxWords, 8}},
         true},
    };
    for (const SweepCase& row : cases) {
        std::mt19937 random(7);
        int32_t longest = 0;
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<std::vector<uint16_t>> members = randomMembers(random);
            LinearChainFixture f(threeWords(), 2, endPointing(row.words), true);
            ASSERT_NE(f.model(), nullptr);
            std::memcpy(&f.params().words[kBrevitParamSelfLoopClassName], "names", 6);
            ConstraintManager* constraints = ConstraintManager_Create(4);
            ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
            ASSERT_NE(classes, nullptr);
            Constraint* con = namesBetweenSilences(classes, members);
            ASSERT_NE(con, nullptr);
            std::set<std::vector<uint32_t>> held;
            for (const auto& member : members) {
                std::vector<uint32_t> ids;
                for (uint16_t w : member)
                    ids.push_back(Voc_PronIdToVocId(f.voc(), w));
                held.insert(ids);
            }
            LinChDecoder* decoder = f.decoder(10);
            ASSERT_NE(decoder, nullptr);
            Decoder* d = &decoder->base;
            const auto silence = static_cast<int32_t>(decoder->silenceState);
            for (size_t said = 0; said < members.size(); ++said) {
                SCOPED_TRACE(row.name + ", trial " + std::to_string(trial) + ", member " + std::to_string(said));
                std::vector<uint16_t> states;
                std::vector<uint32_t> expected;
                for (uint16_t w : members[said]) {
                    const std::vector<uint16_t> s = stateSequence(f, w);
                    states.insert(states.end(), s.begin(), s.end());
                    expected.push_back(Voc_PronIdToVocId(f.voc(), w));
                }
                const PassResult r = tolerantPass(f, d, con, utterance(f, states, 4, silence), 6);
                ASSERT_GE(r.choices.count, 1);
                EXPECT_LE(r.choices.count, 6);
                longest = std::max(longest, r.choices.count);
                EXPECT_EQ(r.choices.words[0], expected);
                EXPECT_GE(r.confidence, 0);
                EXPECT_LE(r.confidence, 100);
                EXPECT_TRUE(std::is_sorted(r.choices.scores.begin(), r.choices.scores.end()));
                const std::set<std::vector<uint32_t>> distinct(r.choices.words.begin(), r.choices.words.end());
                EXPECT_EQ(distinct.size(), r.choices.words.size()) << "a choice listed twice";
                for (const auto& w : r.choices.words)
                    EXPECT_EQ(held.count(w), 1u) << "a choice the class does not hold";
            }
            f.release(decoder);
            Decoder_Delete(d, 0);
            ClassPairConstraint_Delete(con, 0);
            ConstraintManager_Delete(constraints);
            ClassManager_Delete(classes);
        }
        EXPECT_GT(longest, 2) << row.name << ": no list of alternatives to check";
    }
}
