// The phone-application peer of merrowind-sim, run as its own process
// against a stand-in voice-command service in this test.
#include "platform/bus/wex_service_request.h"
#include "platform/bus/wex_sorna_service.h"
#include "sim/sim_host.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/platform/bus/sim_process.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The comma expression calls privateBusForEveryTest() while the file's statics are initialised,
// ahead of the test bodies, and then yields true. The variable exists for that call; its value is
// not read.
const bool kBus = (privateBusForEveryTest(), true);

// What the phone application talks to: keeps "registerUI", notes "UIevent".
class FakeVoiceService : public WexService::CategoryHandler {
public:
    // Answers at once and also keeps the message, so a test can send further replies on the same
    // call later, as the service does with its display requests. The first reply alone already
    // makes the sim print one line.
    WexErr registerUI(WexServiceMessage* message)
    {
        // Holding a counted reference keeps the message usable after this method returns. ui is
        // the newest registration, and registrations keeps them all in order of arrival.
        ui = WexRefCountedPtr<WexServiceMessage>(message);
        registrations.push_back(ui);
        // Ties the end of this subscription to the watcher, whose cancels count the cancel test
        // waits on.
        message->notifyCancel(watcher->slot);
        return message->reply();
    }
    // Notes an event as "event/index", so 2 and 0 become "2/0". If either number cannot be read,
    // the error goes back to the caller and nothing is noted, which keeps events a list of
    // complete events.
    WexErr UIevent(WexServiceMessage* message)
    {
        int32_t event = -1;
        int32_t index = -1;
        if (WexErr err = message->payload().get("event", event))
            return err;
        if (WexErr err = message->payload().get("index", index))
            return err;
        events.push_back(std::to_string(event) + "/" + std::to_string(index));
        return message->reply();
    }

    // Null until the first registerUI is dispatched, so bool(ui) serves as the sign that the sim
    // has registered.
    WexRefCountedPtr<WexServiceMessage> ui;
    std::vector<WexRefCountedPtr<WexServiceMessage>> registrations;
    std::vector<std::string> events;
    // One watcher serves all registrations of a handler, so its count does not tell which of them
    // was cancelled.
    WexRefCountedPtr<CancelWatcher> watcher = wexMakeRefCounted<CancelWatcher>();
};

// Binds the bus names to the members above. The names are part of what the sim calls and also
// appear as "method" in the lines it prints. The table closes with an empty entry; new methods go
// before it.
const WexService::CategoryHandler::Method kMethods[] = {
    WexService::CategoryHandler::method("registerUI", &FakeVoiceService::registerUI),
    WexService::CategoryHandler::method("UIevent", &FakeVoiceService::UIevent),
    {},
};

using Sim = SimProcess;

// Puts the voice service on the bus before a test body starts its sim process, so the name is
// there when the sim registers. A Sim declared in a test body is destroyed before TearDown runs,
// so the process is gone by the time the service closes.
class SimPhoneApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_service.open("com.orvel.merrowind"), WexErrNone);
        ASSERT_EQ(m_handler->addMethods(kMethods, false), WexErrNone);
        ASSERT_EQ(m_service.setDefaultCategory(m_handler), WexErrNone);
    }
    void TearDown() override
    {
        // Both ui and registrations hold references to the same messages, so both must be emptied
        // for the messages to be released before the service closes.
        m_handler->ui.reset();
        m_handler->registrations.clear();
        m_service.close();
    }

    WexSornaService m_service{true, nullptr};
    // Declared after m_service, so it is destroyed first.
    WexRefCountedPtr<FakeVoiceService> m_handler = wexMakeRefCounted<FakeVoiceService>();
};

