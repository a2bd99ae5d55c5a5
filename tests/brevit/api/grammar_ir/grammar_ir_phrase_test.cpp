// Phrase classes through the engine's entry points over the real phrase
// index and class manager: class kinds, the companion class, phrases added
// and asked for, matches from text and from word ids, and the checks that
// come before any of them.
#include "core/brevit/lexicon/ir.h"
#include "core/brevit/search/class_manager.h"
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Creates, fills and queries phrase classes and checks both places where such a class lives. The
// class manager holds a word class whose members are single words, and the phrase index holds the
// phrases with their ids; creating a class must make both or neither. The helpers look at one side
// at a time, or take a checksum of one component so that a test can show a call left it unchanged.
// Access to those components goes through inEngine, while the entry points are called directly.
// Matching a text is not a pure read, since it can add words to the vocabulary.
class PhraseClassTest : public GrammarIRTest {
protected:
    // Equal values before and after a call show that it left the phrases alone.
    static uint32_t indexCRC(BrevitEngine* e)
    {
        uint32_t crc = 0;
        inEngine(e, [&](BrevitEngine* en) { crc = IR_ComputeCRC(en->phraseIndex); });
        return crc;
    }
    // Covers the class manager, so a change to a word class shows here and not in indexCRC.
    static uint32_t classCRC(BrevitEngine* e)
    {
        uint32_t crc = 0;
        inEngine(e, [&](BrevitEngine* en) { crc = ClassManager_ComputeCRC(en->classManager, 0); });
        return crc;
    }
    // Used to show that asking for a phrase or matching it brought no new words into the
    // vocabulary.
    static uint32_t vocabularyCRC(BrevitEngine* e)
    {
        uint32_t crc = 0;
        inEngine(e, [&](BrevitEngine* en) { crc = Voc_ComputeCRC(en->vocabulary); });
        return crc;
    }
    // Asks the class manager itself, where a negative id means there is no such class. The result
    // can differ from that of phraseClass, and several tests rely on telling the two apart.
    static bool wordClass(BrevitEngine* e, const char* name)
    {
        bool exists = false;
        inEngine(e, [&](BrevitEngine* en) { exists = ClassManager_FindClass(en->classManager, name) >= 0; });
        return exists;
    }
    // Makes the word class without a phrase class in the index, a state Brevit_CreateIRClass does
    // not leave behind in these tests.
    static void plainClass(BrevitEngine* e, const char* name, int32_t phraseIds = 0)
    {
        inEngine(e, [&](BrevitEngine* en) {
            ASSERT_EQ(ClassManager_AddClass(en->classManager, name, 0, 0, 0, phraseIds, 0, 0), 1);
        });
    }
    // Asks through the entry point, which answers OK with 0 for a name the index lacks, so absence
    // is not an error here.
    static bool phraseClass(BrevitEngine* e, const char* name)
    {
        int32_t exists = 0;
        EXPECT_EQ(Brevit_IRClassExists(e, name, &exists), EBrevit_OK);
        return exists != 0;
    }
    // Returns -1 when the class does not exist, which keeps that case apart from an empty class.
    static int32_t members(BrevitEngine* e, const char* name)
    {
        int32_t count = -1;
        inEngine(e, [&](BrevitEngine* en) {
            const int32_t id = ClassManager_FindClass(en->classManager, name);
            if (id >= 0)
                ClassManager_GetNumMembers(en->classManager, static_cast<uint32_t>(id), &count);
        });
        return count;
    }
    struct Matches {
        EBrevit result;
        std::vector<int32_t> ids, scores;
    };
    // Entries and count start with negative marks, so leftovers cannot pass for results. The count
    // is raised to at least 0 before the cast, because -1 as a size_t would ask for an enormous
    // vector.
    static Matches fromText(BrevitEngine* e, const char* name, const std::u16string& text, int32_t max = 5)
    {
        Matches m;
        m.ids.assign(static_cast<size_t>(max), -7);
        m.scores.assign(static_cast<size_t>(max), -7);
        int32_t count = -1;
        m.result = Brevit_GetIRMatchesFromText(e, name, u(text), max, m.ids.data(), m.scores.data(), &count);
        m.ids.resize(static_cast<size_t>(std::max(count, 0)));
        m.scores.resize(static_cast<size_t>(std::max(count, 0)));
        return m;
    }
};

