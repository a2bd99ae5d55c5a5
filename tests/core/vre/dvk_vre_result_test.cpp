// Results: the engine's choice list made into an n-best list.
#include "tests/core/vre/vre_fixture.h"

#include "core/nbest/dvk_nbest.h"

namespace {

// Checks how a finished recognition becomes an n-best list, with a fake engine and a fake phone
// book on either side. A test hands scripted choices to recognise(), which starts and stops a
// recognition over the given constraints and then asks for the result, leaving the list in nbest_.
// The values are read back by entry and slot, and the engine calls made for the result are those
// logged from from_ on. Words, contacts and locations are set up to fit one another, because a
// name that matches no contact is taken out of the list. A test that recognises again must first
// destroy the list it holds.
class VreResultTest : public VreTest {
protected:
    void SetUp() override
    {
        VreTest::SetUp();
        FakeBrevit& fake = fakeBrevit();
        // The class names are those of the ListClass members below. Cell and House are in the
        // model as words a speaker may use for a location the phone book calls something else.
        fake.modelClasses = {
            {"call", {u"call", u"dial"}},
            {"names", {u"Ann", u"Bob"}},
            {"location", {u"Mobile 1", u"Cell", u"House", u"Home"}},
            {"callNameFill", {u"uh"}},
            {"hesitation", {u"uh", u"um"}},
            {"digits1", {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
        };
        fake.modelConstraints = {"callName", "lookup", "dialNumber", "callNumber", "hesitation"};
        // Digits are joined without spaces in the value, so three fives give \"555\" in their
        // slot.
        digits_.wordClass.noSeparator = 1;
        callName_.through("call");
        // Both names of the model need a contact, or choices naming them would be removed from the
        // list.
        fakeOemPbook().contacts = {FakePbookEntry{u"Ann"}, FakePbookEntry{u"Bob"}};
        // The first text of a location is the one reported; the second is its synonym, as with
        // Home and House.
        fakeOemPbook().locations = {FakePbookLocation{u"Mobile 1", u"Cell 1"}, FakePbookLocation{u"Home", u"House"}};
        create();
    }

    // Recognises with the script's choices against the constraints; the
    // result code, the list in *nbest_.
    int32_t recognise(std::vector<FakeChoice> choices, std::vector<dvk_constraints_Constraint*> constraints)
    {
        // Both arguments are taken by value, so the choices can be moved and the end mark added
        // without touching the caller's lists.
        fakeBrevit().choices = std::move(choices);
        constraints.push_back(nullptr);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, constraints.data()), 0);
        EXPECT_EQ(dvk_vre_stopRecog(vre_, 0), 0);
        // Noted after the stop, so that the tests see the calls made for the result and not those
        // of the recognition before it.
        from_ = fakeBrevit().calls.size();
        return dvk_vre_getResult(vre_, &nbest_);
    }

    int32_t recognise(std::vector<FakeChoice> choices)
    {
        // Both constraints are active, so a choice of either can turn up in the same list.
        return recognise(std::move(choices), {&callName_.constraint, &lookup_.constraint});
    }

    std::u16string str(int32_t index, int32_t slot) { return text16(dvk_nbest_getStr(nbest_, index, slot)); }

    void TearDown() override
    {
        // The list goes before the fixture it came from. The pointer may be null here, as after a
        // test that got no list.
        dvk_nbest_destroy(&nbest_);
        VreTest::TearDown();
    }

