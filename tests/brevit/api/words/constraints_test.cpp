/*
 * Drives the engine's entry points for constraints, word classes, class members and best-parse
 * search, and checks both the result codes and what each call leaves behind. A test first calls
 * engine(), which sets m_engine, and then builds a small grammar: classes get members, and a
 * class-pair constraint links classes by transitions. Calls go through the public entry points,
 * while the effects are often read straight from the engine's constraint manager, class manager,
 * recognition state or decoder logs. Many tests run a table of rows against one engine, so earlier
 * rows can decide the result of later ones.
 */
#include "tests/brevit/api/words/word_engine_fixture.h"

#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_constraints.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"

#include <functional>

namespace {

// Reserved names accepted wherever a transition needs a boundary. They begin with an underscore,
// which Brevit_AddClass refuses in a new name, so a user class cannot take them.
constexpr char kStart[] = "_CONSTRAINT_CLASS_START";
constexpr char kEnd[] = "_CONSTRAINT_CLASS_END";

// The helpers work on m_engine, so engine() has to run first. They report a failure with EXPECT
// and carry on, so a failed set-up step also shows up in the later checks of the test.
class ConstraintsTest : public WordEngineTest {
protected:
    // Expects success, so refused names are tested by calling Brevit_AddClass directly. Starting
    // from -1 keeps an unwritten id apart from class 0, which is the boundary class.
    int32_t addClass(const char* name, int32_t option1 = 0)
    {
        int32_t classId = -1;
        EXPECT_EQ(Brevit_AddClass(m_engine, name, 10, 10, option1, 0, 0, &classId), EBrevit_OK) << name;
        return classId;
    }
    // Gives every constraint room for 8 classes and 8 transitions, enough for the small grammars
    // here, and returns the index by which the other calls name it.
    int32_t pair(const char* name)
    {
        int32_t index = -1;
        EXPECT_EQ(Brevit_CreateEmptyClassPairConstraint(m_engine, name, 8, 8, 0, &index), EBrevit_OK) << name;
        return index;
    }
    // Returns the result instead of expecting success, so it serves accepted and refused rows
    // alike. The id starts at -1 so that a refused call passes the check only if it really wrote
    // 0, and an accepted one must give a non-zero id.
    EBrevit transition(int32_t index, const char* from, const char* to, int32_t weight = 0)
    {
        int32_t id = -1;
        const EBrevit r = Brevit_AddClassPairTransition(m_engine, index, from, to, weight, &id);
        EXPECT_EQ(r == EBrevit_OK, id != 0) << from << " -> " << to;
        return r;
    }
    // The whole list of ids becomes one member, so two ids make a single two-word phrase and not
    // two members.
    int32_t member(const char* className, std::vector<VocId> ids, int32_t weight = 0)
    {
        int32_t memberId = -1;
        EXPECT_EQ(Brevit_AddClassMemberFromIds(m_engine, className, static_cast<int32_t>(ids.size()), ids.data(),
                                               weight, 0, &memberId),
                  EBrevit_OK);
        return memberId;
    }
    // Gives null once the constraint at that index has been deleted, which the deletion tests use
    // to see what is left.
    Constraint* constraintAt(int32_t index)
    {
        return ConstraintManager_GetConstraint(m_engine->constraintManager, index);
    }
};

TEST_F(ConstraintsTest, ConstraintNames)
{
    engine();
    struct Row {
        const char* name;
        int32_t classCapacity;
        EBrevit result;
    };
    // The names are 19 and 20 characters long, on either side of the limit. The third row repeats
    // the first and fails only because the first succeeded, so the order of rows matters. A class
    // capacity of 0 is accepted, and -1 is not.
    const Row rows[] = {
        {"nineteen_characters", 4, EBrevit_OK},   {"twenty_characters__x", 4, EBrevit_BadArgument},
        {"nineteen_characters", 4, EBrevit_BadArgument},  // taken
        {"", 4, EBrevit_BadArgument},             {nullptr, 4, EBrevit_BadArgument},
        {"negative", -1, EBrevit_BadArgument},    {"other", 0, EBrevit_OK},
    };
    for (const Row& row : rows) {
        int32_t index = -7;
        EXPECT_EQ(Brevit_CreateEmptyClassPairConstraint(m_engine, row.name, row.classCapacity, 4, 0, &index),
                  row.result)
            << (row.name != nullptr ? row.name : "null");
    }
    int32_t index = -7;
    EXPECT_EQ(Brevit_FindConstraint(m_engine, "other", &index), EBrevit_OK);
    // Refused rows use up no index: the first accepted name has index 0 and "other", the last row,
    // has 1.
    EXPECT_EQ(index, 1);
    // A name that is not there is an answer and not an error: the call succeeds and writes -1.
    EXPECT_EQ(Brevit_FindConstraint(m_engine, "none", &index), EBrevit_OK);
    EXPECT_EQ(index, -1);
    const char* name = nullptr;
    EXPECT_EQ(Brevit_GetConstraintName(m_engine, 0, &name), EBrevit_OK);
    EXPECT_STREQ(name, "nineteen_characters");
    EXPECT_EQ(Brevit_GetConstraintName(m_engine, 5, &name), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetConstraintName(m_engine, -1, &name), EBrevit_BadArgument);
}

// With the setting that counts a class-pair constraint's classes into its
// transition room, room past any allocation answers a memory failure, adds
// no constraint and leaves the name free; a sum past the 32-bit range counts
// as such room rather than wrapping round to a small or negative one.
TEST_F(ConstraintsTest, TransitionRoomIncludingTheClassesDoesNotWrap)
{
    // The setting has to be in the model set before the engine is created from it, so the file is
    // written and m_path set ahead of engine().
    model_set::ModelSetSpec s = word_engine::spec();
    s.params.word(347, 1);
    m_path = writeModelSet(s, "word_engine_room.dvk");
    engine();
    // Each sum passes INT32_MAX, which is 2147483647. The second row is the closest: 8 +
    // 2147483640 = 2147483648, one too many, which would wrap to the lowest negative value in 32
    // bits. The third, 1000 + 2147483147 = 2147484147, passes it through a larger class count.
    const struct {
        int32_t classes;
        int32_t transitions;
    } rows[] = {{8, INT32_MAX}, {8, INT32_MAX - 7}, {1000, INT32_MAX - 500}};
    for (const auto& row : rows) {
        int32_t index = -7;
        EXPECT_EQ(Brevit_CreateEmptyClassPairConstraint(m_engine, "room", row.classes, row.transitions, 0, &index),
                  EBrevit_MemoryError)
            << row.classes << " + " << row.transitions;
        EXPECT_EQ(ConstraintManager_GetNumConstraints(m_engine->constraintManager), 0);
        EXPECT_EQ(Brevit_FindConstraint(m_engine, "room", &index), EBrevit_OK);
        EXPECT_EQ(index, -1);
    }
    // The same name at an ordinary size now succeeds and gets index 0, so none of the failed
    // attempts kept the name or an index.
    int32_t index = -7;
    EXPECT_EQ(Brevit_CreateEmptyClassPairConstraint(m_engine, "room", 8, 8, 0, &index), EBrevit_OK);
    EXPECT_EQ(index, 0);
}

TEST_F(ConstraintsTest, Transitions)
{
    engine();
    const int32_t a = addClass("A");
    const int32_t p = pair("p");
    // A constraint of another kind, used below to show that a valid index is not enough:
    // transitions go only into class-pair constraints.
    int32_t whole = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(m_engine, nullptr, &whole), EBrevit_OK);
    // An alias class stands for a whole constraint, here "x", and can be the end of a transition
    // just like an ordinary class.
    ASSERT_EQ(Brevit_AddConstraintAliasClass(m_engine, "xalias", pair("x")), EBrevit_OK);
    struct Row {
        int32_t index;
        const char* from;
        const char* to;
        int32_t weight;
        EBrevit result;
    };
    // Weights from 0 to 255 are accepted. The start name cannot be a destination and the end name
    // cannot be a source. The last three rows give a negative index, an index past the constraints
    // and a constraint of the wrong kind.
    const Row rows[] = {
        {p, kStart, "A", 0, EBrevit_OK},
        {p, "A", kEnd, 10, EBrevit_OK},
        {p, "A", "A", 255, EBrevit_OK},
        {p, "A", "xalias", 0, EBrevit_OK},
        {p, "A", kStart, 0, EBrevit_BadArgument},
        {p, kEnd, "A", 0, EBrevit_BadArgument},
        {p, "A", "A", 256, EBrevit_BadArgument},
        {p, "A", "A", -1, EBrevit_BadArgument},  // would be stored as 255
        {p, "nope", "A", 0, EBrevit_BadArgument},
        {p, "", "A", 0, EBrevit_BadArgument},
        {p, "A", nullptr, 0, EBrevit_BadArgument},
        {-1, "A", "A", 0, EBrevit_BadArgument},
        {99, "A", "A", 0, EBrevit_BadArgument},
        {whole, "A", "A", 0, EBrevit_BadArgument},
    };
    for (const Row& row : rows)
        EXPECT_EQ(transition(row.index, row.from, row.to, row.weight), row.result)
            << row.index << " " << (row.from != nullptr ? row.from : "null") << " -> "
            << (row.to != nullptr ? row.to : "null") << " " << row.weight;
    // The boundary names stand for the manager's boundary class 0.
    EXPECT_EQ(ClassPairConstraint_HasTransition(constraintAt(p), 0, static_cast<uint32_t>(a)), 1);
    // Both boundaries share class 0, so the side tells them apart: (0, a) is the start transition
    // and (a, 0) the end transition.
    EXPECT_EQ(ClassPairConstraint_HasTransition(constraintAt(p), static_cast<uint32_t>(a), 0), 1);
    // Starts at 5 so that the 0 written by the refused call can be seen. The output pointer itself
    // is required.
    int32_t id = 5;
    EXPECT_EQ(Brevit_AddClassPairTransition(m_engine, p, "A", "A", 0, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AddClassPairTransition(m_engine, p, "A", "A", -3, &id), EBrevit_BadArgument);
    EXPECT_EQ(id, 0);
}

TEST_F(ConstraintsTest, Classes)
{
    engine();
    struct Row {
        const char* name;
        int32_t hint1;
        int32_t hint2;
        EBrevit result;
    };
    // One engine takes the rows in order. "B" is refused with a first hint of 0x2000001 and then
    // accepted with 0x2000000, which pins the limit and shows that a refusal leaves the name free.
    // Names that start with an underscore or a space are refused.
    const Row rows[] = {
        {"A", 10, 10, EBrevit_OK},           {"A", 10, 10, EBrevit_BadArgument},  // taken
        {"_A", 10, 10, EBrevit_BadArgument}, {" A", 10, 10, EBrevit_BadArgument},
        {"", 10, 10, EBrevit_BadArgument},   {nullptr, 10, 10, EBrevit_BadArgument},
        {kEnd, 10, 10, EBrevit_BadArgument}, {"B", 0x2000001, 10, EBrevit_BadArgument},
        {"B", 0x2000000, 10, EBrevit_OK},    {"C", 10, -1, EBrevit_BadArgument},
    };
    for (const Row& row : rows) {
        int32_t classId = -1;
        EXPECT_EQ(Brevit_AddClass(m_engine, row.name, row.hint1, row.hint2, 0, 0, 0, &classId), row.result)
            << (row.name != nullptr ? row.name : "null");
    }
    EXPECT_EQ(Brevit_AddClass(m_engine, "D", 1, 1, 0, 0, 0, nullptr), EBrevit_BadArgument);
    int32_t kind2 = -1;
    // A last argument of 2 turns on both class flags, which are read back from the class manager
    // since the call itself returns only the id.
    ASSERT_EQ(Brevit_AddClass(m_engine, "E", 1, 1, 0, 0, 2, &kind2), EBrevit_OK);
    EXPECT_EQ(ClassManager_GetClassFlagA(m_engine->classManager, static_cast<uint32_t>(kind2)), 1);
    EXPECT_EQ(ClassManager_GetClassFlagB(m_engine->classManager, static_cast<uint32_t>(kind2)), 1);

    ASSERT_EQ(Brevit_AddConstraintAliasClass(m_engine, "xalias", pair("x")), EBrevit_OK);
    // Gives "A" its one member, which the table below expects in the count.
    member("A", {id(u"call")});
    struct Exists {
        const char* name;
        EBrevit result;
        int32_t exists;
        int32_t members;
    };
    // An unknown name succeeds with 0 for both answers, while an empty or null name is a bad
    // argument. The boundary classes exist with no members, although nobody can create them by
    // name, and an alias reports no members either.
    const Exists looks[] = {
        {kEnd, EBrevit_OK, 1, 0},   {kStart, EBrevit_OK, 1, 0},     {"never", EBrevit_OK, 0, 0},
        {"A", EBrevit_OK, 1, 1},    {"xalias", EBrevit_OK, 1, 0},   {"", EBrevit_BadArgument, 0, 0},
        {nullptr, EBrevit_BadArgument, 0, 0},
    };
    for (const Exists& row : looks) {
        int32_t exists = -1;
        int32_t members = -1;
        EXPECT_EQ(Brevit_ClassExists(m_engine, row.name, &exists), row.result);
        EXPECT_EQ(Brevit_ClassGetNumMembers(m_engine, row.name, &members), row.result);
        // The outputs are compared only after success; for a refused name the table makes no
        // promise about them.
        if (row.result == EBrevit_OK) {
            EXPECT_EQ(exists, row.exists) << row.name;
            EXPECT_EQ(members, row.members) << row.name;
        }
    }
    // An alias's name is taken; only class-pair constraints get aliases.
    int32_t whole = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(m_engine, nullptr, &whole), EBrevit_OK);
    // Index 0 is the class-pair constraint "x", a proper target, so this call fails for the taken
    // name alone, and the "_alias" call below for its underscore alone. The two between fail for
    // the kind of constraint and for an index that does not exist.
    EXPECT_EQ(Brevit_AddConstraintAliasClass(m_engine, "xalias", 0), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AddConstraintAliasClass(m_engine, "walias", whole), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AddConstraintAliasClass(m_engine, "nalias", 77), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AddConstraintAliasClass(m_engine, "_alias", 0), EBrevit_BadArgument);
}