TEST_F(PhraseClassTest, ClassTypesMakePhraseClassesOfTwoKinds)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->phraseIndex, nullptr);
    struct Row {
        const char* name;
        int32_t type;
        EBrevit expected;
        int32_t created;
        int32_t mode;   // of the index's class; 0: none
    };
    // Types 1 to 3 give an index class of mode 1 and type 4 gives mode 7. The types on either
    // side, 0 and 5, are refused, and so is an empty name with a valid type.
    const std::vector<Row> rows = {
        {"t1", 1, EBrevit_OK, 1, 1},          {"t2", 2, EBrevit_OK, 1, 1},
        {"t3", 3, EBrevit_OK, 1, 1},          {"t4", 4, EBrevit_OK, 1, 7},
        {"t5", 5, EBrevit_BadArgument, 0, 0}, {"t0", 0, EBrevit_BadArgument, 0, 0},
        {"", 1, EBrevit_BadArgument, 0, 0},
    };
    for (const Row& row : rows) {
        // Starts at -1, so a refused call is seen to write 0 itself.
        int32_t created = -1;
        EXPECT_EQ(Brevit_CreateIRClass(e, row.name, row.type, &created), row.expected) << row.name;
        EXPECT_EQ(created, row.created) << row.name;
        if (row.mode == 0)
            continue;
        EXPECT_TRUE(wordClass(e, row.name)) << row.name;
        EXPECT_TRUE(phraseClass(e, row.name)) << row.name;
        // The mode is not visible through the entry points, so it is read from the index's own
        // class.
        inEngine(e, [&](BrevitEngine* en) {
            const int32_t slot = IR_FindClass(en->phraseIndex, row.name);
            ASSERT_GE(slot, 0);
            EXPECT_EQ(IR_GetClass(en->phraseIndex, slot)->mode, row.mode) << row.name;
        });
    }
    int32_t created = -1;
    // "t1" exists and its type is valid, so the missing output pointer is what is refused.
    EXPECT_EQ(Brevit_CreateIRClass(e, "t1", 1, nullptr), EBrevit_BadArgument);

    // Without an index every phrase-class entry point answers 7, even for a
    // class type that is not one.
    inEngine(e, [](BrevitEngine* en) { BrevitPriv_DeletePhraseIndex(en); });
    int32_t flag = -1;
    int32_t ids[2] = {};
    int32_t scores[2] = {};
    const VocId call = idOf(e, u"call");
    // Type 5 gave a bad argument while there was an index. Now the state is reported instead, so
    // the index is checked before the type.
    EXPECT_EQ(Brevit_CreateIRClass(e, "t9", 5, &created), EBrevit_WrongState);
    EXPECT_EQ(Brevit_AddIRPhraseU(e, "t1", u(u"call"), 3, &flag), EBrevit_WrongState);
    EXPECT_EQ(Brevit_AddIRPhraseUWithIds(e, "t1", u(u"call"), 1, &call, 3, &flag), EBrevit_WrongState);
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "t1", u(u"call"), &flag), EBrevit_WrongState);
    EXPECT_EQ(Brevit_GetIRMatchesFromText(e, "t1", u(u"call"), 2, ids, scores, &flag), EBrevit_WrongState);
    EXPECT_EQ(Brevit_GetIRMatches(e, "t1", 0, &call, 0, 0, 2, ids, scores, &flag), EBrevit_WrongState);
    // The exception among these calls: without an index no phrase class can exist, and that is a
    // valid answer of 0.
    EXPECT_EQ(Brevit_IRClassExists(e, "t1", &flag), EBrevit_OK);
    EXPECT_EQ(flag, 0);
    // Gives the engine an index again before the test ends.
    inEngine(e, [](BrevitEngine* en) { ASSERT_EQ(BrevitPriv_CreatePhraseIndex(en), 0); });
}