    // The last number is the slot a value is read from: 9 for the command, 20 for the name, 15 for
    // the location and 6 for digits.
    ListClass call_{"call", 1, 9};
    ListClass names_{"names", 0, 20};
    ListClass location_{"location", 1, 15};
    ListClass filler_{"callNameFill", 1, 7};
    ListClass digits_{"digits1", 1, 6};
    // The constraints take the addresses of the classes, which therefore have to be declared
    // first: members are set up in the order they are declared.
    ListConstraint callName_{
        -2, "callName", {&call_.wordClass, &names_.wordClass, &location_.wordClass, &filler_.wordClass}};
    ListConstraint lookup_{-3, "lookup", {&names_.wordClass}};
    ListConstraint dialNumber_{-4, "dialNumber", {&call_.wordClass, &filler_.wordClass, &digits_.wordClass}};
    ListClass hesitation_{"hesitation", 1, 7};
    ListConstraint hesitations_{-5, "hesitation", {&hesitation_.wordClass}};
    dvk_nbest_List* nbest_ = nullptr;
    size_t from_ = 0;
};

FakeChoice callChoice(const char16_t* command, const char16_t* name, const char16_t* location = nullptr)
{
    FakeChoice choice{"callName", {{"call", command}, {"names", name}}};
    // Without a location the choice has just two runs, so the slot for it stays out of the entry.
    if (location != nullptr)
        choice.runs.push_back({"location", location});
    return choice;
}

TEST_F(VreResultTest, TheBestChoiceMakesTheListWithItsValuesAndUtterance)
{
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann", u"Home")}), 0);
    ASSERT_NE(nbest_, nullptr);
    const char* name = nullptr;
    EXPECT_EQ(dvk_nbest_getConstraint(nbest_, &name), -2);
    EXPECT_STREQ(name, "callName");
    // The fake engine's rating when a lone choice has no closeness of its own and nothing is
    // dropped.
    EXPECT_EQ(dvk_nbest_getConfidence(nbest_), 70);
    ASSERT_EQ(dvk_nbest_getCount(nbest_), 1);
    EXPECT_EQ(str(0, 9), u"call");
    EXPECT_EQ(str(0, 20), u"Ann");
    EXPECT_EQ(str(0, 15), u"Home");
    EXPECT_STREQ(dvk_nbest_getWordClass(nbest_, 0, 20), "names");
    EXPECT_EQ(dvk_nbest_getSpokenForm(nbest_, 0, 20), nullptr);
    const uint32_t* ids = nullptr;
    // One id, because the name was a single word; the digits test further down gets three for one
    // value.
    EXPECT_EQ(dvk_nbest_getWordIds(nbest_, 0, 20, &ids), 1);
    EXPECT_EQ(dvk_nbest_getIrIds(nbest_, 0, 20, &ids), 0);
    EXPECT_EQ(text16(dvk_nbest_getUtt(nbest_, 0)), u"call Ann Home");
    // Nothing was dropped from the choices, so there is no reason to have the engine rate them
    // again.
    EXPECT_EQ(fakeBrevitCalls(from_, {"ReleaseUnusedMemory", "RerecognizeChoiceList"}),
              std::vector<std::string>{"ReleaseUnusedMemory(0)"});
}

TEST_F(VreResultTest, TwinsDifferingByAFillerAreOneChoice)
{
    // Without its filler this choice reads \"call Ann\", the same as the first, so it would only
    // repeat that entry.
    FakeChoice withFiller{"callName", {{"call", u"call"}, {"callNameFill", u"uh"}, {"names", u"Ann"}}};
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann"), withFiller, callChoice(u"call", u"Bob")}), 0);
    ASSERT_EQ(dvk_nbest_getCount(nbest_), 2);
    EXPECT_EQ(str(1, 20), u"Bob");
    // The twin is discarded at its place, 1, and the engine then rates the two that are left.
    EXPECT_EQ(fakeBrevitCalls(from_, {"DiscardChoice", "RerecognizeChoiceList"}),
              (std::vector<std::string>{"DiscardChoice(1)", "RerecognizeChoiceList(2)"}));
}

TEST_F(VreResultTest, ACommandWordFirstKeepsOnlyChoicesWithTheSameCommand)
{
    // The best choice says \"call\", so the one with \"dial\" goes although its name is the same,
    // and Bob moves up to second place.
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann"), callChoice(u"dial", u"Ann"), callChoice(u"call", u"Bob")}), 0);
    ASSERT_EQ(dvk_nbest_getCount(nbest_), 2);
    EXPECT_EQ(str(0, 20), u"Ann");
    EXPECT_EQ(str(1, 9), u"call");
    EXPECT_EQ(str(1, 20), u"Bob");
}

TEST_F(VreResultTest, ChoicesOfAnotherConstraintStayOut)
{
    // The lookup choice is valid in itself, but the list belongs to one constraint, that of the
    // best choice.
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann"), FakeChoice{"lookup", {{"names", u"Bob"}}}}), 0);
    ASSERT_EQ(dvk_nbest_getCount(nbest_), 1);
    EXPECT_EQ(str(0, 20), u"Ann");
}

TEST_F(VreResultTest, LocationsSaidByTheirSynonymsAreNamedByTheirOwnText)
{
    // What is said, then what is reported. The phone book has the synonym only as \"Cell 1\" for
    // \"Mobile 1\", so plain \"Cell\" must match without the number and come back as \"Mobile\".
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Cell 1", u"Mobile 1"}, {u"Cell", u"Mobile"}, {u"House", u"Home"}, {u"Mobile 1", u"Mobile 1"},
    };
    // The model needs the extra word before a recogniser is made over it, which is why the one
    // from SetUp is replaced.
    fakeBrevit().modelClasses["location"].push_back(u"Cell 1");
    dvk_vre_destroy(&vre_);
    create();
    for (const auto& [said, reported] : cases) {
        // Copies 16-bit characters into a narrow string for the trace, which works because these
        // texts are plain ASCII.
        SCOPED_TRACE(std::string(said, said + std::char_traits<char16_t>::length(said)));
        dvk_nbest_destroy(&nbest_);
        const long walks = fakeOemPbook().liveLocationIterators;
        ASSERT_EQ(recognise({callChoice(u"call", u"Ann", said)}), 0);
        ASSERT_NE(nbest_, nullptr);
        EXPECT_EQ(str(0, 15), reported);
        EXPECT_EQ(fakeOemPbook().liveLocationIterators, walks) << "a location walk left open";
        // Once the text is replaced it is no longer what the engine heard, so the value carries
        // neither a word class nor word ids.
        if (std::u16string(said) != reported) {
            EXPECT_EQ(dvk_nbest_getWordClass(nbest_, 0, 15), nullptr);
            const uint32_t* ids;
            EXPECT_EQ(dvk_nbest_getWordIds(nbest_, 0, 15, &ids), 0);
        }
    }
}