TEST_F(ConstraintsTest, Members)
{
    engine();
    // Both classes are created with the first option set to 1, and the weights of their members
    // are read back below.
    const int32_t weighted = addClass("W", 1);
    const int32_t other = addClass("V", 1);
    // One id more than a member may hold. The same array serves both sides of the limit: 1025 ids
    // are refused with a member id of 0, and 1024 are accepted.
    std::vector<VocId> many(1025, id(u"call"));
    int32_t memberId = -1;
    EXPECT_EQ(Brevit_AddClassMemberFromIds(m_engine, "W", 1025, many.data(), 0, 0, &memberId), EBrevit_BadArgument);
    EXPECT_EQ(memberId, 0);
    EXPECT_EQ(Brevit_AddClassMemberFromIds(m_engine, "W", 1024, many.data(), 0, 0, &memberId), EBrevit_OK);
    EXPECT_NE(memberId, 0);
    // Empties the class so that the next member is number 0. The variable now receives the number
    // of members removed, which is 1 because the 1024 ids formed a single member.
    ASSERT_EQ(Brevit_RemoveClassMembers(m_engine, "W", &memberId), EBrevit_OK);
    EXPECT_EQ(memberId, 1);
    // Weights are clamped to a byte.
    member("W", {id(u"call")}, 300);
    member("V", {id(u"cab")}, -3);
    // 300 is stored as 255 and -3 as 0. This differs from transition weights, where values outside
    // the byte range are refused.
    EXPECT_EQ(ClassManager_GetMemberWeight(m_engine->classManager, static_cast<uint32_t>(weighted), 0), 255);
    EXPECT_EQ(ClassManager_GetMemberWeight(m_engine->classManager, static_cast<uint32_t>(other), 0), 0);
    // An inactive word is made active on the way in.
    const VocId river = id(u"river");
    ASSERT_FALSE(active(river));
    member("V", {river});
    EXPECT_TRUE(active(river));

    struct Row {
        const char* name;
        std::vector<VocId> ids;
        EBrevit result;
    };
    // Each row has a single fault: no ids, an empty name, a boundary class, a missing class or an
    // id that belongs to no word. Adding and removing have to refuse them with the same result.
    const std::vector<Row> rows = {
        {"W", {}, EBrevit_BadArgument},
        {"", {id(u"call")}, EBrevit_BadArgument},
        {kStart, {id(u"call")}, EBrevit_BadArgument},
        {"missing", {id(u"call")}, EBrevit_BadArgument},
        {"W", {0xC0FFFFF0u}, EBrevit_BadArgument},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Brevit_AddClassMemberFromIds(m_engine, row.name, static_cast<int32_t>(row.ids.size()),
                                               row.ids.data(), 0, 0, &memberId),
                  row.result)
            << row.name;
        EXPECT_EQ(Brevit_RemoveClassMember(m_engine, row.name, static_cast<int32_t>(row.ids.size()), row.ids.data(),
                                           &memberId),
                  row.result)
            << row.name;
    }
    // Members given as text.
    EXPECT_EQ(Brevit_AddClassMemberU(m_engine, "W", word_engine::units(u"call base"), 0, 0, 0, &memberId),
              EBrevit_OK);
    EXPECT_NE(memberId, 0);
    EXPECT_TRUE(active(id(u"base")));
    EXPECT_EQ(Brevit_AddClassMemberU(m_engine, "W", word_engine::units(u""), 0, 0, 0, &memberId),
              EBrevit_BadArgument);
    int32_t removed = -1;
    const VocId call = id(u"call");
    // Removal matches a whole member and not a word within one. "W" holds the member "call" and
    // the member "call base", so removing "call" takes one and the count below is still 1.
    EXPECT_EQ(Brevit_RemoveClassMember(m_engine, "W", 1, &call, &removed), EBrevit_OK);
    EXPECT_EQ(removed, 1);
    int32_t count = -1;
    EXPECT_EQ(Brevit_ClassGetNumMembers(m_engine, "W", &count), EBrevit_OK);
    EXPECT_EQ(count, 1);
    // The boundary classes cannot be emptied, just as they cannot be given members.
    EXPECT_EQ(Brevit_RemoveClassMembers(m_engine, kEnd, &count), EBrevit_BadArgument);
}