TEST_F(PhraseClassTest, AnExistingClassIsReportedCreatedAndLeftAlone)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    int32_t added = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 11, &added), EBrevit_OK);
    ASSERT_EQ(added, 1);
    // Taken once the class holds a phrase, so a repeated creation that emptied or replaced it
    // would change at least one of the two checksums.
    const uint32_t index = indexCRC(e);
    const uint32_t classes = classCRC(e);
    // Reset so that the 1 checked below must come from the second call.
    created = 0;
    // The type differs on purpose. Type 4 would make a class of mode 7, but the existing one keeps
    // its mode, and the caller is still told that it was created.
    EXPECT_EQ(Brevit_CreateIRClass(e, "songs", 4, &created), EBrevit_OK);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(indexCRC(e), index);
    EXPECT_EQ(classCRC(e), classes);

    // A word class without a phrase class of that name, and a phrase class
    // without its word class, are both refused.
    plainClass(e, "plain");
    created = -1;
    EXPECT_EQ(Brevit_CreateIRClass(e, "plain", 1, &created), EBrevit_BadArgument);
    EXPECT_EQ(created, 0);
    // Builds the opposite half through the index directly, which leaves the class manager without
    // the name.
    inEngine(e, [](BrevitEngine* en) { ASSERT_GE(IR_CreateClass(en->phraseIndex, "orphan", 1), 0); });
    EXPECT_EQ(Brevit_CreateIRClass(e, "orphan", 1, &created), EBrevit_BadArgument);
    // The refused call must not have supplied the missing word class on its way out.
    EXPECT_FALSE(wordClass(e, "orphan"));
}

TEST_F(PhraseClassTest, CompanionClassHoldsWholePhrasesByTheirIds)
{
    model_set::ModelSetSpec s = grammar_ir::spec();
    // This parameter is what makes class creation add the second class; the fixture's model set
    // leaves it out.
    s.params.word(kBrevitParamIrShadowClass, 1);
    BrevitEngine* e = engine(s, "companion.dvk");
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 2, &created), EBrevit_OK);
    ASSERT_EQ(created, 1);
    EXPECT_TRUE(wordClass(e, "_SHADOWIR_songs"));
    inEngine(e, [](BrevitEngine* en) {
        const int32_t songs = ClassManager_FindClass(en->classManager, "songs");
        const int32_t companion = ClassManager_FindClass(en->classManager, "_SHADOWIR_songs");
        ASSERT_GE(songs, 0);
        ASSERT_GE(companion, 0);
        // The link is stored as a class id, so it is compared with the id found by name.
        EXPECT_EQ(ClassManager_GetPartnerClass(en->classManager, static_cast<uint32_t>(songs)),
                  static_cast<uint32_t>(companion));
    });
    int32_t added = 0;
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 41, &added), EBrevit_OK);
    EXPECT_EQ(added, 1);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"red river"), 42, &added), EBrevit_OK);
    // The main class counts words (blue, sky, red, river) and the companion counts whole phrases,
    // so the same two additions give 4 and 2.
    EXPECT_EQ(members(e, "songs"), 4);
    EXPECT_EQ(members(e, "_SHADOWIR_songs"), 2);
    inEngine(e, [](BrevitEngine* en) {
        const auto companion = static_cast<uint32_t>(ClassManager_FindClass(en->classManager, "_SHADOWIR_songs"));
        // Members stand in the order they were added and carry the phrase ids given by the caller.
        EXPECT_EQ(ClassManager_GetMemberPhraseId(en->classManager, companion, 0), 41);
        EXPECT_EQ(ClassManager_GetMemberPhraseId(en->classManager, companion, 1), 42);
    });

    // A long name makes a companion name cut to 255 bytes.
    const std::string longName(300, 'n');
    ASSERT_EQ(Brevit_CreateIRClass(e, longName.c_str(), 1, &created), EBrevit_OK);
    // The prefix takes 10 characters, so 245 of the 300 letters remain. The cut applies to the
    // companion's name; the class itself was created with the full name.
    EXPECT_TRUE(wordClass(e, ("_SHADOWIR_" + longName).substr(0, 255).c_str()));
}