TEST_F(SimPhoneApp, RegistersLogsDisplayRequestsSendsEventsAndCancels)
{
    Sim sim;
    sim.send("register");
    // The sim is another process, so the registration arrives some time after send returns.
    // Without this wait ui could still be null when the reply below uses it.
    ASSERT_TRUE(runUntil([&] { return bool(m_handler->ui); }));
    WexObject request = WexObject::object();
    request.put(WexServiceMessage::ReturnValueKey, true);
    request.put("command", "state");
    // This is the second reply on the one registration, the first being sent by registerUI itself.
    // Hence the two lines awaited next, both with the method "registerUI".
    ASSERT_EQ(m_handler->ui->reply(request), WexErrNone);
    ASSERT_TRUE(sim.waitLines(2));
    EXPECT_EQ(sim.lines[0], R"({"error":0,"method":"registerUI","reply":{"returnValue":true}})");
    // Whole lines are compared, so key order counts: "command" is printed before "returnValue"
    // although it was put in after it.
    EXPECT_EQ(sim.lines[1], R"({"error":0,"method":"registerUI","reply":{"command":"state","returnValue":true}})");

    // The tail from "#" on is a comment in the command language; the event that arrives is just
    // "2/0".
    sim.send("event 2 0   # exit");
    ASSERT_TRUE(sim.waitLines(3));
    EXPECT_EQ(m_handler->events, std::vector<std::string>{"2/0"});
    EXPECT_EQ(sim.lines[2], R"({"error":0,"method":"UIevent","reply":{"returnValue":true}})");

    sim.send("cancel");
    // Waiting here, before quit, ties the cancel to the command; after quit the process leaving
    // the bus could be the cause as well.
    ASSERT_TRUE(runUntil([&] { return m_handler->watcher->cancels == 1; }));
    sim.send("quit");
    ASSERT_TRUE(sim.waitExit());
    EXPECT_EQ(sim.status(), 0);
}

// A script answering for the user compares names by the folded texts: case
// beyond ASCII, an accent precomposed or not, and letters that fold to two.
TEST_F(SimPhoneApp, ScreensCarryTheirNamesCaseFolded)
{
    struct Case {
        const char* shown;
        const char* folded;
    };
    // The expected texts are folded and then composed again. É as one character or as E with a
    // combining accent ends as the same U+00E9, ß becomes "ss", and a capital sigma at the end of
    // a word folds to U+03C3, not to the final form U+03C2.
    const Case cases[] = {
        {"Ann Lee", "ann lee"},
        {"\u00c9mile Zola", "\u00e9mile zola"},         // precomposed
        {"E\u0301MILE ZOLA", "\u00e9mile zola"},        // decomposed
        {"Stra\u00dfe", "strasse"},
        {"\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3", "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c3"},
        {"\u01f0", "\u01f0"},                           // folds to j and a caron
    };
    // With this option the printed line of a display request carries a "folded" object beside the
    // request's own texts.
    Sim sim({"--folded-names"});
    sim.send("register");
    ASSERT_TRUE(runUntil([&] { return bool(m_handler->ui); }));
    WexObject request = WexObject::object();
    request.put("command", "displayCommand");
    request.put("bodyText", "\u00c9MILE");
    WexObject commands = WexObject::array();
    for (const Case& c : cases)
        commands.append(c.shown);
    request.put("commands", commands);
    ASSERT_EQ(m_handler->ui->reply(request), WexErrNone);
    ASSERT_TRUE(sim.waitLines(2));

    WexObject line;
    ASSERT_EQ(WexObject::parse(sim.lines[1], line), WexErrNone) << sim.lines[1];
    WexObject folded;
    ASSERT_EQ(line.get("folded", folded), WexErrNone) << sim.lines[1];
    std::string body;
    EXPECT_EQ(folded.get("bodyText", body), WexErrNone);
    EXPECT_EQ(body, "\u00e9mile");
    WexObject list;
    ASSERT_EQ(folded.get("commands", list), WexErrNone);
    // The loop reads the list by the table's index, so the sizes must agree first; the order of
    // commands must survive folding too.
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string text;
        EXPECT_EQ(list.at(i, text), WexErrNone);
        EXPECT_EQ(text, cases[i].folded) << cases[i].shown;
    }
    // The request had no "items", so the folded object must not make up an empty one.
    EXPECT_FALSE(folded.hasKey("items"));
    sim.send("quit");
    ASSERT_TRUE(sim.waitExit());
}

TEST_F(SimPhoneApp, SecondRegisterReachesTheServiceBeforeTheOldSubscriptionIsCancelled)
{
    Sim sim;
    sim.send("register");
    ASSERT_TRUE(sim.waitLines(1));  // a reply still on its way is not printed once cancelled
    sim.send("register");
    // Arrival order in registrations is what tells the two calls apart: index 0 is the old
    // subscription, index 1 the new one.
    ASSERT_TRUE(runUntil([&] { return m_handler->registrations.size() == 2; }));
    // The new call came first: when it was dispatched the old one still stood.
    ASSERT_TRUE(runUntil([&] { return m_handler->registrations[0]->isCancelled(); }));
    EXPECT_FALSE(m_handler->registrations[1]->isCancelled());

    WexObject request = WexObject::object();
    request.put("command", "displayListen");
    ASSERT_EQ(m_handler->registrations[1]->reply(request), WexErrNone);
    ASSERT_TRUE(sim.waitLines(3)) << testing::PrintToString(sim.lines);
    EXPECT_NE(sim.lines[2].find("displayListen"), std::string::npos) << sim.lines[2];
}