TEST_F(VreResultTest, NamesOfNoContactAreRemoved)
{
    // Ann is still in the model but no longer in the phone book, as when a contact is deleted
    // after the grammar was built.
    fakeOemPbook().contacts = {FakePbookEntry{u"Bob"}};
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann"), callChoice(u"call", u"Bob")}), 0);
    ASSERT_EQ(dvk_nbest_getCount(nbest_), 1);
    EXPECT_EQ(str(0, 20), u"Bob");
    dvk_nbest_destroy(&nbest_);
    fakeOemPbook().contacts.clear();
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann"), callChoice(u"call", u"Bob")}), 0);
    // The call still succeeds when no entry is left. Callers must test the pointer and not just
    // the result code.
    EXPECT_EQ(nbest_, nullptr);
    // Entries without a name stay.
    ASSERT_EQ(recognise({FakeChoice{"callName", {{"call", u"call"}}}}), 0);
    ASSERT_NE(nbest_, nullptr);
    EXPECT_EQ(dvk_nbest_getCount(nbest_), 1);
}

// The engine rated the best choice against its runner-up. A best that names
// no contact (one deleted since the grammar was built) leaves the runner-up,
// heard less well, at the top: nothing rated it, so the list has no
// confidence and the name is asked about rather than called. A runner-up
// naming no contact leaves the best and its rating as they were.
TEST_F(VreResultTest, ABestNamingNoContactLeavesTheListWithoutAConfidence)
{
    // The closeness says how near a choice came to the best one.
    auto named = [](const char16_t* name, int32_t closeness) {
        FakeChoice choice = callChoice(u"call", name);
        choice.closeness = closeness;
        return choice;
    };
    const FakePbookEntry bob{u"Bob"};
    const struct {
        const char* what;
        std::vector<FakePbookEntry> contacts;
        std::vector<FakeChoice> choices;
        int32_t entries;
        // With the best left in place, the confidence is the closeness of the runner-up, 88 in the
        // last two rows, even where that runner-up is removed. It is 0 once the best itself is
        // gone.
        int32_t confidence;
    } rows[] = {
        {"the best names no contact", {bob}, {named(u"Ann", 90), named(u"Bob", 88)}, 1, 0},
        {"over two runners-up",
         {bob},
         {named(u"Ann", 90), named(u"Bob", 88), callChoice(u"call", u"Bob", u"Home")},
         2,
         0},
        {"the runner-up names no contact", {bob}, {named(u"Bob", 90), named(u"Ann", 88)}, 1, 88},
        {"every name is a contact", {FakePbookEntry{u"Ann"}, bob}, {named(u"Bob", 90), named(u"Ann", 88)}, 2, 88},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fakeOemPbook().contacts = r.contacts;
        ASSERT_EQ(recognise(r.choices), 0);
        ASSERT_NE(nbest_, nullptr);
        EXPECT_EQ(str(0, 20), u"Bob");
        EXPECT_EQ(dvk_nbest_getCount(nbest_), r.entries);
        EXPECT_EQ(dvk_nbest_getConfidence(nbest_), r.confidence);
        dvk_nbest_destroy(&nbest_);
    }
}