// Left behind, the word class would name a removed phrase class for ever and
// the companion would block the name; the call takes both back.
TEST_F(PhraseClassTest, RefusedCompanionLeavesNoClassAndTheNameUsable)
{
    model_set::ModelSetSpec s = grammar_ir::spec();
    s.params.word(kBrevitParamIrShadowClass, 1);
    BrevitEngine* e = engine(s, "refused.dvk");
    ASSERT_NE(e, nullptr);
    // Occupies the companion's name in advance, so creation fails after part of its work and has
    // something to take back.
    plainClass(e, "_SHADOWIR_songs", 1);
    int32_t created = -1;
    EXPECT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_BadArgument);   // the name is taken
    EXPECT_EQ(created, 0);
    // Both halves must be gone. If one stayed, the second attempt below would be refused as an
    // incomplete class.
    EXPECT_FALSE(wordClass(e, "songs"));
    EXPECT_FALSE(phraseClass(e, "songs"));

    // With the blocking class removed, the very same creation call must succeed, which shows that
    // the name was not used up by the failure.
    inEngine(e, [](BrevitEngine* en) {
        ClassManager_DeleteClass(en->classManager,
                                 static_cast<uint32_t>(ClassManager_FindClass(en->classManager, "_SHADOWIR_songs")));
    });
    EXPECT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(wordClass(e, "songs"));
    EXPECT_TRUE(phraseClass(e, "songs"));
}

TEST_F(PhraseClassTest, PhrasesGoInAndAreAskedForByTheReservedId)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    int32_t flag = -1;
    // -1 cannot be used as a phrase id when adding. The look-up after it confirms that the refused
    // call stored nothing.
    EXPECT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), -1, &flag), EBrevit_BadArgument);
    EXPECT_EQ(flag, 0);
    // Asking is repeated before and after the addition, so the answer 1 below comes from the
    // stored phrase and not from the words merely being known.
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "songs", u(u"blue sky"), &flag), EBrevit_OK);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 5, &flag), EBrevit_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "songs", u(u"blue sky"), &flag), EBrevit_OK);
    EXPECT_EQ(flag, 1);
    // "sky" is in the class, but this combination was never added. Sharing a word is not enough;
    // the whole phrase has to be there.
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "songs", u(u"red sky"), &flag), EBrevit_OK);
    EXPECT_EQ(flag, 0);
    // A text without tokens adds nothing.
    EXPECT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"   "), 6, &flag), EBrevit_OK);
    EXPECT_EQ(flag, 0);

    const VocId ids[] = {idOf(e, u"red"), idOf(e, u"river")};
    // Here the caller supplies the word ids along with the text, in the order of the words.
    EXPECT_EQ(Brevit_AddIRPhraseUWithIds(e, "songs", u(u"red river"), 2, ids, 7, &flag), EBrevit_OK);
    EXPECT_EQ(flag, 1);
    // 0xFFFFFFFF marks the end of an id list, so it is refused as one of the counted ids.
    const VocId reserved[] = {ids[0], 0xFFFFFFFFu};
    EXPECT_EQ(Brevit_AddIRPhraseUWithIds(e, "songs", u(u"red x"), 2, reserved, 8, &flag), EBrevit_BadArgument);
    // An unknown class is treated differently by the two calls: with ids the answer is OK and
    // nothing added, with text alone it is a bad argument.
    EXPECT_EQ(Brevit_AddIRPhraseUWithIds(e, "nosuch", u(u"red river"), 2, ids, 7, &flag), EBrevit_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Brevit_AddIRPhraseU(e, "nosuch", u(u"red river"), 7, &flag), EBrevit_BadArgument);

    const Matches m = fromText(e, "songs", u"red river");
    ASSERT_EQ(m.result, EBrevit_OK);
    ASSERT_FALSE(m.ids.empty());
    // Finds the phrase that went in by ids through its text, with the full score, so both ways of
    // adding store the same words.
    EXPECT_EQ(m.ids[0], 7);
    EXPECT_EQ(m.scores[0], 1024);
}