// The screen's timer, as the platform's phone application keeps it: a
// display request with a "defaultTimeout" above 0 starts it, the next
// display request replaces it (states do not), and when it runs out the
// application sends TIMEOUT. Screen 1's short timer is replaced before it
// can run out, so the first timeout must name screen 3.
TEST_F(SimPhoneApp, TheLastScreensTimerSendsTimeout)
{
    Sim sim;
    sim.send("register");
    ASSERT_TRUE(runUntil([&] { return bool(m_handler->ui); }));
    // A negative screen leaves out both "screenId" and "defaultTimeout", the shape of a state
    // message; a timeout of 0 or -1 is still sent. The lambda returns nothing, as ASSERT_EQ
    // requires, and a failure inside it leaves the lambda but not the test.
    const auto show = [&](const char* command, int32_t screen, int32_t timeout) {
        WexObject request = WexObject::object();
        request.put("command", command);
        if (screen >= 0) {
            request.put("screenId", screen);
            request.put("defaultTimeout", timeout);
        }
        ASSERT_EQ(m_handler->ui->reply(request), WexErrNone);
    };
    show("displayText", 1, 150);
    // Screen 2 replaces screen 1's timer without starting its own, since -1 is not above 0. The
    // state message that follows must leave the timers as they are, and screen 3 then starts the
    // one that runs out.
    show("displayListen", 2, -1);
    show("state", -1, 0);
    show("displayConfirm", 3, 400);
    // waitLine gives the index of the matching line, negative if none came. The index is kept
    // because the later search starts behind it.
    const long at = sim.waitLine(R"("method":"screenTimeout")");
    ASSERT_GE(at, 0) << testing::PrintToString(sim.lines);
    // Had screen 1's timer survived, the first such line would read 150 and screen 1.
    EXPECT_EQ(sim.lines[static_cast<size_t>(at)], R"({"defaultTimeout":400,"method":"screenTimeout","screenId":3})");
    ASSERT_TRUE(runUntil([&] { return !m_handler->events.empty(); }));
    EXPECT_EQ(m_handler->events, std::vector<std::string>{"1/0"});

    // A screen without a display time keeps no timer; a new one after it does.
    show("displayText", 4, 0);
    show("displayCommand", 5, 100);
    // Searching from at + 1 skips the first timeout's line.
    ASSERT_GE(sim.waitLine(R"("screenId":5})", static_cast<size_t>(at) + 1), 0) << testing::PrintToString(sim.lines);
    ASSERT_TRUE(runUntil([&] { return m_handler->events.size() == 2; }));
    EXPECT_EQ(m_handler->events[1], "1/0");
    // Two timeout lines in all, for screens 3 and 5, show that screens 1, 2 and 4 printed none up
    // to this point.
    EXPECT_EQ(std::count_if(sim.lines.begin(), sim.lines.end(),
                            [](const std::string& l) { return l.find("screenTimeout") != std::string::npos; }),
              2);
}

TEST_F(SimPhoneApp, ErrorRepliesAreLoggedWithTheirCode)
{
    Sim sim;
    sim.send("event x 0");  // refused by the peer: nothing sent
    // An event without its index is not sent either: the list checked below holds "7/1" alone.
    sim.send("event 5");
    sim.send("event 7 1");
    ASSERT_TRUE(sim.waitLines(1));
    EXPECT_EQ(m_handler->events, std::vector<std::string>{"7/1"});
    // TearDown closes the service again after this test.
    m_service.close();  // the service leaves: the next call fails on the bus
    sim.send("event 1 1");
    ASSERT_TRUE(sim.waitLines(2));
    // Index 1 being the failed call also shows that the two refused commands printed no line;
    // otherwise this would be the reply to event 7.
    EXPECT_NE(sim.lines[1].find(R"("error":-5005)"), std::string::npos) << sim.lines[1];
}

TEST_F(SimPhoneApp, RunsAScriptFileWithPauses)
{
    // g_mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/mwsim.XXXXXX";
    int fd = g_mkstemp(path);
    ASSERT_GE(fd, 0);
    // The pauses give replies time to be printed: the first lets the registration's reply in
    // before the event, the second lets the event's reply in before quit ends the process. Exactly
    // these two lines are expected below.
    const std::string script = "register\nwait 100\nevent 4 2\nwait 1000\nquit\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    Sim sim({"--script", path});
    ASSERT_TRUE(sim.waitExit());
    EXPECT_EQ(sim.status(), 0);
    EXPECT_EQ(m_handler->events, std::vector<std::string>{"4/2"});
    ASSERT_EQ(sim.lines.size(), 2u);
    EXPECT_NE(sim.lines[0].find("registerUI"), std::string::npos);
    EXPECT_NE(sim.lines[1].find("UIevent"), std::string::npos);
    unlink(path);
}

