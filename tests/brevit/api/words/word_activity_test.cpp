/*
 * Checks the entry points that make words active, remove them again and answer questions about
 * them, on an engine whose four decoders are scripted to accept or refuse. Each test starts with
 * engine(), which builds a fresh engine and resets the scripted decoders, so refusals have to be
 * set after it. The call's results are then compared with the vocabulary itself through id(),
 * active() and the words() snapshot, and in places with the calls the decoders logged. Tests of a
 * failure also look at the output values, which start at -1 or another wrong value so that an
 * unwritten one shows up.
 */
#include "tests/brevit/api/words/word_engine_fixture.h"

#include "core/brevit/api/brevit_word_activity.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint_manager.h"

#include <set>

namespace {

using word_engine::units;

// Outcome of one activation call; ids holds just the entries the call reported, so it is empty
// after a failure.
struct Activated {
    EBrevit result;
    std::vector<VocId> ids;
};

class WordActivityTest : public WordEngineTest {
protected:
    // The capacity both sizes the buffer and is passed to the engine, so it must not be negative.
    // The two entry points share a signature, which lets the name flag choose between them.
    Activated phrase(const std::u16string& text, int32_t capacity = 8, bool name = false)
    {
        // The filler makes a slot that was counted but never written stand out from a real id.
        std::vector<VocId> ids(static_cast<size_t>(capacity), 0xEEEEEEEEu);
        int32_t count = -1;
        const EBrevit r = (name ? Brevit_MakeNameActiveU : Brevit_MakePhraseActiveU)(m_engine, units(text), capacity,
                                                                                  ids.data(), &count);
        // With count starting at -1, a failing call that leaves it alone is caught here as well.
        EXPECT_TRUE(r == EBrevit_OK || count == 0) << "a failure reports no words";
        ids.resize(static_cast<size_t>(std::max(count, 0)));
        return {r, ids};
    }
    Activated name(const std::u16string& text) { return phrase(text, 8, true); }