// A phrase goes in with its characters folded to their plain widths
// (full-width letters, wide spaces); asking for it or
// matching it in the form it was written finds it, and adds no word of
// the unfolded form to the vocabulary.
TEST_F(PhraseClassTest, PhrasesAreAskedForAndMatchedAsWrittenWhenAdded)
{
    struct Row {
        const char* what;
        // The form the phrase is added in and the form it is later asked for in.
        std::u16string added, asked;
    };
    // A full-width letter lies 0xFEE0 above its plain form: U+FF42 folds to U+0062, "b". The rows
    // cover folding when adding, when asking, and on both sides, and the last one folds U+3000 to
    // an ordinary space.
    const std::vector<Row> rows = {
        {"full-width letters", u"\uFF42\uFF4C\uFF55\uFF45 \uFF53\uFF4B\uFF59", u"\uFF42\uFF4C\uFF55\uFF45 \uFF53\uFF4B\uFF59"},
        {"plain written, full-width asked", u"blue sky", u"\uFF42\uFF4C\uFF55\uFF45 \uFF53\uFF4B\uFF59"},
        {"full-width written, plain asked", u"\uFF52\uFF45\uFF44 \uFF52\uFF49\uFF56\uFF45\uFF52", u"red river"},
        {"ideographic space", u"blue\u3000sky", u"blue\u3000sky"},
    };
    for (const Row& row : rows) {
        // A new engine for each row keeps words and phrases of an earlier row from helping a later
        // one.
        BrevitEngine* e = engine();
        ASSERT_NE(e, nullptr);
        int32_t created = 0;
        ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK) << row.what;
        int32_t added = 0;
        ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(row.added), 9, &added), EBrevit_OK) << row.what;
        ASSERT_EQ(added, 1) << row.what;
        // Taken after the addition, which may bring in words. From here on the vocabulary must not
        // change, so an unfolded form entering as a word of its own would show.
        const uint32_t words = vocabularyCRC(e);
        int32_t held = -1;
        EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "songs", u(row.asked), &held), EBrevit_OK) << row.what;
        EXPECT_EQ(held, 1) << row.what;
        const Matches m = fromText(e, "songs", row.asked);
        ASSERT_EQ(m.result, EBrevit_OK) << row.what;
        ASSERT_EQ(m.ids.size(), 1u) << row.what;
        EXPECT_EQ(m.ids[0], 9) << row.what;
        EXPECT_EQ(m.scores[0], 1024) << row.what;
        EXPECT_EQ(vocabularyCRC(e), words) << row.what;
        // Ends this engine before the next row creates one under the same file name.
        destroy(e);
    }
}

TEST_F(PhraseClassTest, ATextOfManyTokensIsCutTwiceAndMatchedWhole)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "long", 1, &created), EBrevit_OK);
    // 130 words alternating between "blue" and "sky". With "red" added at the end the phrase has
    // 131, and its first 100 words are exactly those of the shorter text.
    std::u16string longText;
    for (int i = 0; i < 130; ++i)
        longText += i % 2 == 0 ? u"blue " : u"sky ";
    std::u16string shortText;
    for (int i = 0; i < 100; ++i)
        shortText += i % 2 == 0 ? u"blue " : u"sky ";
    int32_t added = 0;
    // The phrase ids, 100 and 130, recall the lengths of the two texts.
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "long", u(shortText), 100, &added), EBrevit_OK);
    ASSERT_EQ(added, 1);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "long", u(longText + u"red"), 130, &added), EBrevit_OK);
    ASSERT_EQ(added, 1);
    int32_t held = 0;
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "long", u(longText + u"red"), &held), EBrevit_OK);
    EXPECT_EQ(held, 1);
    // The long phrase without its last word is not in the class. A comparison that stopped early
    // would wrongly report it as held.
    EXPECT_EQ(Brevit_IsIRPhraseInClass(e, "long", u(longText), &held), EBrevit_OK);
    EXPECT_EQ(held, 0);
    // Only the words past the hundredth tell the two apart.
    const Matches m = fromText(e, "long", longText + u"red");
    ASSERT_EQ(m.result, EBrevit_OK);
    ASSERT_EQ(m.ids.size(), 2u);
    EXPECT_EQ(m.ids[0], 130);
    EXPECT_EQ(m.ids[1], 100);
    // Both phrases are found, but the one that matches to its end has to score higher.
    EXPECT_GT(m.scores[0], m.scores[1]);
}