TEST_F(VreResultTest, NoChoicesGiveNoList)
{
    // An empty choice list is a success with no list, not an error.
    ASSERT_EQ(recognise({}), 0);
    EXPECT_EQ(nbest_, nullptr);
}

// Hesitations heard beside the commands: when they are the best choice
// nothing was asked for, whatever follows them in the list.
TEST_F(VreResultTest, ABestChoiceOfFillersAloneIsNoResult)
{
    // The hesitations belong to a constraint of their own, so they compete with the commands
    // instead of standing inside one.
    const FakeChoice uh{"hesitation", {{"hesitation", u"uh"}}};
    const FakeChoice uhUm{"hesitation", {{"hesitation", u"uh"}, {"hesitation", u"um"}}};
    const struct {
        const char* name;
        std::vector<FakeChoice> choices;
        const char16_t* heard;  // the name of the list's first entry, or none
    } cases[] = {
        {"one filler", {uh, callChoice(u"call", u"Ann")}, nullptr},
        {"fillers only", {uhUm}, nullptr},
        {"fillers then a filler", {uhUm, uh}, nullptr},
        {"a command first", {callChoice(u"call", u"Ann"), uh}, u"Ann"},
    };
    // In the first case a real command follows the filler, and it still must not be taken for the
    // result. In the last case the filler comes second and simply drops out, leaving one entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dvk_nbest_destroy(&nbest_);
        ASSERT_EQ(recognise(c.choices, {&callName_.constraint, &hesitations_.constraint}), 0);
        if (c.heard == nullptr) {
            EXPECT_EQ(nbest_, nullptr);
            continue;
        }
        ASSERT_NE(nbest_, nullptr);
        ASSERT_EQ(dvk_nbest_getCount(nbest_), 1);
        EXPECT_EQ(str(0, 20), c.heard);
    }
}

TEST_F(VreResultTest, DigitGroupsMakeOneValueWhileTheUtteranceKeepsFillers)
{
    ASSERT_EQ(recognise({FakeChoice{"dialNumber",
                                    {{"call", u"call"}, {"callNameFill", u"uh"}, {"digits1", u"5"}, {"digits1", u"5"},
                                     {"digits1", u"5"}}}},
                        {&dialNumber_.constraint}),
              0);
    ASSERT_NE(nbest_, nullptr);
    EXPECT_EQ(str(0, 6), u"555");
    // Two keys for five words: the command and the joined digits. The filler gets none.
    EXPECT_EQ(dvk_nbest_getKeyCount(nbest_, 0), 2);
    const uint32_t* ids;
    // The value is one text, but it keeps an id for each of its three words.
    EXPECT_EQ(dvk_nbest_getWordIds(nbest_, 0, 6, &ids), 3);
    // The utterance is what was said, so it keeps the filler and puts spaces between the digits.
    EXPECT_EQ(text16(dvk_nbest_getUtt(nbest_, 0)), u"call uh 5 5 5");
}