// The replies of one request.
class Answers : public WexSignalHandler {
public:
    // Counts a call as answered well when the bus reported no error and the reply says
    // "returnValue": true. A reply without that key leaves ok false. One entry is added per reply,
    // so the size of results tells how many answers have come.
    WexErr Result(WexObject& reply, WexErr err)
    {
        bool ok = false;
        reply.get("returnValue", ok);
        results.push_back(err == WexErrNone && ok);
        return WexErrNone;
    }
    std::vector<bool> results;
    // The slot points back at this object, so tests keep their Answers pointer until the replies
    // are in.
    WexReplySlot slot{this, &Answers::Result};
};

TEST_F(SimPhoneApp, DatabaseAndApplicationManagerAnswerOnTheOneConnection)
{
    Sim sim;
    auto answers = wexMakeRefCounted<Answers>();
    // Targets are written as "service/method" and split at the slash below: "com.orvel.db/find"
    // gives the service "com.orvel.db" and the method "find".
    const std::pair<const char*, const char*> calls[] = {
        {"com.orvel.db/find", R"({"query":{"from":"com.orvel.person:1","limit":1}})"},
        {"com.orvel.applicationManager/launch",
         R"({"id":"com.orvel.app.phone","params":{"action":"voicecommand","reason":"session start"}})"},
    };
    std::vector<WexRefCountedPtr<WexServiceRequest>> requests;
    for (const auto& [target, payload] : calls) {
        const std::string name(target);
        const size_t slash = name.find('/');
        WexObject params;
        ASSERT_EQ(WexObject::parse(payload, params), WexErrNone);
        WexRefCountedPtr<WexServiceRequest> request;
        ASSERT_EQ(m_service.createRequest(request), WexErrNone);
        // The sim takes its names in its own time after it starts, so the name is awaited before
        // the call; a request sent earlier could find nobody owning it.
        ASSERT_TRUE(waitForName(m_service.getService()->connection, name.substr(0, slash).c_str()));
        ASSERT_EQ(request->send(answers->slot, name.substr(0, slash).c_str(), name.substr(slash + 1).c_str(), params,
                                1),
                  WexErrNone);
        // Keeps a reference to the request beyond this turn of the loop. Its size is also the
        // number of replies to wait for, so calls go out one at a time and results stay in the
        // order of calls.
        requests.push_back(request);
        ASSERT_TRUE(runUntil([&] { return answers->results.size() == requests.size(); }));
    }
    EXPECT_EQ(answers->results, (std::vector<bool>{true, true}));
    // The launch is printed, and a voice-command launch registers the UI.
    ASSERT_GE(sim.waitLine(R"("method":"launch")"), 0);
    // The adjacent literals join into one line, compared whole, so the launch parameters must be
    // printed unchanged, "reason" included.
    EXPECT_NE(std::find(sim.lines.begin(), sim.lines.end(),
                        R"({"method":"launch","params":{"id":"com.orvel.app.phone","params":)"
                        R"({"action":"voicecommand","reason":"session start"}}})"),
              sim.lines.end());
    // No "register" command was sent in this test, so the registration can only come from the
    // launch.
    ASSERT_TRUE(runUntil([&] { return bool(m_handler->ui); }));
}

// A call the phone application is launched to place enters its call log,
// where the next session's redial looks.
TEST_F(SimPhoneApp, ACallItIsLaunchedToPlaceEntersTheCallLog)
{
    Sim sim;
    auto answers = wexMakeRefCounted<Answers>();
    WexObject params;
    ASSERT_EQ(WexObject::parse(R"({"id":"com.orvel.app.phone","params":{"number":"2065550199"}})", params),
              WexErrNone);
    WexRefCountedPtr<WexServiceRequest> request;
    ASSERT_EQ(m_service.createRequest(request), WexErrNone);
    ASSERT_TRUE(waitForName(m_service.getService()->connection, "com.orvel.applicationManager"));
    ASSERT_EQ(request->send(answers->slot, "com.orvel.applicationManager", "launch", params, 1), WexErrNone);
    ASSERT_TRUE(runUntil([&] { return answers->results.size() == 1; }));
    EXPECT_TRUE(answers->results[0]);
    ASSERT_GE(sim.waitLine(R"("method":"launch")"), 0);
    // Sent after the launch was both answered and printed, so the dump shows the log as the launch
    // left it.
    sim.send("db-dump com.orvel.phonecall:1");
    const long dump = sim.waitLine(R"("type":"outgoing")");
    // The index is used to read sim.lines next, so a negative one has to stop the test here.
    ASSERT_GE(dump, 0);
    EXPECT_NE(sim.lines[dump].find(R"("to":[{"addr":"2065550199","service":"phone"}])"), std::string::npos)
        << sim.lines[dump];
}