TEST_F(PhraseClassTest, MatchingATextAddsTheWordsTheVocabularyLacks)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    int32_t added = 0;
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 1, &added), EBrevit_OK);
    // Makes sure the word is unknown beforehand, so the look-up after matching shows that matching
    // added it.
    ASSERT_EQ(idOf(e, u"tesk"), 0xFFFFFFFFu);
    const Matches m = fromText(e, "songs", u"blue tesk");
    ASSERT_EQ(m.result, EBrevit_OK);
    EXPECT_NE(idOf(e, u"tesk"), 0xFFFFFFFFu);
    ASSERT_EQ(m.ids.size(), 1u);
    EXPECT_EQ(m.ids[0], 1);
    // One of the two words of the text is in the phrase, so it is found with less than the full
    // score.
    EXPECT_LT(m.scores[0], 1024);

    // A phrase of a new word: the word is made and becomes a member.
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"kest sky"), 2, &added), EBrevit_OK);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(members(e, "songs"), 3);   // blue, sky, kest: sky is there once
    // The new word alone is enough to find its phrase, although the text lacks "sky".
    const Matches k = fromText(e, "songs", u"kest");
    ASSERT_FALSE(k.ids.empty());
    EXPECT_EQ(k.ids[0], 2);
}

// Words a text brings for matching are the vocabulary's own while it is
// matched, and nothing refers to them afterwards: taking the unreferenced
// words away removes exactly them. Matching and taking away again leaves
// the vocabulary as the first time did (its lists keep the slots they
// grew to), and the index and the class as they were. The matches are
// those of any word outside the class in their place.
TEST_F(PhraseClassTest, WordsAddedForMatchingGoWithTheUnreferencedWords)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    int32_t added = 0;
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 1, &added), EBrevit_OK);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"red river"), 2, &added), EBrevit_OK);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"sky river blue"), 3, &added), EBrevit_OK);

    struct Row {
        std::u16string text;
        std::vector<std::u16string> newWords;
        std::u16string reference;   // the new words as words outside the class
        // The number of phrases the text must find.
        size_t matches;
    };
    // In the first row "blue" occurs in phrases 1 and 3, and in the second "river" occurs in 2 and
    // 3, so both find two. The last text has no word from the class and finds none, yet the call
    // still succeeds.
    const std::vector<Row> rows = {
        {u"blue tesk", {u"tesk"}, u"blue stop", 2},
        {u"tesk river kest", {u"tesk", u"kest"}, u"stop river call", 2},
        {u"kest", {u"kest"}, u"stop", 0},
    };
    // The references' words made active by matching them once.
    for (const Row& row : rows)
        ASSERT_EQ(fromText(e, "songs", row.reference).result, EBrevit_OK);
    // Taken once, before the rows, since neither matching nor removing words may change the index
    // at any point.
    const uint32_t index = indexCRC(e);
    for (const Row& row : rows) {
        // Narrowing the characters one by one is enough for the trace, because these texts are
        // plain ASCII.
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        uint32_t vocabularyAfter = 0, classesAfter = 0;
        // The first round records the state after removal and the second must reach the same
        // state. The state before the first round is no standard, since lists that have grown do
        // not shrink again.
        for (int round = 0; round < 2; ++round) {
            // In the second round and in later rows this also shows that the words taken away
            // before have not come back.
            for (const std::u16string& w : row.newWords)
                ASSERT_EQ(idOf(e, w), 0xFFFFFFFFu);
            const Matches m = fromText(e, "songs", row.text);
            ASSERT_EQ(m.result, EBrevit_OK);
            for (const std::u16string& w : row.newWords)
                EXPECT_NE(idOf(e, w), 0xFFFFFFFFu) << "added before matching";
            EXPECT_EQ(m.ids.size(), row.matches);
            // Matched while the new words are still in the vocabulary, so both look-ups see the
            // same state. Equal scores mean that a fresh word weighs as much as a known word
            // outside the class.
            const Matches reference = fromText(e, "songs", row.reference);
            EXPECT_EQ(m.ids, reference.ids);
            EXPECT_EQ(m.scores, reference.scores);

            int32_t removed = -1;
            ASSERT_EQ(Brevit_RemoveUnreferencedWordIds(e, 1, &removed), EBrevit_OK);
            // The exact number matters: a higher one would mean that words other than those
            // brought by the text were removed too.
            EXPECT_EQ(removed, static_cast<int32_t>(row.newWords.size()));
            for (const std::u16string& w : row.newWords)
                EXPECT_EQ(idOf(e, w), 0xFFFFFFFFu) << "taken away";
            EXPECT_EQ(indexCRC(e), index);
            if (round == 0) {
                vocabularyAfter = vocabularyCRC(e);
                classesAfter = classCRC(e);
            } else {
                EXPECT_EQ(vocabularyCRC(e), vocabularyAfter);
                EXPECT_EQ(classCRC(e), classesAfter);
            }
        }
    }
    // The phrases' words are referenced by the class and stay.
    for (const char16_t* w : {u"blue", u"sky", u"red", u"river"})
        EXPECT_NE(idOf(e, w), 0xFFFFFFFFu);
    // After all the removals a stored phrase is still found whole, with the full score.
    const Matches whole = fromText(e, "songs", u"sky river blue");
    ASSERT_FALSE(whole.ids.empty());
    EXPECT_EQ(whole.ids[0], 3);
    EXPECT_EQ(whole.scores[0], 1024);
}