TEST_F(ConstraintsTest, APhraseClassOfTheIndexKeepsItsMembers)
{
    engine();
    ASSERT_NE(m_engine->phraseIndex, nullptr);
    int32_t classId = -1;
    // Uses the internal entry, which takes a phrase index to tie to the class; the public
    // Brevit_AddClass has no argument for one.
    ASSERT_EQ(BrevitPriv_AddClass(m_engine, "places", 10, 10, 0, 0, 1, 0, 0, m_engine->phraseIndex, 0, &classId),
              EBrevit_OK);
    const VocId call = id(u"call");
    int32_t removed = -1;
    // The arguments are valid, so the refusal comes as a wrong state and not as a bad argument,
    // and the removed count is written as 0.
    EXPECT_EQ(Brevit_RemoveClassMember(m_engine, "places", 1, &call, &removed), EBrevit_WrongState);
    EXPECT_EQ(removed, 0);
}

TEST_F(ConstraintsTest, DeletingConstraints)
{
    engine();
    const int32_t referenced = pair("referenced");
    const int32_t free = pair("free");
    // The alias class refers to the constraint, and that reference is what makes the deletion
    // below fail.
    ASSERT_EQ(Brevit_AddConstraintAliasClass(m_engine, "alias", referenced), EBrevit_OK);
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, referenced), EBrevit_ConstraintReferenced);
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, 9), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, -1), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, free), EBrevit_OK);
    EXPECT_EQ(constraintAt(free), nullptr);
    // An exact match of the log: the one successful deletion told decoder 1 to forget the
    // constraint, and the three refused ones before it told it nothing. Decoder 0 is not told at
    // all.
    EXPECT_EQ(decoder(1).log, std::vector<std::string>{"ForgetConstraint"});
    EXPECT_TRUE(decoder(0).log.empty());
    EXPECT_NE(constraintAt(referenced), nullptr);
    // Only what the interface alone holds goes.
    pair("a");
    pair("b");
    // Skipping a referenced constraint does not count as a failure: "a" and "b" go, "referenced"
    // stays for its alias, and the result is still success.
    EXPECT_EQ(Brevit_DeleteAllConstraints(m_engine), EBrevit_OK);
    EXPECT_EQ(ConstraintManager_GetNumConstraints(m_engine->constraintManager), 1);
    EXPECT_NE(constraintAt(referenced), nullptr);
}

