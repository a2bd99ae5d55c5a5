// The bring-up's outside steps on their own: the language, the board type
// and the last call against merrowind-sim's peers on a private bus; the
// launch parameters, the audio routing's replies, the resource bundle and
// the removal of other languages' voice data without one.
#include "oem/dvk_oem_file.h"
#include "platform/bus/wex_sorna_service.h"
#include "platform/core/wex_root.h"
#include "src/AudiodServiceHandler.h"
#include "src/BoardTypeSettingGetter.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvAudioControls.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvLastOutgoingCallGetter.h"
#include "src/QrvResourceBundle.h"
#include "src/QrvSettings.h"
#include "src/QrvWorkQueues.h"
#include "src/UIServiceHandler.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/platform/bus/sim_process.h"
#include "tests/src/handler/handler_doubles.h"
#include "tests/src/resources_util.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives the bring-up steps with replies, either parsed from text and handed straight to a
// handler's Result, or fetched from a simulator process over the bus. The outcome is then read
// from process-wide settings, the captured log and the double that counts session ends. Because
// the settings are static they outlive a test, so tests reset them or plant a known value first,
// and tests on the bus wait for the peer's name before they send. The constant here exists only to
// run the private bus setup during static initialisation; the comma expression supplies its value.
const bool kBus = (privateBusForEveryTest(), true);

// Comparisons with this text are exact, so an expected literal must also match the key order and
// spacing: no blanks, and keys in byte order, with "URL" ahead of "action".
std::string json(const WexObject& value)
{
    std::string text;
    value.toJson(text);
    return text;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A bad literal
// therefore fails the test, printing the text, but the caller still goes on with whatever the
// value holds.
WexObject parse(const std::string& text)
{
    WexObject value;
    EXPECT_EQ(WexObject::parse(text, value), WexErrNone) << text;
    return value;
}

// A preferences reply as the system service gives it.
std::string prefs(const char* language, const char* country, const char* enabled = "true")
{
    // The flag is inserted without quotes, so it must be a JSON literal such as true; language and
    // country are quoted but not escaped. For example, "en" and "ca" give
    // {"locale":{"languageCode":"en","countryCode":"ca"},"enableVoiceCommand":true}.
    return std::string(R"({"locale":{"languageCode":")") + language + R"(","countryCode":")" + country +
           R"("},"enableVoiceCommand":)" + enabled + "}";
}

// Delivers a reply to a fresh language getter, as the bus would.
void answerLanguage(const std::string& reply, WexErr err = WexErrNone)
{
    // A null service is enough because Result is called by hand and no request has to go out.
    auto getter = wexMakeRefCounted<QrvLangSettingGetter>(nullptr);
    WexObject object = parse(reply);
    getter->Result(object, err);
}

class BringupSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        QrvWorkQueuesInit();
        WexLogger::configure("*=0");
        // The language and the bundle are static, so without these resets a test that expects
        // LANG_UNKNOWN or a missing bundle would depend on which test ran before it.
        QrvLangSettingGetter::resetForTesting();
        QrvResourceBundleNS::resetForTesting();
    }

    // gtest builds a new fixture object for each test, so log counts and session-end counts start
    // afresh every time.
    LogCapture log;
    ServiceEndDouble end;
};

// ---- the language -------------------------------------------------------------------

struct LocaleCase {
    const char* language;
    const char* country;
    // Not unique to a locale: fr/BE and e/US both expect 30 while their strings differ.
    int32_t id;
    // The language part keeps the case it came in, while the country may be replaced: en/ca
    // becomes "enus", es/US becomes "esmx".
    const char* string;
    // The form used in file names is all lower case. Longer codes are cut, so zh/TWN and zho/TW
    // both give "zhtw".
    const char* fileString;
};