TEST_F(PhraseClassTest, ReservedNamesExistForTheLookUpButNotAsPhraseClasses)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    // The class manager has these names without any test creating them, so they give the split
    // state in which a word class has no phrase class.
    for (const char* name : {"_CONSTRAINT_CLASS_START", "_CONSTRAINT_CLASS_END"}) {
        int32_t flag = -1;
        EXPECT_EQ(Brevit_IRClassExists(e, name, &flag), EBrevit_OK) << name;
        EXPECT_EQ(flag, 0) << name;
        // The class manager knows the name, the index does not.
        EXPECT_EQ(Brevit_AddIRPhraseU(e, name, u(u"blue"), 3, &flag), EBrevit_EngineError) << name;
        int32_t ids[2] = {};
        int32_t scores[2] = {};
        // Reports an engine error as adding does. A name that neither component knows gives a bad
        // argument when a phrase is added by text.
        EXPECT_EQ(Brevit_GetIRMatchesFromText(e, name, u(u"blue"), 2, ids, scores, &flag), EBrevit_EngineError);
        int32_t created = -1;
        // Creation is refused for the same reason as for a plain word class: the name is taken and
        // has no phrase class behind it.
        EXPECT_EQ(Brevit_CreateIRClass(e, name, 1, &created), EBrevit_BadArgument) << name;
    }
    int32_t flag = -1;
    EXPECT_EQ(Brevit_IRClassExists(e, "", &flag), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_IRClassExists(e, nullptr, &flag), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_IRClassExists(e, "x", nullptr), EBrevit_BadArgument);
}