TEST_F(VreResultTest, DiallingWordsAreParsedWithTheConstraintsRules)
{
    const dvk_constraints_RuleSet* rules = dvk_constraints_getDigitRules();
    FakeChoice number{"callNumber", {{"call", u"call"}}};
    for (const char16_t* digit : {u"5", u"5", u"5", u"1", u"2", u"3", u"4"})
        number.runs.push_back({"digits1", digit});
    // One change is scripted for the parse, so the choice is parsed a second time and the log
    // shows the same call twice.
    fakeBrevit().parseChanges = 1;
    ASSERT_EQ(recognise({number}, {&callNumber_constraint}), 0);
    // Parsing begins at word 1, which leaves out the command at 0; the seven digits are words 1 to
    // 7.
    EXPECT_EQ(fakeBrevitCalls(from_, {"ParseChoiceWords"}),
              std::vector<std::string>(2, "ParseChoiceWords(0, \"" + std::string(rules->startRule) + "\", 1, 7)"));
    const std::vector<std::string> grammar = fakeBrevitCalls(from_, {"GrammarClear", "GrammarAddNonTerminal"});
    // The two lines below index into the log, so a short one must end the test here.
    ASSERT_GT(grammar.size(), 1u);
    // The grammar is emptied before rules are added, so that none from an earlier result can
    // remain in it.
    EXPECT_EQ(grammar[0], "GrammarClear");
    EXPECT_EQ(grammar[1], "GrammarAddNonTerminal(\"" + std::string(rules->rules[0].name) + "\", \"" +
                              rules->rules[0].expansion + "\")");
    ASSERT_NE(nbest_, nullptr);
    EXPECT_EQ(str(0, 6), u"5551234");
    // A constraint without rules parses nothing.
    dvk_nbest_destroy(&nbest_);
    ASSERT_EQ(recognise({callChoice(u"call", u"Ann")}), 0);
    EXPECT_TRUE(fakeBrevitCalls(from_, {"ParseChoiceWords", "GrammarAdd"}).empty());
}

// The engine rates the best choice against its runner-up and, once the
// runner-up is dropped, against what is left: 100 when nothing is. A
// runner-up whose digits parse to no number was still heard about as well
// as the best, so the list keeps that closeness; a twin of the best or a
// choice dropped further down is no doubt about what was said. A best that
// parses to nothing leaves a runner-up heard less well at the top: however
// the engine rates it against what is left, the list has no confidence.
TEST_F(VreResultTest, ARunnerUpThatParsesToNothingKeepsTheListsDoubt)
{
    // Makes a command with one digit that the parse will turn down.
    auto digits = [](const char16_t* digit, int32_t closeness) {
        FakeChoice number{"callNumber", {{"call", u"call"}, {"digits1", digit}}};
        number.unparseable = true;
        number.closeness = closeness;
        return number;
    };
    auto named = [](const char16_t* name, int32_t closeness) {
        FakeChoice choice = callChoice(u"call", name);
        choice.closeness = closeness;
        return choice;
    };
    FakeChoice twin{"callName", {{"call", u"call"}, {"callNameFill", u"uh"}, {"names", u"Ann"}}};
    // Far lower than the other values, so a twin wrongly counted as a doubt would show as a
    // confidence of 5 instead of 100.
    twin.closeness = 5;
    // The confidence is the lowest closeness met among runners-up. With 18 dropped and Bob at 40
    // behind it, 18 stays; with Bob at 40 as runner-up, the 18 dropped below him does not count.
    // Two dropped in a row, 18 and then 12, give 12. Where the best is dropped it is 0, even with
    // Bob at 90 behind.
    const struct {
        const char* what;
        std::vector<FakeChoice> choices;
        int32_t entries;
        int32_t confidence;
    } rows[] = {
        {"an unparseable runner-up alone", {callChoice(u"call", u"Ann"), digits(u"2", 18)}, 1, 18},
        {"two unparseable runners-up", {callChoice(u"call", u"Ann"), digits(u"2", 18), digits(u"6", 12)}, 1, 12},
        {"a name below the unparseable runner-up",
         {callChoice(u"call", u"Ann"), digits(u"2", 18), named(u"Bob", 40)},
         2,
         18},
        {"an unparseable choice below the runner-up",
         {callChoice(u"call", u"Ann"), named(u"Bob", 40), digits(u"2", 18)},
         2,
         40},
        {"a twin of the best", {callChoice(u"call", u"Ann"), twin}, 1, 100},
        {"an unparseable best", {digits(u"2", 18), named(u"Ann", 30), named(u"Bob", 90)}, 2, 0},
        {"an unparseable best over one choice", {digits(u"2", 18), named(u"Ann", 30)}, 1, 0},
        {"no runner-up", {callChoice(u"call", u"Ann")}, 1, 70},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Both constraints are needed, as the digits belong to one and the names to the other.
        ASSERT_EQ(recognise(r.choices, {&callName_.constraint, &callNumber_constraint}), 0);
        ASSERT_NE(nbest_, nullptr);
        EXPECT_EQ(str(0, 20), u"Ann");
        EXPECT_EQ(dvk_nbest_getCount(nbest_), r.entries);
        EXPECT_EQ(dvk_nbest_getConfidence(nbest_), r.confidence);
        dvk_nbest_destroy(&nbest_);
    }
}