TEST_F(ConstraintsTest, DeletingAConstraintOfTheLastPassEmptiesItsResults)
{
    engine();
    const int32_t kept = pair("kept");
    const int32_t other = pair("other");
    const int32_t used = pair("used");
    // The state a finished pass would leave is set by hand, so no audio has to be recognised. The
    // pass used "kept" and "used" but not "other".
    BrevitRecognition& pass = m_engine->recognition;
    pass.constraintCount = 2;
    pass.constraintIndices[0] = kept;
    pass.constraintIndices[1] = used;
    // A plain pointer into the constraint that is deleted below, so it has to be cleared with it
    // or it would point at a freed object.
    pass.mergedConstraint = constraintAt(used);
    BrevitChoiceList* list = m_engine->choiceLists[0];
    ASSERT_NE(list, nullptr);
    list->count = 3;
    // A constraint the pass did not use changes nothing of it.
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, other), EBrevit_OK);
    EXPECT_EQ(pass.constraintCount, 2);
    EXPECT_EQ(list->count, 3);
    // The whole record of the pass goes, not just the entry for the deleted constraint: the count
    // falls from 2 to 0 although "kept" still exists, and the choice list drops its 3 results.
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, used), EBrevit_OK);
    EXPECT_EQ(pass.constraintCount, 0);
    EXPECT_EQ(pass.mergedConstraint, nullptr);
    EXPECT_EQ(list->count, 0);
}