TEST_F(PhraseClassTest, MatchesFromWordIdsCheckTheRangeAndEveryId)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t created = 0;
    ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
    int32_t added = 0;
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 1, &added), EBrevit_OK);
    ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"red sky"), 2, &added), EBrevit_OK);
    const VocId blue = idOf(e, u"blue");
    const VocId sky = idOf(e, u"sky");
    const VocId zed = idOf(e, u"zed");
    // "zed" must have an id although it is not active; otherwise the row for inactive words would
    // repeat the one for unknown ids.
    ASSERT_NE(zed, 0xFFFFFFFFu);
    struct Row {
        const char* what;
        std::vector<VocId> ids;
        // Positions in ids, both inclusive, so 0 and 1 cover two words.
        int32_t first, last;
        EBrevit expected;
        std::vector<int32_t> phrases;
    };
    // The second row passes with "zed" in front, because ids before the range are not checked. A
    // range from 0 to INT32_MAX holds 2147483648 words, one more than an int32_t can count;
    // INT32_MAX - 1 still fits, so that row relies on the end marker at position 2 to stop the
    // walk inside the array.
    const std::vector<Row> rows = {
        {"whole phrase", {blue, sky}, 0, 1, EBrevit_OK, {1, 2}},
        {"second word only", {zed, sky}, 1, 1, EBrevit_OK, {1, 2}},
        {"first above last", {blue, sky}, 1, 0, EBrevit_BadArgument, {}},
        {"negative first", {blue, sky}, -1, 1, EBrevit_BadArgument, {}},
        {"id not in use", {blue, 0x00FFFFF0u}, 0, 1, EBrevit_BadArgument, {}},
        {"id without an active word", {blue, zed}, 0, 1, EBrevit_BadArgument, {}},
        {"end met early", {blue, 0xFFFFFFFFu}, 0, 1, EBrevit_BadArgument, {}},
        {"last at the int limit", {blue, sky, 0xFFFFFFFFu}, 0, INT32_MAX, EBrevit_BadArgument, {}},
        {"range past the end marker", {blue, sky, 0xFFFFFFFFu}, 0, INT32_MAX - 1, EBrevit_BadArgument, {}},
    };
    for (const Row& row : rows) {
        int32_t ids[4] = {};
        int32_t scores[4] = {};
        int32_t count = -1;
        EXPECT_EQ(Brevit_GetIRMatches(e, "songs", 12345, row.ids.data(), row.first, row.last, 4, ids, scores, &count),
                  row.expected)
            << row.what;
        // Phrase 1 comes first for "blue sky", and both phrases appear because they share "sky".
        // For the refused rows the range built here is empty.
        EXPECT_EQ(std::vector<int32_t>(ids, ids + std::max(count, 0)), row.phrases) << row.what;
        if (row.expected != EBrevit_OK) {
            EXPECT_EQ(count, 0) << row.what;
        }
    }
    int32_t ids[4] = {};
    int32_t scores[4] = {};
    int32_t count = -1;
    const VocId both[] = {blue, sky};
    // A class that neither component knows gives OK and no matches here.
    EXPECT_EQ(Brevit_GetIRMatches(e, "nosuch", 0, both, 0, 1, 4, ids, scores, &count), EBrevit_OK);
    EXPECT_EQ(count, 0);
    plainClass(e, "plain");
    // A word class without a phrase class is refused, in contrast to the unknown name above.
    EXPECT_EQ(Brevit_GetIRMatches(e, "plain", 0, both, 0, 1, 4, ids, scores, &count), EBrevit_BadArgument);
    // Class and ids are valid in these two calls, so the zero capacity and the missing id array
    // are what is refused.
    EXPECT_EQ(Brevit_GetIRMatches(e, "songs", 0, both, 0, 1, 0, ids, scores, &count), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetIRMatches(e, "songs", 0, both, 0, 1, 4, nullptr, scores, &count), EBrevit_BadArgument);
    EXPECT_EQ(count, 0);
}

} // namespace