// A choice of more words than the result reads is dropped, wherever it
// stands, and the list is made of the rest; as a runner-up it still says
// how near it came.
TEST_F(VreResultTest, AChoiceTooLongToReadIsDroppedAndTheRestStands)
{
    FakeChoice tooLong{"callNumber", {{"call", u"call"}}};
    // With the command this makes 46 words. The digits alternate between 1 and 5.
    for (int d = 0; d < 45; ++d)
        tooLong.runs.push_back({"digits1", d % 2 ? u"5" : u"1"});
    tooLong.closeness = 18;
    FakeChoice bob = callChoice(u"call", u"Bob");
    bob.closeness = 40;
    // The long choice is put second, third and first. Its closeness of 18 counts just where it is
    // the runner-up; below Bob the list has his 40.
    const struct {
        const char* what;
        std::vector<FakeChoice> choices;
        std::vector<std::u16string> names;
        int32_t confidence;  // -1: not checked
        const char* discarded;
    } rows[] = {
        {"the runner-up", {callChoice(u"call", u"Ann"), tooLong}, {u"Ann"}, 18, "DiscardChoice(1)"},
        {"below the runner-up", {callChoice(u"call", u"Ann"), bob, tooLong}, {u"Ann", u"Bob"}, 40,
         "DiscardChoice(2)"},
        {"the best", {tooLong, callChoice(u"call", u"Ann"), bob}, {u"Ann", u"Bob"}, -1, "DiscardChoice(0)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(recognise(r.choices, {&callName_.constraint, &callNumber_constraint}), 0);
        ASSERT_NE(nbest_, nullptr);
        // The count has to match before the names are read, since the loop below takes its length
        // from the expected names.
        ASSERT_EQ(dvk_nbest_getCount(nbest_), static_cast<int32_t>(r.names.size()));
        for (size_t i = 0; i < r.names.size(); ++i)
            EXPECT_EQ(str(static_cast<int32_t>(i), 20), r.names[i]);
        if (r.confidence >= 0) {
            EXPECT_EQ(dvk_nbest_getConfidence(nbest_), r.confidence);
        }
        const std::vector<std::string> discards = fakeBrevitCalls(from_, {"DiscardChoice"});
        ASSERT_FALSE(discards.empty());
        // The first discard names the place of the long choice. Further discards are allowed and
        // not compared.
        EXPECT_EQ(discards[0], r.discarded);
        dvk_nbest_destroy(&nbest_);
    }
}

// Groups must follow one another through the words: overlapping ones, or
// ones out of order, would be copied twice over when the fillers are taken
// out, past the end of the words. Such a choice is refused as any other
// unreadable result is.
TEST_F(VreResultTest, AChoiceWhoseGroupsOverlapOrComeOutOfOrderIsRefused)
{
    const struct {
        const char* what;
        // Each pair is a group's first word and its number of words. A group may not start before
        // the one before it ends: {0, 2} covers words 0 and 1, so a next group starting at 1
        // overlaps it.
        std::vector<std::pair<int32_t, int32_t>> groups;  // over "call Ann Home"
        int32_t result;
    } rows[] = {
        {"in order", {{0, 1}, {1, 1}, {2, 1}}, 0},
        {"overlapping", {{0, 2}, {1, 2}, {2, 1}}, 1},
        {"the same words twice", {{0, 3}, {0, 3}, {2, 1}}, 1},
        {"out of order", {{1, 1}, {0, 1}, {2, 1}}, 1},
        {"a later group before an earlier one's end", {{0, 1}, {2, 1}, {1, 1}}, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        FakeChoice choice = callChoice(u"call", u"Ann", u"Home");
        choice.groups = r.groups;
        EXPECT_EQ(recognise({choice}), r.result);
        // A list is there exactly when the call succeeded, so a refused choice leaves nothing half
        // made.
        EXPECT_EQ(nbest_ != nullptr, r.result == 0);
        dvk_nbest_destroy(&nbest_);
    }
}

TEST_F(VreResultTest, JapaneseValuesKeepTheirSpokenForms)
{
    installModelSet("lvr_jajp.bin", FakeModelSet{true, "jajp", 92, 4, 8000});
    // The words and the model set are changed first, because the recogniser is made anew over them
    // by create() below.
    fakeBrevit().modelClasses["names"] = {u"山田", u"太郎"};
    dvk_vre_destroy(&vre_);
    create(kJapanese);
    // The contact is written without a space while the engine hears two words, so the name must be
    // joined before it is looked up, or it would match nobody and be removed.
    fakeOemPbook().contacts = {FakePbookEntry{u"山田太郎"}};
    ASSERT_EQ(recognise({FakeChoice{"lookup", {{"names", u"山田 太郎"}}}}, {&lookup_.constraint}), 0);
    ASSERT_NE(nbest_, nullptr);
    EXPECT_EQ(str(0, 20), u"山田太郎");
    EXPECT_EQ(text16(dvk_nbest_getSpokenForm(nbest_, 0, 20)), u"山田太郎");
}

TEST_F(VreResultTest, AnyFailingEngineCallEndsWithNoList)
{
    // Each script answers the calls of one entry in order, so normal results in front move the
    // failure to a later call: PrepareChoiceList fails on its third, GetChoiceAndScoreExtended on
    // its second.
    const std::pair<const char*, std::deque<EBrevit>> cases[] = {
        {"DiscardChoice", {EBrevit_BadArgument}},
        {"PrepareChoiceList", {kFakeNormal, kFakeNormal, EBrevit_EngineError}},
        {"FindBestParse", {EBrevit_EngineError}},
        {"GetChoiceAndScoreExtended", {kFakeNormal, EBrevit_BufferTooSmall}},
        {"GrammarClear", {EBrevit_EngineError}},
        {"RerecognizeChoiceList", {EBrevit_MemoryError}},
        {"GetSurfaceFormU", {EBrevit_BadArgument}},
    };
    // The twin is there to bring about a discard and a new rating, which the DiscardChoice and
    // RerecognizeChoiceList cases need in order to fail.
    FakeChoice withFiller{"callName", {{"call", u"call"}, {"callNameFill", u"uh"}, {"names", u"Ann"}}};
    for (const auto& [entry, script] : cases) {
        SCOPED_TRACE(entry);
        // Clears what an earlier case may have left in its script, so that one entry at a time
        // fails.
        fakeBrevit().results.clear();
        fakeBrevit().results[entry] = script;
        const size_t before = fakeBrevit().calls.size();
        EXPECT_EQ(recognise({callChoice(u"call", u"Ann"), withFiller, callChoice(u"call", u"Bob")}), 1);
        EXPECT_EQ(nbest_, nullptr);
        // Once failed, never asked again.
        EXPECT_LE(fakeBrevitCalls(before, {entry}).size(), script.size());
    }
}

TEST_F(VreResultTest, EveryAllocationFailingInTurnLeavesNoListAndNoLeak)
{
    const std::vector<FakeChoice> choices = {callChoice(u"call", u"Ann", u"Cell"),
                                             callChoice(u"call", u"Bob", u"House")};
    // Each round lets one more allocation succeed than the round before, until the whole result
    // can be made. Every point of failure on the way is passed once.
    for (long n = 0;; ++n) {
        // Ends the test if no round succeeds, where the loop would otherwise run for ever.
        ASSERT_LT(n, 500);
        const long live = dvk_mem_liveBlocks();
        fakeBrevit().choices = choices;
        dvk_constraints_Constraint* list[] = {&callName_.constraint, nullptr};
        // Start and stop are called directly and not through recognise(), so that the failure can
        // be switched on after them and strike only while the result is made.
        ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, list), 0);
        ASSERT_EQ(dvk_vre_stopRecog(vre_, 0), 0);
        dvk_mem_failAfter(n);
        const int32_t result = dvk_vre_getResult(vre_, &nbest_);
        // Switched off before anything is checked, so the checks and the next round can allocate
        // again.
        dvk_mem_failAfter(-1);
        if (result == 0) {
            ASSERT_NE(nbest_, nullptr);
            EXPECT_EQ(dvk_nbest_getCount(nbest_), 2);
            // \"House\" has become \"Home\", which shows that the round that succeeds also covers
            // the allocations for replacing a location.
            EXPECT_EQ(str(1, 15), u"Home");
            break;
        }
        EXPECT_EQ(nbest_, nullptr);
        // The count was taken before the start, so a block kept by any of the three calls would
        // show here.
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(fakeOemPbook().liveLocationIterators, 0);
    }
}

}  // namespace