TEST_F(BringupSteps, LocalesMapToTheSuiteLanguage)
{
    // EN/CA shows that matching ignores case: it gets id 5 like en/ca, keeps its capitals in
    // "ENus", and has "enus" as its file string.
    const LocaleCase cases[] = {
        {"en", "ca", 5, "enus", "enus"},  {"es", "US", 7, "esmx", "esmx"}, {"es", "ES", 6, "esES", "eses"},
        {"de", "DE", 1, "deDE", "dede"},  {"en", "IE", 4, "engb", "engb"}, {"fr", "BE", 30, "frBE", "frbe"},
        {"zh", "TWN", 29, "zhTWN", "zhtw"},  {"zho", "TW", 29, "zhoTW", "zhtw"}, {"EN", "CA", 5, "ENus", "enus"},
        {"e", "US", 30, "eUS", "eus"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.country);
        // Without a reset for each row, a reply that set nothing could pass on the value left by
        // the row before.
        QrvLangSettingGetter::resetForTesting();
        answerLanguage(prefs(c.language, c.country));
        EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguage(), c.id);
        EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguageString().str(), c.string);
        // The raw string is the two codes joined exactly as received, before any country is
        // replaced: "enca" where the mapped string is "enus".
        EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguageStringRaw().str(), std::string(c.language) + c.country);
        EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguageFileString(), c.fileString);
    }
    // Even an unknown locale is reported to the bring-up.
    EXPECT_EQ(log.count("languageSettingIdentifiedStatic: no request handler"), std::size(cases));
    EXPECT_EQ(end.total(), 0);
}

TEST_F(BringupSteps, VoiceCommandDisabledOrAbsentShutsDown)
{
    // The flag has to be present and true. A reply that leaves it out is treated like one that
    // says false.
    for (const char* reply : {R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":false})",
                              R"({"locale":{"languageCode":"en","countryCode":"US"}})"})
        answerLanguage(reply);
    EXPECT_EQ(end.shutdowns, 2);
    // Both replies carry a valid en/US locale, yet it is not taken over when voice command is off.
    EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguage(), QrvLangSettingGetter::LANG_UNKNOWN);
    // That log line is the trace of the bring-up being told about a language, so a count of zero
    // means it was not told.
    EXPECT_EQ(log.count("no request handler"), 0u);
}

TEST_F(BringupSteps, AReplyErrorOrAMissingLocaleLeavesTheLanguageUnknown)
{
    // The body is a good de/DE reply, so only the error code can be what keeps the language
    // unknown.
    answerLanguage(prefs("de", "DE"), WexErrBus);
    // Half a locale is not stored: "de" without a country leaves the language unknown.
    answerLanguage(R"({"enableVoiceCommand":true,"locale":{"languageCode":"de"}})");
    EXPECT_EQ(QrvLangSettingGetter::getCurrentLanguage(), QrvLangSettingGetter::LANG_UNKNOWN);
    // Unlike a disabled voice command, neither case ends the session here.
    EXPECT_EQ(end.total(), 0);
    EXPECT_EQ(log.count("no request handler"), 0u);
}

TEST_F(BringupSteps, TheLanguageComesFromTheSystemServiceOnce)
{
    // g_mkstemp writes the final name over the XXXXXX, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/mwprefs.XXXXXX";
    int fd = g_mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = prefs("en", "ca");
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // Started only after the file is written and closed, so the simulator cannot read half a
    // reply.
    SimProcess sim({"--prefs", path});
    WexSornaService service{true, nullptr};
    ASSERT_EQ(service.open("com.orvel.test.steps"), WexErrNone);
    // The simulator is a separate process and may not own its name yet; a request sent too early
    // would have no peer to answer it.
    ASSERT_TRUE(waitForName(service.getService()->connection, "com.orvel.systemservice"));
    // A request that cannot be sent leaves nothing outstanding: the next one goes out.
    EXPECT_NE(QrvLangSettingGetter::init(nullptr), WexErrNone);
    ASSERT_EQ(QrvLangSettingGetter::init(&service), WexErrNone);
    ASSERT_EQ(QrvLangSettingGetter::init(&service), WexErrNone);  // outstanding: nothing sent
    // The line shows the raw string, the mapped one and the id for en/ca, so it proves the reply
    // went through the whole mapping.
    ASSERT_TRUE(runUntil([&] { return log.contains("found language enca (enus) (5)"); }));
    // The condition is never true, so this just keeps the loop running for a while. A second
    // reply, had a second request been sent, would get its chance to arrive before the count is
    // checked.
    runUntil([] { return false; }, 200);
    EXPECT_EQ(log.count("found language"), 1u);
    service.close();
    g_unlink(path);
}