// A launch succeeds only for an application the desktop has: one it does
// not have, or a launch naming none, is refused rather than reported as
// launched.
TEST_F(SimPhoneApp, ApplicationManagerRefusesApplicationsItDoesNotHave)
{
    Sim sim;
    // The refused rows each break the id and nothing else that matters: unknown, absent, or a
    // known id with more behind it. The last one shows that ids are matched whole, not by their
    // beginning.
    const std::pair<const char*, bool> launches[] = {
        {R"({"id":"com.orvel.app.messaging","params":{"number":"2065550101"}})", true},
        {R"({"id":"com.example.none","params":{}})", false},
        {R"({"params":{"number":"2065550101"}})", false},
        {R"({"id":"com.orvel.app.phone.extra","params":{"number":"2065550101"}})", false},
    };
    ASSERT_TRUE(waitForName(m_service.getService()->connection, "com.orvel.applicationManager"));
    for (const auto& [payload, launched] : launches) {
        // A fresh object per launch makes results[0] the answer to this launch and not to an
        // earlier one.
        auto answers = wexMakeRefCounted<Answers>();
        WexObject params;
        ASSERT_EQ(WexObject::parse(payload, params), WexErrNone);
        WexRefCountedPtr<WexServiceRequest> request;
        ASSERT_EQ(m_service.createRequest(request), WexErrNone);
        ASSERT_EQ(request->send(answers->slot, "com.orvel.applicationManager", "launch", params, 1), WexErrNone);
        // A refused launch still has to be answered; silence would fail here, not count as a
        // refusal.
        ASSERT_TRUE(runUntil([&] { return answers->results.size() == 1; })) << payload;
        EXPECT_EQ(answers->results[0], launched) << payload;
    }
}

// Two peers that answer one method cannot share the connection.
class MethodPeer : public ::SimPeer {
public:
    // The name is kept as a bare pointer, so it must outlive the peer, as the string literals
    // passed below do.
    MethodPeer(const char* name, std::vector<std::string> methods) : m_name(name), m_methods(std::move(methods)) {}
    const char* busName() const override { return m_name; }
    // Succeeds whatever happens, so an error from the host's start in the test below cannot come
    // from a peer.
    WexErr start(WexService&) override { return WexErrNone; }
    WexErr command(const std::vector<std::string>&) override { return WexErrNotFound; }
    void stop() override {}
    std::vector<std::string> methods() const override { return m_methods; }

private:
    const char* m_name;
    std::vector<std::string> m_methods;
};

TEST(SimHost, RefusesTwoPeersListingOneMethod)
{
    SimHost host;
    host.addPeer(std::make_unique<MethodPeer>("com.orvel.test.one", std::vector<std::string>{"find", "get"}));
    // "find" stands first in one list and last in the other, so the clash must be found whatever
    // its position. addPeer reports nothing; the refusal shows in start.
    host.addPeer(std::make_unique<MethodPeer>("com.orvel.test.two", std::vector<std::string>{"launch", "find"}));
    EXPECT_EQ(host.start(), WexErrInvalidArg);
}

// A quit the script reaches before the main loop runs still ends the process.
TEST(SimHost, QuitAtTheStartOfAScriptExits)
{
    // The scripts cover a last line without a newline, one with it, and a quit after a comment and
    // a blank line. In the third, running on past quit would mean sitting in the long wait.
    for (const char* script : {"quit", "quit\n", "# first\n\nquit\nwait 100000\n"}) {
        SCOPED_TRACE(script);
        char path[] = "/tmp/mwsim.XXXXXX";
        int fd = g_mkstemp(path);
        ASSERT_GE(fd, 0);
        const size_t size = std::strlen(script);
        ASSERT_EQ(write(fd, script, size), static_cast<ssize_t>(size));
        close(fd);
        Sim sim({"--script", path});
        // EXPECT and not ASSERT, so a failing script still has its file removed and the remaining
        // scripts are tried.
        EXPECT_TRUE(sim.waitExit());
        EXPECT_EQ(sim.status(), 0);
        unlink(path);
    }
}

} // namespace