    // Makes the ids, in their order, one member of the class. A failure is recorded without
    // stopping the test, and the return value then stays -1 unless the call wrote it.
    int32_t member(const char* className, const std::vector<VocId>& ids)
    {
        int32_t memberId = -1;
        EXPECT_EQ(Brevit_AddClassMemberFromIds(m_engine, className, static_cast<int32_t>(ids.size()), ids.data(), 0,
                                               0, &memberId),
                  EBrevit_OK);
        return memberId;
    }
};

// "call" and "cab" are already active in the model set, so the decoders hear only of "base" and
// "dab", at positions 1 and 3 of the result.
TEST_F(WordActivityTest, APhraseBecomesWordsThatEveryDecoderKnows)
{
    engine();
    const Activated a = phrase(u"call base cab dab");
    ASSERT_EQ(a.result, EBrevit_OK);
    ASSERT_EQ(a.ids.size(), 4u);
    EXPECT_EQ(a.ids[0], id(u"call"));
    EXPECT_EQ(a.ids[1], id(u"base"));
    EXPECT_EQ(a.ids[2], id(u"cab"));
    EXPECT_EQ(a.ids[3], id(u"dab"));
    for (VocId w : a.ids)
        EXPECT_TRUE(active(w));
    // The two new words, told to every decoder in order.
    for (int d = 0; d < kScripted; ++d)
        EXPECT_EQ(decoder(d).log, (std::vector<std::string>{"MakeWordActive " + std::to_string(int32_t(a.ids[1])),
                                                            "MakeWordActive " + std::to_string(int32_t(a.ids[3]))}))
            << "decoder " << d;
}

// A refusal at any decoder for any new word leaves the vocabulary as it was;
// the words that existed stay active.
TEST_F(WordActivityTest, ARefusalAtEachDecoderAndWordTakesBackEveryWordOfTheCall)
{
    for (int d = 0; d < kScripted; ++d) {
        for (int32_t word = 0; word < 2; ++word) {
            // The engine is rebuilt for each of the 4 x 2 combinations, so the decoders' call
            // counts start again at zero and no word is left from the round before.
            engine();
            const Words before = words();
            // The value is the zero-based number of the activation call to refuse: 0 hits "base"
            // and 1 hits "dab", as the two known words cause no call.
            decoder(d).refuseWordActiveCall = word;
            const Activated a = phrase(u"call base cab dab");
            EXPECT_EQ(a.result, EBrevit_AdditionRefused) << "decoder " << d << " word " << word;
            EXPECT_TRUE(a.ids.empty());
            EXPECT_EQ(words(), before) << "decoder " << d << " word " << word;
            // The lookup goes to the word list, so this shows the word is gone and not merely
            // inactive.
            EXPECT_EQ(id(u"base"), kVocNoId);
            EXPECT_EQ(id(u"dab"), kVocNoId);
            EXPECT_TRUE(active(id(u"call")));
            EXPECT_TRUE(active(id(u"cab")));
            // The same call goes through once the decoders accept.
            decoder(d).refuseWordActiveCall = -1;
            EXPECT_EQ(phrase(u"call base cab dab").result, EBrevit_OK);
        }
    }
}

TEST_F(WordActivityTest, ARollbackADecoderRefusesGivesOne)
{
    engine();
    // "dab" is refused by decoder 0; taking "base" back out of it is refused too.
    decoder(0).refuseWordActiveCall = 1;
    // Decoder 0 was never given "dab", so the first word it is asked to drop is "base". Failing
    // there turns the result from AdditionRefused into EngineError, which tells the caller that
    // the undo itself did not succeed.
    decoder(0).refuseWordInactiveCall = 0;
    EXPECT_EQ(phrase(u"call base cab dab").result, EBrevit_EngineError);
}

TEST_F(WordActivityTest, AWordRefusedByADecoderIsTakenOutOfTheOnesBefore)
{
    engine();
    // "zed" is in the model set's list but inactive, so this covers activation alone, with no word
    // added.
    const VocId zed = id(u"zed");
    ASSERT_FALSE(active(zed));
    decoder(2).refuseWordActiveCall = 0;
    EXPECT_EQ(BrevitPriv_ActivateWordIfInactive(m_engine, zed), EBrevit_AdditionRefused);
    EXPECT_FALSE(active(zed));
    const std::string w = std::to_string(int32_t(zed));
    // Decoders are asked in order 0 to 3. The two that accepted before decoder 2 refused are told
    // to drop the word; the refusing one gets no such call and decoder 3 is never asked.
    for (int d = 0; d < 2; ++d)
        EXPECT_EQ(decoder(d).log, (std::vector<std::string>{"MakeWordActive " + w, "MakeWordInactive " + w}));
    EXPECT_EQ(decoder(2).log, (std::vector<std::string>{"MakeWordActive " + w}));
    EXPECT_TRUE(decoder(3).log.empty());
    // The refusal covers only call number 0, so this second attempt passes without resetting the
    // script.
    EXPECT_EQ(BrevitPriv_ActivateWordIfInactive(m_engine, zed), EBrevit_OK);
    EXPECT_TRUE(active(zed));
    EXPECT_EQ(BrevitPriv_ActivateWordIfInactive(m_engine, kVocNoId), EBrevit_BadArgument);
}

// Words no class member or constraint refers to go; the test keeps its own
// account of which words it referred to.
TEST_F(WordActivityTest, UnreferencedWordsAreExactlyTheOnesNothingRefersTo)
{
    engine();
    std::set<VocId> referenced, unreferenced;
    int32_t classId = 0;
    ASSERT_EQ(Brevit_AddClass(m_engine, "names", 10, 10, 0, 0, 0, &classId), EBrevit_OK);
    const std::vector<std::u16string> texts = {u"Anna Bell", u"base", u"Bell"};
    for (size_t k = 0; k < texts.size(); ++k) {
        const Activated a = name(texts[k]);
        ASSERT_EQ(a.result, EBrevit_OK) << k;
        // Only the first name joins the class; "base" and "Bell" are activated but not attached to
        // anything.
        if (k == 0)
            member("names", a.ids);
        for (VocId w : a.ids)
            (k == 0 ? referenced : unreferenced).insert(w);
    }
    const Activated inPhrase = phrase(u"cab dab");
    ASSERT_EQ(inPhrase.result, EBrevit_OK);
    int32_t constraint = -1;
    // The constraint gets one id, the second of the phrase, so it refers to "dab" alone. "cab"
    // enters neither set because it belongs to the model set and must survive regardless.
    ASSERT_EQ(Brevit_CreatePhraseConstraint(m_engine, 1, &inPhrase.ids[1], &constraint), EBrevit_OK);
    referenced.insert(inPhrase.ids[1]);
    // One id can be in both sets, for instance if "Bell" alone yields the word already used in the
    // class. A single reference is enough to keep it, so referenced wins.
    for (VocId w : referenced)
        unreferenced.erase(w);
    ASSERT_FALSE(unreferenced.empty());

    int32_t removed = -1;
    ASSERT_EQ(Brevit_RemoveUnreferencedWordIds(m_engine, 1, &removed), EBrevit_OK);
    // Sets hold each id once, so a word activated by several calls is expected to count as one
    // removal.
    EXPECT_EQ(removed, static_cast<int32_t>(unreferenced.size()));
    for (VocId w : referenced)
        EXPECT_TRUE(active(w)) << std::hex << w;
    for (VocId w : unreferenced)
        EXPECT_EQ(Voc_IsWordIdInUse(voc(), w), 0) << std::hex << w;
    EXPECT_TRUE(active(id(u"call")));
    EXPECT_TRUE(active(id(u"cab")));
    // A second pass finds nothing more, so the first one was complete.
    ASSERT_EQ(Brevit_RemoveUnreferencedWordIds(m_engine, 1, &removed), EBrevit_OK);
    EXPECT_EQ(removed, 0);
}

// All four words are unreferenced; what separates them is the entry point that made them. Only the
// two from the name call may go.
TEST_F(WordActivityTest, RemovingUnreferencedNamesKeepsEveryOtherWord)
{
    engine();
    const Activated names = name(u"Anna Bell");
    const Activated others = phrase(u"base dab");
    ASSERT_EQ(names.result, EBrevit_OK);
    ASSERT_EQ(others.result, EBrevit_OK);
    int32_t removed = -1;
    ASSERT_EQ(Brevit_RemoveUnreferencedNames(m_engine, 1, &removed), EBrevit_OK);
    EXPECT_EQ(removed, 2);
    for (VocId w : names.ids)
        EXPECT_EQ(Voc_IsWordIdInUse(voc(), w), 0);
    for (VocId w : others.ids)
        EXPECT_TRUE(active(w));
    // The count is optional here, unlike in Brevit_RemoveWordId, which rejects a null pointer.
    EXPECT_EQ(Brevit_RemoveUnreferencedNames(m_engine, 1, nullptr), EBrevit_OK);
}

TEST_F(WordActivityTest, ADecoderRefusingToLetGoRemovesNothing)
{
    engine();
    ASSERT_EQ(phrase(u"base dab").result, EBrevit_OK);
    const Words before = words();
    decoder(1).refuseWordInactiveCall = 0;
    int32_t removed = -1;
    EXPECT_EQ(Brevit_RemoveUnreferencedWordIds(m_engine, 1, &removed), EBrevit_EngineError);
    EXPECT_EQ(removed, 0);
    // The snapshot includes active ids and the active count, so both words must still be active
    // under the same ids, not just present in the list.
    EXPECT_EQ(words(), before);
}

TEST_F(WordActivityTest, RemovingOneWord)
{
    engine();
    const Activated a = phrase(u"base");
    ASSERT_EQ(a.result, EBrevit_OK);
    int32_t removed = -1;
    // A word of the model set's list is not the engine's to remove.
    EXPECT_EQ(Brevit_RemoveWordId(m_engine, id(u"call"), &removed), EBrevit_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(active(id(u"call")));
    // Ids that do not stand for a removable word are refused as arguments, in contrast to the
    // model set word above.
    for (VocId bad : {kVocNoId, kVocSilence, VocId{0xC0FFFFF0u}}) {
        EXPECT_EQ(Brevit_RemoveWordId(m_engine, bad, &removed), EBrevit_BadArgument);
        EXPECT_EQ(removed, 0);
    }
    EXPECT_EQ(Brevit_RemoveWordId(m_engine, a.ids[0], nullptr), EBrevit_BadArgument);
    // A decoder that keeps the word keeps it in the vocabulary too.
    decoder(0).refuseWordInactiveCall = 0;
    // The result is OK even though the decoder refused, so a caller has to read the count to learn
    // whether the word went.
    EXPECT_EQ(Brevit_RemoveWordId(m_engine, a.ids[0], &removed), EBrevit_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(Voc_IsWordIdInUse(voc(), a.ids[0]), 1);
    // The scripted refusal was used up by the previous call, so the same request now succeeds.
    EXPECT_EQ(Brevit_RemoveWordId(m_engine, a.ids[0], &removed), EBrevit_OK);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(Voc_IsWordIdInUse(voc(), a.ids[0]), 0);
}

TEST_F(WordActivityTest, InactiveRunTimeWordsAreRemovedAndCounted)
{
    engine();
    // A word added but refused by a decoder stays in the word list, inactive.
    decoder(0).refuseWordActiveCall = 0;
    VocId word = 0;
    // Unlike the phrase call, this one does not take the new word back when a decoder refuses. The
    // returned id is still kVocNoId, so the word can be found only by lookup.
    EXPECT_EQ(Brevit_MakeSpokenWordActiveU(m_engine, units(u"base"), nullptr, &word), EBrevit_AdditionRefused);
    EXPECT_EQ(word, kVocNoId);
    ASSERT_NE(id(u"base"), kVocNoId);
    ASSERT_EQ(phrase(u"dab").result, EBrevit_OK);
    int32_t removed = -1;
    ASSERT_EQ(Brevit_RemoveInactiveWordIds(m_engine, &removed), EBrevit_OK);
    // Only "base" counts: "dab" is active, and the inactive "river" and "zed" come from the model
    // set, not from run time.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(id(u"base"), kVocNoId);
    EXPECT_TRUE(active(id(u"dab")));
}

TEST_F(WordActivityTest, QueriesOfWords)
{
    engine();
    const VocId call = id(u"call");
    // The same word can be named by its active id with the top bit set. This works only while the
    // word is active, as Voc_GetActiveId otherwise gives 65535.
    const VocId activeCall = 0x80000000u | static_cast<uint32_t>(Voc_GetActiveId(voc(), call));
    VocId canonical = 0;
    EXPECT_EQ(Brevit_GetCanonicalID(m_engine, activeCall, &canonical), EBrevit_OK);
    EXPECT_EQ(canonical, call);
    EXPECT_EQ(Brevit_GetCanonicalID(m_engine, 0xC0FFFFF0u, &canonical), EBrevit_BadArgument);
    EXPECT_EQ(canonical, kVocNoId);
    EXPECT_EQ(Brevit_GetCanonicalID(m_engine, call, nullptr), EBrevit_BadArgument);

    int32_t isActive = -1;
    // A listed but inactive word is a valid question with the answer 0; an id that names no word
    // is an error, and also resets the answer to 0.
    EXPECT_EQ(Brevit_IsWordIdActive(m_engine, id(u"river"), &isActive), EBrevit_OK);
    EXPECT_EQ(isActive, 0);
    EXPECT_EQ(Brevit_IsWordIdActive(m_engine, activeCall, &isActive), EBrevit_OK);
    EXPECT_EQ(isActive, 1);
    EXPECT_EQ(Brevit_IsWordIdActive(m_engine, 0xC0FFFFF0u, &isActive), EBrevit_BadArgument);
    EXPECT_EQ(isActive, 0);

    VocId ids[4];
    int32_t found = -1;
    EXPECT_EQ(Brevit_GetLeastRecentlyUsedIds(m_engine, 0, 0, ids, &found), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetLeastRecentlyUsedIds(m_engine, 0, 4, nullptr, &found), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetLeastRecentlyUsedIds(m_engine, 0, 4, ids, &found), EBrevit_OK);
    EXPECT_GE(found, 0);
}

TEST_F(WordActivityTest, SpokenPhrases)
{
    engine();
    VocId ids[4];
    int32_t count = -1;
    // Without a spoken text it is a phrase.
    EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, units(u"base dab"), units(u""), 4, ids, &count), EBrevit_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], id(u"base"));
    // Only the first capacity pieces become words: the unknown pair past the
    // room is not made a word the caller never hears of.
    EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, units(u"New York base"), units(u"new york bays"), 1, ids,
                                             &count),
              EBrevit_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], id(u"New York", u"new york"));
    EXPECT_EQ(id(u"base", u"bays"), kVocNoId);
    // New York is known with its spoken form; the unknown pair becomes a word
    // of its own.
    EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, units(u"New York base"), units(u"new york bays"), 2, ids,
                                             &count),
              EBrevit_OK);
    EXPECT_EQ(count, 2);
    const VocId bays = id(u"base", u"bays");
    EXPECT_EQ(ids[1], bays);
    // Needed beside the comparison above, which would also hold if both ids were kVocNoId.
    ASSERT_NE(bays, kVocNoId);
    EXPECT_TRUE(active(bays));
    for (const auto& [written, result] : std::vector<std::pair<const uint16_t*, EBrevit>>{
             {nullptr, EBrevit_BadArgument}}) {
        EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, written, units(u"x"), 4, ids, &count), result);
    }
    EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, units(u"x"), units(u"x"), 4, ids, nullptr),
              EBrevit_BadArgument);
}