// ---- board type and last call ---------------------------------------------------------

class Board : public BoardTypeSettingGetter {
public:
    // start() is called from this body rather than a base constructor: by then the counter is
    // initialised and a virtual completion reaches the override below.
    explicit Board(WexService* service) : BoardTypeSettingGetter(service) { start(); }
    // Counts the calls instead of setting a flag, so waiting for exactly 1 does not accept a
    // double completion already delivered.
    void boardTypeSettingRead() override { ++read; }
    int read = 0;
};

class LastCall : public QrvLastOutgoingCallGetter {
public:
    // Started in the derived constructor for the same reason as Board.
    explicit LastCall(WexService* service) : QrvLastOutgoingCallGetter(service) { start(); }
    void outgoingCallGetterdone() override { ++done; }
    int done = 0;
};

TEST_F(BringupSteps, BoardTypeAndLastCallFromThePlatform)
{
    SimProcess sim;
    WexSornaService service{true, nullptr};
    ASSERT_EQ(service.open("com.orvel.test.steps"), WexErrNone);
    ASSERT_TRUE(waitForName(service.getService()->connection, "com.orvel.preferences"));

    // A known value to compare with, so the failed read can be seen to leave the setting alone.
    QrvSettings::setBoardType("before");
    // The sim reads its script and the bus apart: a mark printed back says
    // the failure is armed before the request goes out.
    sim.send("board-fail");
    sim.send("mark armed");
    ASSERT_GE(sim.waitLine("armed"), 0);
    {
        // Nothing depends on the board type: the bring-up goes on without it.
        Board failing(&service);
        // The completion has to come even though the read fails, otherwise the bring-up would hang
        // on this step.
        ASSERT_TRUE(runUntil([&] { return failing.read == 1; }));
        EXPECT_TRUE(log.contains("Result: err="));
        EXPECT_EQ(QrvSettings::getBoardType().str(), "before");
    }
    sim.send("board-type castle");
    sim.send("mark castle");
    ASSERT_GE(sim.waitLine("castle"), 0);
    Board board(&service);
    ASSERT_TRUE(runUntil([&] { return board.read == 1; }));
    EXPECT_EQ(QrvSettings::getBoardType().str(), "castle");

    LastCall last(&service);
    ASSERT_TRUE(runUntil([&] { return last.done == 1; }));
    const QrvSettings::OutgoingCall& call = QrvSettings::getLastOutgoingCall();
    EXPECT_EQ(call.name.str(), "Carl Jensen");
    EXPECT_EQ(call.addr.str(), "6505550142");
    // Upper case with no prefix is the form addressType gives a stored type such as "type_work".
    EXPECT_EQ(call.personAddressType.str(), "WORK");
    service.close();
}