TEST_F(ConstraintsTest, DeletingAllStopsAtTheFirstFailure)
{
    engine();
    pair("a");
    pair("b");
    pair("c");
    // Makes the decoder raise an error while it is told to forget a constraint, which the entry
    // point has to turn into a result code.
    decoder(1).raiseInForgetCall = 1;
    EXPECT_EQ(Brevit_DeleteAllConstraints(m_engine), EBrevit_EngineError);
    // Constraint 0 is gone while 1 and 2 remain, so the loop ended at the failure and did not go
    // on to the rest.
    EXPECT_EQ(constraintAt(0), nullptr);
    EXPECT_NE(constraintAt(1), nullptr);
    EXPECT_NE(constraintAt(2), nullptr);
    // An engine error marks the engine as broken, and later calls answer with the same error
    // without the decoder having to raise again.
    EXPECT_EQ(Brevit_DeleteAllConstraints(m_engine), EBrevit_EngineError);  // broken now
    m_engine->broken = 0;  // so that the fixture can free it
}

TEST_F(ConstraintsTest, PhraseConstraints)
{
    engine();
    const VocId call = id(u"call");
    int32_t index = -1;
    struct Row {
        std::vector<VocId> ids;
        EBrevit result;
    };
    // The accepted row has to be last, because the index it writes is used after the loop. An
    // inactive word is refused here, whereas adding it to a class would make it active.
    const std::vector<Row> rows = {
        {{}, EBrevit_BadArgument},
        {{call, kVocNoId}, EBrevit_BadArgument},
        {{call, kVocSilence}, EBrevit_BadArgument},
        {{id(u"river")}, EBrevit_BadArgument},  // not active
        {{call, id(u"cab")}, EBrevit_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Brevit_CreatePhraseConstraint(m_engine, static_cast<int32_t>(row.ids.size()), row.ids.data(), &index),
                  row.result)
            << row.ids.size();
    // A phrase constraint is stored as a constraint of the transcription type.
    EXPECT_EQ(Constraint_GetType(constraintAt(index)), kConstraintTypeTranscription);
    EXPECT_EQ(Brevit_CreatePhraseConstraint(m_engine, 1, &call, nullptr), EBrevit_BadArgument);
}

TEST_F(ConstraintsTest, WithoutAGrammarRulesCompileToNothing)
{
    engine();
    int32_t index = 5;
    int32_t created = 5;
    // With valid arguments the call gets as far as needing a grammar, which this engine does not
    // have. The null rule name and the reserved class name below are refused as bad arguments
    // instead, so the arguments are checked first.
    EXPECT_EQ(Brevit_CreateConstraintFromGrammar(m_engine, "rule", "c", &index), EBrevit_EngineError);
    EXPECT_EQ(Brevit_CreateClassFromGrammar(m_engine, "cls", "rule", &created), EBrevit_EngineError);
    EXPECT_EQ(Brevit_CreateConstraintFromGrammar(m_engine, nullptr, "c", &index), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_CreateClassFromGrammar(m_engine, kStart, "rule", &created), EBrevit_BadArgument);
}

TEST_F(ConstraintsTest, Optimising)
{
    engine();
    addClass("A");
    const int32_t p = pair("p");
    int32_t out[2] = {7, 7};
    // 42 is no constraint. It is reached only by the call with a count of 2, where one bad index
    // makes the whole call fail.
    const int32_t in[2] = {p, 42};
    EXPECT_EQ(Brevit_OptimizeConstraints(m_engine, 1, in, "missing", out), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_OptimizeConstraints(m_engine, -1, in, "A", out), EBrevit_BadArgument);
    // With a count of 0 there is nothing to read or write, so both arrays may be null.
    EXPECT_EQ(Brevit_OptimizeConstraints(m_engine, 0, nullptr, "A", nullptr), EBrevit_OK);
    EXPECT_EQ(Brevit_OptimizeConstraints(m_engine, 2, in, "A", out), EBrevit_BadArgument);
    // A constraint without the class is handed back unchanged.
    EXPECT_EQ(Brevit_OptimizeConstraints(m_engine, 1, in, "A", out), EBrevit_OK);
    // -1 says that no new constraint was made. It cannot be confused with an index, as p itself is
    // 0 here.
    EXPECT_EQ(out[0], -1);
}

TEST_F(ConstraintsTest, UnreferencedClassesGo)
{
    engine();
    addClass("orphan");
    int32_t count = -1;
    EXPECT_EQ(Brevit_RemoveUnreferencedClasses(m_engine, &count), EBrevit_OK);
    // Only a lower bound, so the test does not depend on whether the engine had other unreferenced
    // classes of its own.
    EXPECT_GE(count, 1);
    int32_t exists = -1;
    EXPECT_EQ(Brevit_ClassExists(m_engine, "orphan", &exists), EBrevit_OK);
    EXPECT_EQ(exists, 0);
    // The count is optional here, unlike the output pointers of the calls that create something.
    EXPECT_EQ(Brevit_RemoveUnreferencedClasses(m_engine, nullptr), EBrevit_OK);
}

// Three words over START -> A -> B -> END, A holding the first two as one
// member: two phrases, and the rest of the arrays marked unused.
TEST_F(ConstraintsTest, BestParseWithPhraseBoundaries)
{
    engine();
    const int32_t a = addClass("A");
    const int32_t b = addClass("B");
    const VocId words[3] = {id(u"call"), id(u"cab"), id(u"calf")};
    member("A", {words[0], words[1]});
    member("B", {words[2]});
    const int32_t p = pair("parse");
    ASSERT_EQ(transition(p, kStart, "A"), EBrevit_OK);
    ASSERT_EQ(transition(p, "A", "B"), EBrevit_OK);
    ASSERT_EQ(transition(p, "B", kEnd), EBrevit_OK);
    int32_t whole = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(m_engine, nullptr, &whole), EBrevit_OK);

    const int32_t indices[1] = {p};
    int32_t best = -7;
    // The arrays are filled with 9, which is no expected answer, so a slot the call failed to
    // write would be noticed.
    uint32_t classIds[3] = {9, 9, 9};
    int32_t starts[3] = {9, 9, 9};
    int32_t lengths[3] = {9, 9, 9};
    int32_t phrases = -1;
    int32_t cost = -1;
    ASSERT_EQ(Brevit_FindBestParseAndBoundaries(m_engine, 1, indices, 3, words, &best, classIds, starts, lengths,
                                                &phrases, &cost),
              EBrevit_OK);
    // The answers are per phrase: words 0 and 1 form the member of "A", giving start 0 and length
    // 2, and word 2 forms that of "B", giving start 2 and length 1. The third slot is unused and
    // gets start -1, length -1 and class 0.
    EXPECT_EQ(best, p);
    EXPECT_EQ(phrases, 2);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(lengths[0], 2);
    EXPECT_EQ(classIds[0], static_cast<uint32_t>(a));
    EXPECT_EQ(starts[1], 2);
    EXPECT_EQ(lengths[1], 1);
    EXPECT_EQ(classIds[1], static_cast<uint32_t>(b));
    EXPECT_EQ(starts[2], -1);
    EXPECT_EQ(classIds[2], 0u);
    EXPECT_EQ(lengths[2], -1);

    uint32_t plain[3] = {9, 9, 9};
    // Without boundaries the classes are given per word and not per phrase, so "B" is found at
    // index 2, the third word, and not at index 1. The cost pointer may be null.
    ASSERT_EQ(Brevit_FindBestParse(m_engine, 1, indices, 3, words, &best, plain, nullptr), EBrevit_OK);
    EXPECT_EQ(best, p);
    EXPECT_EQ(plain[0], static_cast<uint32_t>(a));
    EXPECT_EQ(plain[2], static_cast<uint32_t>(b));

    struct Row {
        int32_t constraintCount;
        int32_t index;
        int32_t wordCount;
        VocId word;
        EBrevit result;
    };
    // Each refused row has one fault: no constraints, an unknown index, no words, the silence word
    // or an id of no word. The last row shows that a whole-vocabulary constraint can be parsed
    // against too.
    const Row rows[] = {
        {0, p, 1, words[0], EBrevit_BadArgument},     {1, 99, 1, words[0], EBrevit_BadArgument},
        {1, p, 0, words[0], EBrevit_BadArgument},     {1, p, 1, kVocSilence, EBrevit_BadArgument},
        {1, p, 1, 0xC0FFFFF0u, EBrevit_BadArgument},  {1, whole, 1, words[0], EBrevit_OK},
    };
    for (const Row& row : rows) {
        const int32_t index = row.index;
        const VocId word = row.word;
        EXPECT_EQ(Brevit_FindBestParse(m_engine, row.constraintCount, &index, row.wordCount, &word, &best, plain,
                                       &cost),
                  row.result)
            << row.index;
    }
    // The best index and the phrase starts are required outputs, unlike the cost.
    EXPECT_EQ(Brevit_FindBestParse(m_engine, 1, indices, 3, words, nullptr, plain, &cost), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_FindBestParseAndBoundaries(m_engine, 1, indices, 3, words, &best, classIds, nullptr, lengths,
                                                &phrases, &cost),
              EBrevit_BadArgument);
}