TEST_F(WordActivityTest, ASpokenPhraseRefusedTakesBackItsNewWords)
{
    engine();
    const Words before = words();
    // "New York" is already active, so the first call decoder 3 sees is for "base" / "bays". By
    // then decoders 0 to 2 have accepted it and must give it up again.
    decoder(3).refuseWordActiveCall = 0;
    VocId ids[4];
    int32_t count = -1;
    EXPECT_EQ(Brevit_MakeSpokenPhraseActiveU(m_engine, units(u"New York base"), units(u"new york bays"), 4, ids,
                                             &count),
              EBrevit_AdditionRefused);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(words(), before);
}

TEST_F(WordActivityTest, TokenizingIntoVariants)
{
    engine();
    VocId ids[8];
    int32_t variants = -1;
    // The number before ids is the room in it. A room of 1 is rejected outright, since the list
    // also needs a slot for its end mark.
    EXPECT_EQ(Brevit_TokenizeCreateVariants(m_engine, units(u"call base"), 1, 1, ids, &variants),
              EBrevit_BadArgument);
    EXPECT_EQ(Brevit_TokenizeCreateVariants(m_engine, units(u""), 1, 4, ids, &variants), EBrevit_BadArgument);
    // Three pieces do not fit a room of 2 and fail, whereas the two pieces of "call base" pass
    // with that room further down, losing the last id to the end mark.
    EXPECT_EQ(Brevit_TokenizeCreateVariants(m_engine, units(u"call river cab"), 1, 2, ids, &variants),
              EBrevit_BufferTooSmall);
    EXPECT_EQ(variants, 0);
    // The unknown piece becomes a word; one tokenisation, ended by -1.
    ASSERT_EQ(Brevit_TokenizeCreateVariants(m_engine, units(u"call base"), 1, 8, ids, &variants), EBrevit_OK);
    EXPECT_EQ(variants, 1);
    EXPECT_EQ(ids[0], id(u"call"));
    EXPECT_EQ(ids[1], id(u"base"));
    EXPECT_EQ(ids[2], kVocNoId);
    EXPECT_TRUE(active(id(u"base")));
    // Ids beyond the room: the last slot holds the end.
    ASSERT_EQ(Brevit_TokenizeCreateVariants(m_engine, units(u"call base"), 1, 2, ids, &variants), EBrevit_OK);
    EXPECT_EQ(ids[0], id(u"call"));
    EXPECT_EQ(ids[1], kVocNoId);
}