// A call history that cannot be read is no reason to refuse the session:
// redial has no number, as with an empty history, and the bring-up goes on.
TEST_F(BringupSteps, ALastCallThatCannotBeReadLeavesNoNumberAndGoesOn)
{
    struct Case {
        const char* name;
        const char* history;  // the call-history kind file; none: the kind is not registered
    };
    const Case cases[] = {
        {"no call history at all", nullptr},
        {"the last call without a number",
         R"({"kind": {"id": "com.orvel.phonecall:1", "owner": "com.orvel.phone"},
             "records": [{"_id": "c1", "_rev": 1, "type": "outgoing", "timestamp": 1,
                          "from": [{"addr": "", "service": "phone"}],
                          "to": [{"name": "Ann Lee", "service": "phone"}]}]})"},
        {"the last call's number not a text",
         R"({"kind": {"id": "com.orvel.phonecall:1", "owner": "com.orvel.phone"},
             "records": [{"_id": "c1", "_rev": 1, "type": "outgoing", "timestamp": 1,
                          "from": [{"addr": "", "service": "phone"}],
                          "to": [{"name": "Ann Lee", "addr": 4085550101, "service": "phone"}]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop because g_mkdtemp overwrites the template; each case needs a
        // fresh XXXXXX.
        char dir[] = "/tmp/mwcalls.XXXXXX";
        ASSERT_NE(g_mkdtemp(dir), nullptr);
        // The file is named after the kind id, with the colon of "com.orvel.phonecall:1" turned
        // into an underscore.
        const std::string file = std::string(dir) + "/com.orvel.phonecall_1.json";
        if (c.history != nullptr) {
            ASSERT_TRUE(g_file_set_contents(file.c_str(), c.history, -1, nullptr));
        }
        {
            // The data directory is given at start, so each case has its own simulator. The inner
            // block ends the simulator and the service before the directory is removed.
            SimProcess sim({"--data", dir});
            WexSornaService service{true, nullptr};
            ASSERT_EQ(service.open("com.orvel.test.steps"), WexErrNone);
            ASSERT_TRUE(waitForName(service.getService()->connection, "com.orvel.db"));
            // Planted so that the empty fields expected below prove the old call was cleared, not
            // merely never set.
            QrvSettings::setLastOutgoingCall({"Before", "5551234", "HOME"});
            LastCall last(&service);
            ASSERT_TRUE(runUntil([&] { return last.done == 1; }));
            const QrvSettings::OutgoingCall& call = QrvSettings::getLastOutgoingCall();
            // The name goes as well, even where the record has one: without a usable number
            // nothing of the call is kept.
            EXPECT_EQ(call.name.str(), "");
            EXPECT_EQ(call.addr.str(), "");
            EXPECT_EQ(call.personAddressType.str(), "");
            service.close();
        }
        std::filesystem::remove_all(dir);
    }
}

TEST(LastOutgoingCall, AddressTypes)
{
    // The "type_" prefix is matched in either case and removed, and the rest is put in upper case.
    // Text without the whole prefix comes back unchanged, so "home" stays lower case, "typ" stays
    // "typ", and "type_" alone leaves an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"type_mobile", "MOBILE"}, {"TYPE_work", "WORK"}, {"home", "home"}, {"", ""}, {"type_", ""}, {"typ", "typ"},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(QrvLastOutgoingCallGetter::addressType(stored), expected) << stored;
}

// ---- the UI launch ------------------------------------------------------------------

TEST_F(BringupSteps, LaunchParametersPerReason)
{
    // Supplies the tickets of watched downloads; it starts with none, which the downloading case
    // in the table relies on.
    LangPackDownloadDouble download;
    // The language selects the pack, hence "dede" in the expected URL and 715344 as the size.
    answerLanguage(prefs("de", "DE"));
    struct Case {
        QrvUiStep::Reason_E reason;
        const char* params;
    };
    const Case cases[] = {
        {QrvUiStep::REASON_SESSION_START, R"({"action":"voicecommand","reason":"session start"})"},
        {QrvUiStep::REASON_NO_LANG,
         R"({"URL":"merrowind-lang-dede_20110107.1.16_all.ipk","action":"voicecommand","reason":"no language pack",)"
         R"("size":715344,"targetDir":"/media/internal/downloads","targetFilename":"voiceCommandLanguagePack.ipk"})"},
        // No download watched.
        {QrvUiStep::REASON_DOWNLOADING, R"({"action":"voicecommand","reason":"no language pack","size":715344,"ticket":0})"},
        {static_cast<QrvUiStep::Reason_E>(7), R"({"action":"voicecommand","reason":"unknown"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(UIServiceHandler::launchParams(c.reason)), c.params) << c.reason;
    // Comes from the downloading case: with no ticket to report, the parameters are still built,
    // with ticket 0, and the inconsistency is only logged.
    EXPECT_TRUE(log.contains("state error in language pack download."));

    download.tickets.push_back(77);
    EXPECT_EQ(json(UIServiceHandler::launchParams(QrvUiStep::REASON_DOWNLOADING)),
              R"({"action":"voicecommand","reason":"no language pack","size":715344,"ticket":77})");
    // A language without a pack row.
    answerLanguage(prefs("ko", "KR"));
    // With no row for ko/KR the size is 800 instead of a pack's own, while the ticket still comes
    // from the watched download.
    EXPECT_EQ(json(UIServiceHandler::launchParams(QrvUiStep::REASON_DOWNLOADING)),
              R"({"action":"voicecommand","reason":"no language pack","size":800,"ticket":77})");
}

// ---- the audio routing's replies ------------------------------------------------------

class CaptureInit : public QrvMediaCaptureControl {
public:
    // Registers itself as the process-wide capture control, so it must exist before a status is
    // delivered.
    CaptureInit() { QrvMediaCaptureControl::set(this); }
    // Unregisters, so that no pointer to a destroyed object stays behind for later tests.
    ~CaptureInit() override { QrvMediaCaptureControl::set(nullptr); }
    // Reports completion at once, so a shutdown that waits for capture to stop is not held up.
    void shutdownStart(Done done) override { done(); }
    void init() override { ++inits; }
    int inits = 0;
};

TEST_F(BringupSteps, AudioStatusReplies)
{
    CaptureInit capture;
    auto subscription = wexMakeRefCounted<AudiodServiceHandler>(AudiodServiceHandler::STATUS_SUBSCRIPTION);
    // Every reply goes to the same handler, because what a status does depends on whether one was
    // accepted before it.
    auto deliver = [&](const char* reply, WexErr err = WexErrNone) {
        WexObject object = parse(reply);
        return subscription->Result(object, err);
    };
    // Not usable: no scenario; the bring-up waits for the next status.
    deliver(R"({"active":true})");
    // A status without a scenario does not count as the first one; the next delivery still starts
    // capture.
    EXPECT_EQ(capture.inits, 0);
    EXPECT_TRUE(log.contains("Can't find scenario field"));
    EXPECT_EQ(end.total(), 0);

    // The first status: stored, capture started, inactive or not.
    deliver(R"({"scenario":"voice_command_headset_mic","active":false})");
    EXPECT_EQ(QrvSettings::getAudioSourceType(), QrvSettings::AUDIO_SOURCE_HEADSET);
    EXPECT_EQ(capture.inits, 1);
    EXPECT_TRUE(log.contains("notifyAudiodSubscrReceived"));
    EXPECT_EQ(end.total(), 0);

    // A repeated status with the same scenario that is still active is only logged.
    deliver(R"({"scenario":"voice_command_headset_mic","active":true})");
    EXPECT_TRUE(log.contains("Expecting only one audiod status response"));
    EXPECT_EQ(end.total(), 0);

    // A later inactive one ends the session, after the change is stored.
    deliver(R"({"scenario":"voice_command_bluetooth_sco","active":false})");
    EXPECT_TRUE(log.contains("Audiod changing scenario in the middle of a session.  Not supported."));
    // The new source is stored although the change is reported as unsupported.
    EXPECT_EQ(QrvSettings::getAudioSourceType(), QrvSettings::AUDIO_SOURCE_BLUETOOTH);
    // Ends through closing, not shutdown, unlike the errors before capture in the next test.
    EXPECT_EQ(end.closings, 1);
    EXPECT_EQ(capture.inits, 1);
}

// The audio routing refuses the activation, or ends the status subscription
// before its first status: capture can never start, and the session ends at
// once; an error after the first status changes nothing.
TEST_F(BringupSteps, AudioRoutingErrorsBeforeCaptureEndTheSession)
{
    CaptureInit capture;
    const struct {
        const char* name;
        AudiodServiceHandler::CmdType_E type;
        // Whether a good status is delivered before the error; this alone separates the second
        // case from the third.
        bool statusFirst;
        int shutdowns;
    } cases[] = {
        {"activation refused", AudiodServiceHandler::ACTIVATE, false, 1},
        {"subscription ended before its first status", AudiodServiceHandler::STATUS_SUBSCRIPTION, false, 1},
        {"subscription ended after its first status", AudiodServiceHandler::STATUS_SUBSCRIPTION, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh doubles for each case, so shutdowns and log lines of an earlier case are not
        // counted again.
        LogCapture caseLog;
        ServiceEndDouble caseEnd;
        // The flag is static and the first two cases set it; left alone, it would make the third
        // case fail.
        QrVoiceCmdServiceApp::s_exitFailure = false;
        auto handler = wexMakeRefCounted<AudiodServiceHandler>(c.type);
        if (c.statusFirst) {
            WexObject status = parse(R"({"scenario":"voice_command_headset","active":true})");
            handler->Result(status, WexErrNone);
        }
        // An empty object is enough, since the error code is what decides here.
        WexObject reply = parse("{}");
        handler->Result(reply, WexErrBus);
        EXPECT_EQ(caseEnd.shutdowns, c.shutdowns);
        EXPECT_EQ(caseEnd.closings, 0);
        EXPECT_EQ(caseLog.contains("Audio start failure.  Exiting..."), c.shutdowns > 0);
        // A session that could never listen ends as a failure.
        EXPECT_EQ(QrVoiceCmdServiceApp::s_exitFailure, c.shutdowns > 0);
    }
}

TEST_F(BringupSteps, AudioScenarios)
{
    // The last entry shows that scenario names are case sensitive: in capitals the headset name is
    // unknown and gives no source.
    const std::pair<const char*, QrvSettings::AudioSourceType> cases[] = {
        {"voice_command_bluetooth_sco", QrvSettings::AUDIO_SOURCE_BLUETOOTH},
        {"voice_command_back_speaker", QrvSettings::AUDIO_SOURCE_HANDSET},
        {"voice_command_headset", QrvSettings::AUDIO_SOURCE_HEADSET},
        {"VOICE_COMMAND_HEADSET", QrvSettings::AUDIO_SOURCE_NONE},
    };
    for (const auto& [scenario, type] : cases) {
        // A new handler each time makes every reply a first status, so no case runs into the
        // handling of a scenario change.
        auto subscription = wexMakeRefCounted<AudiodServiceHandler>(AudiodServiceHandler::STATUS_SUBSCRIPTION);
        WexObject reply = parse(std::string(R"({"scenario":")") + scenario + "\"}");
        subscription->Result(reply, WexErrNone);
        EXPECT_EQ(QrvSettings::getAudioSourceType(), type) << scenario;
    }
    // One of the four names is rejected, so the line appears once.
    EXPECT_EQ(log.count("bad audiod scenario setting"), 1u);
}

TEST_F(BringupSteps, TheDeactivationReplyShutsDown)
{
    SimProcess sim;
    WexSornaService service{true, nullptr};
    ASSERT_EQ(service.open("com.orvel.test.steps"), WexErrNone);
    ASSERT_TRUE(waitForName(service.getService()->connection, "com.orvel.audio"));
    ASSERT_EQ(AudiodServiceHandler::deactivate(&service), WexErrNone);
    // The shutdown is awaited on the loop because it follows the reply to the deactivation.
    ASSERT_TRUE(runUntil([&] { return end.shutdowns == 1; }));
    // The first line the simulator prints is the request as it received it, which shows that
    // "active" was sent as false.
    EXPECT_EQ(sim.lines.at(0), R"({"method":"voiceCommand/control","params":{"active":false}})");
    EXPECT_TRUE(log.contains("Result: audiod deactivate"));
    service.close();
}

// ---- localised texts and voice data ---------------------------------------------------

TEST_F(BringupSteps, TheVoicemailEntryFollowsTheBundle)
{
    ASSERT_TRUE(installResources());
    // No language yet: no bundle.
    EXPECT_EQ(QrvContactsCommon::getVoicemailNumber(), "VOICE MAIL");
    EXPECT_TRUE(log.contains("language not identified yet.  Resource bundle unavailable."));

    answerLanguage(prefs("de", "DE"));
    // The same call gave the default a moment ago, so the default used while the language was
    // unknown was not kept.
    EXPECT_EQ(QrvContactsCommon::getVoicemailNumber(), "Mailbox");
    auto bundle = QrvResourceBundleNS::QrvGetResourceBundle();
    // ASSERT, because the bundle is dereferenced just below.
    ASSERT_TRUE(bundle);
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(QrvResourceBundleNS::LOCALIZED(*bundle, "HOME", "Home", status), "Home");
    // A missing text is not reported through the status: the caller gets the default it passed in,
    // and only the log tells of the failure.
    EXPECT_EQ(status, U_ZERO_ERROR);
    EXPECT_TRUE(log.contains("localization failure"));
}

TEST_F(BringupSteps, WithoutBundlesTheDefaultStays)
{
    answerLanguage(prefs("ja", "JP"));
    EXPECT_EQ(QrvContactsCommon::getVoicemailNumber(), "VOICE MAIL");
    EXPECT_TRUE(log.contains("Error initializing resource bundle"));
    // Tried again on the next use.
    EXPECT_EQ(QrvContactsCommon::getVoicemailNumber(), "VOICE MAIL");
    // One attempt for each of the two lookups: a failed load is not remembered, so a bundle that
    // turns up later can still be found.
    EXPECT_EQ(log.count("Attempting to load resource bundle for locale ja_JP"), 2u);
}

TEST_F(BringupSteps, OtherLanguagesVoiceDataIsRemoved)
{
    // Sets the file string to "engb", which decides below whose voice data counts as current.
    answerLanguage(prefs("en", "GB"));
    // Leftovers of saves cut short go too; another language's adapted
    // models stay, and the current language's leftovers are its
    // recogniser's to remove.
    const char* files[] = {"dvk_voc_engb.dat",     "dvk_voc_enie.dat",     "dvk_voc_dede.dat",
                           "dvk_voc_enus.dat",     "dvk_voc_dede.dat.tmp", "dvk_mdl_dede.dat.tmp",
                           "dvk_mdl_dede.dat",     "dvk_voc_engb.dat.tmp"};
    for (const char* name : files) {
        const std::string path = QrvFileSystem::makeFullPathname1(name);
        // The returned directory name is newly allocated and belongs to the caller, hence the
        // g_free. The directory is created first because g_file_set_contents does not create
        // parents.
        gchar* dir = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    }
    QrvLangSettingGetter::removeOldVoiceData();
    for (const char* name : files) {
        const std::string n = name;
        // "enie" survives beside "engb" because en/IE maps to the same suite language as en/GB. Of
        // the eight files four stay; the "dede" and "enus" voice data and both "dede" leftovers
        // go.
        const bool kept = n == "dvk_voc_engb.dat" || n == "dvk_voc_enie.dat" || n == "dvk_mdl_dede.dat" ||
                          n == "dvk_voc_engb.dat.tmp";
        // Comparing existence with the expectation checks both directions: a file wrongly kept
        // fails just as one wrongly removed does.
        EXPECT_EQ(g_file_test(QrvFileSystem::makeFullPathname1(name).c_str(), G_FILE_TEST_EXISTS), kept) << name;
    }
}

} // namespace