// While a pass runs every editing entry answers 7; the look-ups still answer.
TEST_F(ConstraintsTest, EditingWaitsForThePass)
{
    engine();
    addClass("A");
    const int32_t p = pair("p");
    const VocId call = id(u"call");
    // Only the flag is set; no pass is really running. The class and the constraint have to be
    // made before this, since the calls that make them would now be refused.
    m_engine->recognitionRunning = 1;
    int32_t out = 0;
    // The arguments are meant to be valid, so that the running pass is the only reason to refuse.
    // The calls are wrapped in functions and run in the loop below, which can then name the one
    // that fails.
    const std::vector<std::pair<const char*, std::function<EBrevit()>>> edits = {
        {"CreateEmptyClassPairConstraint",
         [&] { return Brevit_CreateEmptyClassPairConstraint(m_engine, "q", 1, 1, 0, &out); }},
        {"AddClassPairTransition", [&] { return Brevit_AddClassPairTransition(m_engine, p, "A", "A", 0, &out); }},
        {"CreateWholeVocConstraint", [&] { return Brevit_CreateWholeVocConstraint(m_engine, nullptr, &out); }},
        {"CreatePhraseConstraint", [&] { return Brevit_CreatePhraseConstraint(m_engine, 1, &call, &out); }},
        {"DeleteConstraint", [&] { return Brevit_DeleteConstraint(m_engine, p); }},
        {"DeleteAllConstraints", [&] { return Brevit_DeleteAllConstraints(m_engine); }},
        {"AddClass", [&] { return Brevit_AddClass(m_engine, "B", 1, 1, 0, 0, 0, &out); }},
        {"AddConstraintAliasClass", [&] { return Brevit_AddConstraintAliasClass(m_engine, "alias", p); }},
        {"AddClassMemberFromIds", [&] { return Brevit_AddClassMemberFromIds(m_engine, "A", 1, &call, 0, 0, &out); }},
        {"AddClassMemberU",
         [&] { return Brevit_AddClassMemberU(m_engine, "A", word_engine::units(u"call"), 0, 0, 0, &out); }},
        {"RemoveClassMember", [&] { return Brevit_RemoveClassMember(m_engine, "A", 1, &call, &out); }},
        {"RemoveClassMembers", [&] { return Brevit_RemoveClassMembers(m_engine, "A", &out); }},
        {"RemoveUnreferencedClasses", [&] { return Brevit_RemoveUnreferencedClasses(m_engine, &out); }},
        {"OptimizeConstraints", [&] { return Brevit_OptimizeConstraints(m_engine, 1, &p, "A", &out); }},
    };
    for (const auto& [name, edit] : edits)
        EXPECT_EQ(edit(), EBrevit_WrongState) << name;
    int32_t index = -1;
    EXPECT_EQ(Brevit_FindConstraint(m_engine, "p", &index), EBrevit_OK);
    EXPECT_EQ(index, p);
    const char* name = nullptr;
    EXPECT_EQ(Brevit_GetConstraintName(m_engine, p, &name), EBrevit_OK);
    int32_t exists = 0;
    EXPECT_EQ(Brevit_ClassExists(m_engine, "A", &exists), EBrevit_OK);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(Brevit_ClassGetNumMembers(m_engine, "A", &out), EBrevit_OK);
    m_engine->recognitionRunning = 0;
    // With the flag cleared the same deletion succeeds, which also shows that the refused
    // deletions above left the constraint in place.
    EXPECT_EQ(Brevit_DeleteConstraint(m_engine, p), EBrevit_OK);
}

} // namespace