TEST_F(WordActivityTest, ExternalPronunciationsNeedTheVocabularysLanguageAndTable)
{
    engine();
    VocId word = 0;
    EXPECT_EQ(Brevit_AddExternalPronunciation(m_engine, id(u"call"), "k ao l", "dede", "x"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_AddExternalPronunciation(m_engine, kVocNoId, "k ao l", "enus", "x"), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AddExternalPronunciation(m_engine, 0xC0FFFFF0u, "k", "enus", "x"), EBrevit_BadArgument);
    // "call" already exists and gives BadArgument, while the same request for "base" below gives
    // WrongState, so an existing word is reported before the lacking table.
    EXPECT_EQ(Brevit_AddWordAndExternalPronunciationU(m_engine, units(u"call"), "k", "enus", "x", &word),
              EBrevit_BadArgument);
    // A language other than the vocabulary's is a WrongState, and the word id is reset to kVocNoId
    // rather than left at 0.
    EXPECT_EQ(Brevit_AddWordAndExternalPronunciationU(m_engine, units(u"base"), "k", "dede", "x", &word),
              EBrevit_WrongState);
    EXPECT_EQ(word, kVocNoId);
    // This model set has no text-to-pronunciation table.
    EXPECT_EQ(Brevit_AddWordAndExternalPronunciationU(m_engine, units(u"base"), "k", "enus", "x", &word),
              EBrevit_WrongState);
    int32_t supported = -1;
    EXPECT_EQ(Brevit_SupportsExternalPhonemes(m_engine, &supported), EBrevit_OK);
    EXPECT_EQ(supported, 0);
}

} // namespace