namespace {

// The vocabulary half saved from an engine that holds a class with a member
// and a constraint over it: that engine cannot take it (the stored ids would
// collide with its own) and says so as a state to change, before reading
// anything, never as a damaged store (which the suite deletes); it keeps its
// grammar. A fresh engine reads the same files, and the speaker half alone
// still goes into the busy one.
TEST_F(ConstraintsTest, AnEngineWithAGrammarRefusesAVocabularyAsAStateNotAsDamage)
{
    engine(false);
    addClass("names");
    member("names", {id(u"call")});
    const int32_t index = pair("callName");
    ASSERT_EQ(transition(index, kStart, "names"), EBrevit_OK);
    ASSERT_EQ(transition(index, "names", kEnd), EBrevit_OK);
    // Saves the same state in both forms, as two halves and as one file, so that each way of
    // loading can be tried below.
    ASSERT_EQ(Brevit_SaveToStoragePair(m_engine, "own_a.dvk", "own_b.dvk"), EBrevit_OK);
    ASSERT_EQ(Brevit_SaveToStorage(m_engine, "own.dvk"), EBrevit_OK);
    // Each of these three loads brings the vocabulary half with it and is refused. The fourth
    // gives only the first file, the speaker half, and succeeds.
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, "own_a.dvk", "own_b.dvk"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, nullptr, "own_b.dvk"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStorage(m_engine, "own.dvk"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, "own_a.dvk", nullptr), EBrevit_OK);
    int32_t found = -1;
    // Finding the constraint at its old index shows that the refused loads, and the one that
    // succeeded, left the grammar alone.
    EXPECT_EQ(Brevit_FindConstraint(m_engine, "callName", &found), EBrevit_OK);
    EXPECT_EQ(found, index);

    // Replaces m_engine with a fresh engine that has no classes or constraints, so the files that
    // were just refused can now be read.
    engine(false);
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, "own_a.dvk", "own_b.dvk"), EBrevit_OK);
    EXPECT_EQ(Brevit_FindConstraint(m_engine, "callName", &found), EBrevit_OK);
    EXPECT_GE(found, 0);
}

// The same for words made active since creation, a stored vocabulary read
// once already among them: the store is sound, the engine is the wrong one.
TEST_F(ConstraintsTest, AnEngineWithRunTimeWordsRefusesAVocabularyAsAStateNotAsDamage)
{
    engine(false);
    VocId ids[4];
    int32_t count = 0;
    // There is room for 4 ids, and the name gives 2, one for each word. Making them active is what
    // later stops this engine from taking a stored vocabulary.
    ASSERT_EQ(Brevit_MakeNameActiveU(m_engine, word_engine::units(u"Anna Bell"), 4, ids, &count), EBrevit_OK);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(Brevit_SaveToStoragePair(m_engine, "words_a.dvk", "words_b.dvk"), EBrevit_OK);
    ASSERT_EQ(Brevit_SaveToStorage(m_engine, "words.dvk"), EBrevit_OK);
    EXPECT_EQ(Brevit_LoadFromStorage(m_engine, "words.dvk"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, nullptr, "words_b.dvk"), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStoragePair(m_engine, "words_a.dvk", nullptr), EBrevit_OK);

    engine(false);
    EXPECT_EQ(Brevit_LoadFromStorage(m_engine, "words.dvk"), EBrevit_OK);
    // The first load brought in run-time words, so the engine is no longer fresh and the same
    // sound file is now refused.
    EXPECT_EQ(Brevit_LoadFromStorage(m_engine, "words.dvk"), EBrevit_WrongState);
    int32_t active = 0;
    // The id comes from the first engine and is active in the second, so stored words keep their
    // ids across saving and loading.
    EXPECT_EQ(Brevit_IsWordIdActive(m_engine, ids[0], &active), EBrevit_OK);
    EXPECT_EQ(active, 1);
}

}  // namespace
