// The merrowind program answering bus calls made with scripts/buscall, on a
// private bus, in the test's platform root. Without a suite a session never
// gets past the bring-up, which is enough for the request handler's answers.
// The program's watchdog outlasts every wait here: a service these tests
// see end has ended by itself.
#include "platform/bus/wex_bus_wire.h"
#include "platform/bus/wex_service_message.h"
#include "platform/bus/wex_sorna_service.h"
#include "platform/core/wex_object.h"
#include "platform/core/wex_root.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/platform/bus/sim_process.h"
#include "src/MediaRecorderService.h"
#include "src/QrvFileSystem.h"
#include "tests/src/file_util.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const bool kBus = (privateBusForEveryTest(), true);

// How long to wait for what must come; a loaded machine may take a while.
constexpr int kPatienceMs = 120000;

constexpr const char* kName = "com.orvel.merrowind";
constexpr const char* kEnglishUs = R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})";

// The desktop peers' preferences naming US English, written into the root;
// where they are.
std::string englishPrefs()
{
    const std::string prefs = wexRootPath("/prefs.json");
    EXPECT_TRUE(g_file_set_contents(prefs.c_str(), kEnglishUs, -1, nullptr));
    return prefs;
}

// Whether the peer NAME came onto the bus.
bool peerOnBus(const char* name)
{
    GDBusConnection* bus = connectToBus();
    const bool up = waitForName(bus, name);
    g_object_unref(bus);
    return up;
}

WexObject parse(const std::string& text)
{
    WexObject value;
    EXPECT_EQ(WexObject::parse(text, value), WexErrNone) << text;
    return value;
}

int64_t errorCode(const WexObject& reply)
{
    int64_t code = 0;
    reply.get("errorCode", code);
    return code;
}

std::string errorText(const WexObject& reply)
{
    std::string text;
    reply.get("errorText", text);
    return text;
}

// scripts/buscall with the built tool, its output collected.
class Buscall {
public:
    explicit Buscall(const std::vector<std::string>& args) : m_process(command(args)) {}
    // Lets buscall cancel its call and leave, as a departing UI does.
    ~Buscall()
    {
        m_process.terminate();
        m_process.finish(kPatienceMs);
    }

    bool finish() { return m_process.finish(kPatienceMs); }
    void interrupt() { m_process.terminate(); }
    std::vector<WexObject> replies() const
    {
        std::vector<WexObject> out;
        for (const std::string& line : m_process.lines())
            if (!line.empty())
                out.push_back(parse(line));
        return out;
    }
    // The only reply of a finished call.
    WexObject reply()
    {
        EXPECT_TRUE(finish());
        std::vector<WexObject> all = replies();
        EXPECT_EQ(all.size(), 1u) << m_process.out();
        return all.empty() ? WexObject() : all[0];
    }
    size_t count() const { return replies().size(); }

private:
    static std::vector<std::string> command(const std::vector<std::string>& args)
    {
        const char* source = std::getenv("MERROWIND_TEST_SOURCE_DIR");
        std::vector<std::string> argv{"env", std::string("MERROWIND_BUSCALL=") + BUSCALL_PATH, "bash",
                                      std::string(source != nullptr ? source : ".") + "/scripts/buscall"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    BusProcess m_process;
};

// The platform's system service in this process, holding the preferences
// request unanswered until told to fail it: a started session waits in its
// bring-up for its language (without the service, the request fails at
// once, and a session without a language ends).
class HeldPreferences {
public:
    HeldPreferences()
    {
        static const WexService::CategoryHandler::Method methods[] = {
            WexService::CategoryHandler::method("getPreferences", &Handler::hold),
            {},
        };
        EXPECT_EQ(m_service.open("com.orvel.systemservice"), WexErrNone);
        EXPECT_EQ(m_service.attach(nullptr), WexErrNone);
        EXPECT_EQ(m_handler->addMethods(methods, false), WexErrNone);
        EXPECT_EQ(m_service.setDefaultCategory(m_handler), WexErrNone);
    }
    ~HeldPreferences() { m_service.close(); }
    HeldPreferences(const HeldPreferences&) = delete;
    HeldPreferences& operator=(const HeldPreferences&) = delete;

    // The request has arrived (it comes on this process's main loop).
    bool asked() const { return m_handler->held != nullptr; }
    void fail() { EXPECT_EQ(m_handler->held->replyError(WexErrFailed, "preferences unavailable"), WexErrNone); }

private:
    class Handler : public WexService::CategoryHandler {
    public:
        WexErr hold(WexServiceMessage* message)
        {
            held = WexRefCountedPtr<WexServiceMessage>(message);
            return WexErrNone;
        }
        WexRefCountedPtr<WexServiceMessage> held;
    };

    WexSornaService m_service{true, nullptr};
    WexRefCountedPtr<Handler> m_handler = wexMakeRefCounted<Handler>();
};

class Merrowind : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(g_mkdir_with_parents(wexRootPath("/var/sorna/preferences").c_str(), 0700), 0);
        ASSERT_TRUE(g_file_set_contents(wexRootPath("/var/sorna/preferences/ran-first-use").c_str(), "", 0, nullptr));
        startService();
    }

    // Starts the service (another one, once the last has ended), its log in
    // a file of its own.
    void startService()
    {
        if (m_service != nullptr) {
            ASSERT_EQ(g_subprocess_get_identifier(m_service), nullptr) << "the last service still runs";
            g_object_unref(m_service);
            m_service = nullptr;
        }
        m_log = wexRootPath("/merrowind" + std::to_string(++m_started) + ".log");
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
        g_subprocess_launcher_setenv(launcher, "MERROWIND_LOG", "*=2", TRUE);
        g_subprocess_launcher_set_stderr_file_path(launcher, m_log.c_str());
        GError* error = nullptr;
        m_service = g_subprocess_launcher_spawn(launcher, &error, MERROWIND_PATH, nullptr);
        g_object_unref(launcher);
        ASSERT_NE(m_service, nullptr) << error->message;
        ASSERT_TRUE(runUntil([&] { return log().find("merrowind started.") != std::string::npos; }, kPatienceMs)) << log();
    }

    void TearDown() override
    {
        if (m_service == nullptr)
            return;
        if (g_subprocess_get_identifier(m_service) != nullptr) {
            g_subprocess_send_signal(m_service, SIGKILL);
            exited();
        }
        g_object_unref(m_service);
    }

    std::string log() const { return readFile(m_log); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    // Waits for the service to end; true when it ended by itself with status 0.
    bool exited() { return exitStatus() == 0; }
    // Waits for the service to end by itself; its exit status, or -1 when
    // it did not end or was ended by a signal.
    int exitStatus()
    {
        if (!runUntil([&] { return g_subprocess_get_identifier(m_service) == nullptr; }, kPatienceMs))
            return -1;
        g_subprocess_wait(m_service, nullptr, nullptr);
        return g_subprocess_get_if_exited(m_service) ? g_subprocess_get_exit_status(m_service) : -1;
    }
    bool running() { return !runUntil([&] { return g_subprocess_get_identifier(m_service) == nullptr; }, 200); }

    // The service's niceness (the 19th field of its /proc stat line).
    int niceness() const
    {
        const char* pid = g_subprocess_get_identifier(m_service);
        const std::string stat = pid != nullptr ? readFile(std::string("/proc/") + pid + "/stat") : "";
        const size_t afterName = stat.rfind(')');
        if (afterName == std::string::npos)
            return 1000;
        gchar** fields = g_strsplit(stat.c_str() + afterName + 2, " ", 0);
        const int value = g_strv_length(fields) > 16 ? std::atoi(fields[16]) : 1000;
        g_strfreev(fields);
        return value;
    }
    // A foreground session lowers the niceness by 2, or says it could not.
    bool raisedPriority(int before) const
    {
        return niceness() == before - 2 || logHas("Unable to decrease nice value");
    }

    GSubprocess* m_service = nullptr;
    std::string m_log;
    int m_started = 0;
};

TEST_F(Merrowind, StopOnAFreshServiceAnswersNotRunningAndExits)
{
    Buscall stop({kName, "stopVoiceCommand", "{}"});
    WexObject reply = stop.reply();
    EXPECT_EQ(errorCode(reply), -980);
    EXPECT_EQ(errorText(reply), "merrowind wasn't running");
    EXPECT_TRUE(exited()) << log();
    EXPECT_TRUE(logHas("merrowind stopped."));
}

TEST_F(Merrowind, StartWithoutSourceAnswersMissingPropertyAndStaysInTheBackground)
{
    const int before = niceness();
    Buscall start({kName, "startVoiceCommand", "{}"});
    WexObject reply = start.reply();
    EXPECT_EQ(errorCode(reply), -5002);
    EXPECT_EQ(errorText(reply), "missing property");
    EXPECT_FALSE(raisedPriority(before));
    EXPECT_EQ(niceness(), before);
    EXPECT_TRUE(running());
}

TEST_F(Merrowind, ASecondStartIsIgnoredAndPayloadsAreLogged)
{
    HeldPreferences preferences;
    const int before = niceness();
    Buscall first({kName, "startVoiceCommand", R"({"source":"x"})"});
    WexObject firstReply = first.reply();
    bool ok = false;
    EXPECT_EQ(firstReply.get("returnValue", ok), WexErrNone);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(firstReply.hasKey("info"));
    // The service answers first and then raises its priority.
    EXPECT_TRUE(runUntil([&] { return raisedPriority(before); }, kPatienceMs));

    Buscall second({kName, "startVoiceCommand", R"({"source":"x"})"});
    WexObject secondReply = second.reply();
    std::string info;
    EXPECT_EQ(secondReply.get("info", info), WexErrNone);
    EXPECT_EQ(info, "ignored: already running");
    EXPECT_TRUE(logHas(R"(QrvLogUI info: startVoiceCommand: message received: {"source":"x"})")) << log();
    EXPECT_TRUE(running());
}

TEST_F(Merrowind, EventBeforeTheSuiteIsReadyIsABadStateAndExits)
{
    HeldPreferences preferences;
    Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
    start.reply();
    Buscall event({kName, "UIevent", R"({"event":2,"index":0})"});
    WexObject reply = event.reply();
    EXPECT_EQ(errorCode(reply), 13);
    EXPECT_EQ(errorText(reply), "Bad state");
    // The session the user started is dropped: the launcher is told it failed.
    EXPECT_GT(exitStatus(), 0) << log();
    EXPECT_TRUE(logHas("UIevent: bad state"));
}

// The replacement of one UI by another is shown in-process (HandlerOnBus):
// here, with the suite installed but no suite data in the root, a UI that
// registered while the language was asked for starts the suite once the
// language cannot be had; its creation fails, and the service ends by
// itself, saying with its status that the session never started.
TEST_F(Merrowind, WithoutSuiteDataTheFirstUiEndsTheSessionAsAFailure)
{
    HeldPreferences preferences;
    Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
    start.reply();
    ASSERT_TRUE(runUntil([&] { return preferences.asked(); }, kPatienceMs));
    Buscall ui({"-n", "0", kName, "registerUI", "{}"});
    ASSERT_TRUE(runUntil([&] { return logHas("registerUI: message received"); }, kPatienceMs)) << log();
    preferences.fail();
    const int status = exitStatus();
    EXPECT_GT(status, 0) << log();
    EXPECT_TRUE(logHas("dvk_config_createConfigManager: cannot open dvk_config_gen.bin")) << log();
    EXPECT_TRUE(logHas("merrowind stopped.")) << log();
    EXPECT_TRUE(ui.finish());
}

// The English pack and suite data installed as the service finds them, its
// model set cut short: the recogniser cannot be made, the suite does not
// start, and the process ends with a failure status.
TEST_F(Merrowind, ATruncatedModelSetEndsTheSessionAsAFailure)
{
    const std::string packDir = wexRootPath(QrvFileSystem::QRV_LANGPACK_ROM_DIR);
    const std::string romDir = wexRootPath(QrvFileSystem::QRV_ROM_DIR);
    std::filesystem::create_directories(packDir);
    for (const char* name : {"lvr_enus.bin", "lvt_enus.bin", "str_enus.bin", "img_enus.bin", "prm_enus.bin"})
        std::filesystem::copy_file(std::string(VOICE_DATA_DIR) + "/" + name, packDir + "/" + name);
    std::filesystem::copy_file(std::string(VOICE_DATA_DIR) + "/dvk_config_gen.bin", romDir + "/dvk_config_gen.bin");
    std::filesystem::resize_file(packDir + "/lvr_enus.bin", 1000);
    // The peers tell the locale, so the suite asks for the English set.
    const std::string prefs = englishPrefs();
    SimProcess sim({"--prefs", prefs.c_str()});
    ASSERT_TRUE(peerOnBus("com.orvel.audio"));

    Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
    start.reply();
    Buscall ui({"-n", "0", kName, "registerUI", "{}"});
    const int status = exitStatus();
    EXPECT_GT(status, 0) << log();
    EXPECT_TRUE(logHas("engine creation from lvr_enus.bin failed")) << log();
    EXPECT_TRUE(logHas("the suite did not start")) << log();
    EXPECT_TRUE(logHas("merrowind stopped.")) << log();
    EXPECT_TRUE(ui.finish());
}

// Sends a raw Call (any text as payload) straight over D-Bus; the reply text.
std::string rawCall(GDBusConnection* bus, const char* method, const std::string& payload)
{
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(bus, kName, WexBusWire::ObjectPath, WexBusWire::Interface,
                                                  WexBusWire::CallMethod, g_variant_new("(ss)", method, payload.c_str()),
                                                  G_VARIANT_TYPE("(sb)"), G_DBUS_CALL_FLAGS_NONE, kPatienceMs, nullptr, &error);
    if (value == nullptr) {
        std::string why = error->message;
        g_error_free(error);
        return "bus error: " + why;
    }
    const gchar* text = nullptr;
    gboolean last = FALSE;
    g_variant_get(value, "(&sb)", &text, &last);
    std::string reply = text;
    g_variant_unref(value);
    return reply;
}

TEST_F(Merrowind, MalformedPayloadsGetErrorRepliesAndTheServiceKeepsAnswering)
{
    GDBusConnection* bus = connectToBus();
    // Just over the limit: a far larger payload crawls through a loaded bus.
    const std::string huge = R"({"source":")" + std::string(WexBusWire::MaxPayloadSize, 'y') + R"("})";
    const std::vector<std::string> payloads{"not json", "[]", "{\"source\":", std::string(100000, '{'), huge,
                                            R"({"source":"\ud800"})"};
    for (const char* method : {"startVoiceCommand", "UIevent", "registerUI"}) {
        for (const std::string& payload : payloads) {
            SCOPED_TRACE(std::string(method) + " " + payload.substr(0, 20));
            WexObject reply = parse(rawCall(bus, method, payload));
            bool ok = true;
            EXPECT_EQ(reply.get("returnValue", ok), WexErrNone);
            EXPECT_FALSE(ok);
        }
    }
    // Wrong types reach the handler and are refused there.
    WexObject wrongType = parse(rawCall(bus, "startVoiceCommand", R"({"source":["x"]})"));
    EXPECT_EQ(errorCode(wrongType), -5002);
    g_object_unref(bus);

    EXPECT_TRUE(running());
    Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
    const WexObject reply = start.reply();
    bool ok = false;
    EXPECT_EQ(reply.get("returnValue", ok), WexErrNone);
    EXPECT_TRUE(ok) << errorCode(reply) << " " << errorText(reply) << "\n" << log();
}

// ---- a stop from outside ---------------------------------------------------------

bool nameOwned(const char* name)
{
    GDBusConnection* bus = connectToBus();
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean hasOwner = TRUE;
    if (owned != nullptr) {
        g_variant_get(owned, "(b)", &hasOwner);
        g_variant_unref(owned);
    }
    g_object_unref(bus);
    return hasOwner;
}

bool capturePipeLeft()
{
    return std::filesystem::exists(std::filesystem::symlink_status(wexRootPath(MediaRecorderService::namedPipeFileName)));
}

// The English pack and suite data installed as the service finds them.
void installEnglish()
{
    const std::string packDir = wexRootPath(QrvFileSystem::QRV_LANGPACK_ROM_DIR);
    const std::string romDir = wexRootPath(QrvFileSystem::QRV_ROM_DIR);
    std::filesystem::create_directories(packDir);
    for (const char* name : {"lvr_enus.bin", "lvt_enus.bin", "str_enus.bin", "img_enus.bin", "prm_enus.bin"})
        std::filesystem::copy_file(std::string(VOICE_DATA_DIR) + "/" + name, packDir + "/" + name);
    std::filesystem::copy_file(std::string(VOICE_DATA_DIR) + "/dvk_config_gen.bin", romDir + "/dvk_config_gen.bin");
}

// The platform stops a service with TERM (a shut-down, an update), a
// terminal with INT: the service ends through its own closing, says with
// its status that it did not finish, and lets go of its bus name.
TEST_F(Merrowind, TermOrIntOnAnIdleServiceEndsItInOrderAsAFailure)
{
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signo));
        if (signo != SIGTERM)
            startService();
        g_subprocess_send_signal(m_service, signo);
        EXPECT_GT(exitStatus(), 0) << log();
        EXPECT_TRUE(logHas("merrowind stopped.")) << log();
        EXPECT_FALSE(nameOwned(kName));
    }
}

TEST_F(Merrowind, TermWhileTheBringUpWaitsEndsTheSessionInOrder)
{
    HeldPreferences preferences;
    Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
    start.reply();
    ASSERT_TRUE(runUntil([&] { return preferences.asked(); }, kPatienceMs));
    g_subprocess_send_signal(m_service, SIGTERM);
    EXPECT_GT(exitStatus(), 0) << log();
    EXPECT_TRUE(logHas("SIGTERM received: ending the session")) << log();
    EXPECT_TRUE(logHas("merrowind stopped.")) << log();
    EXPECT_FALSE(nameOwned(kName));
}

// Stopped while it listens, the service stops its capture and removes the
// pipe it made for it; the next session listens as the first did.
TEST_F(Merrowind, TermWhileListeningLeavesNoPipeAndTheNextSessionListens)
{
    installEnglish();
    // Where the capture pipe is made.
    std::filesystem::create_directories(wexRootPath("/tmp"));
    const std::string prefs = englishPrefs();
    SimProcess sim({"--prefs", prefs.c_str()});
    ASSERT_TRUE(peerOnBus("com.orvel.audio"));

    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        if (session > 1)
            startService();
        Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
        start.reply();
        Buscall ui({"-n", "0", kName, "registerUI", "{}"});
        ASSERT_TRUE(runUntil([&] { return logHas("m_state = STATE_CAPTURING"); }, kPatienceMs)) << log();
        ASSERT_TRUE(capturePipeLeft());
        if (session == 1) {
            g_subprocess_send_signal(m_service, SIGTERM);
            EXPECT_GT(exitStatus(), 0) << log();
        } else {
            Buscall stop({kName, "stopVoiceCommand", "{}"});
            stop.reply();
            EXPECT_TRUE(exited()) << log();
        }
        EXPECT_TRUE(logHas("merrowind stopped.")) << log();
        EXPECT_FALSE(capturePipeLeft());
        EXPECT_FALSE(nameOwned(kName));
        EXPECT_TRUE(ui.finish());
    }
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a run left in the writable data directory: name and bytes.
std::map<std::string, std::string> storedFiles()
{
    std::map<std::string, std::string> files;
    const std::string dir = wexRootPath(QrvFileSystem::QRV_WRITEABLE_DIR);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        files[entry.path().filename().string()] = bytesOf(entry.path().string());
    return files;
}

// Names and sizes, for a message.
std::string described(const std::map<std::string, std::string>& files)
{
    std::string text;
    for (const auto& [name, bytes] : files)
        text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return text;
}

// Stopped at any stage of a background update, the service ends in order and
// leaves the stored voice data whole: the next update finishes and leaves
// the same files as an update that was never stopped.
TEST_F(Merrowind, TermAtEachStageOfSyncDoneLeavesTheNextUpdateWhatAWholeOneLeaves)
{
    installEnglish();
    const std::string prefs = englishPrefs();
    SimProcess sim({"--prefs", prefs.c_str()});
    ASSERT_TRUE(peerOnBus("com.orvel.db"));
    const std::string writable = wexRootPath(QrvFileSystem::QRV_WRITEABLE_DIR);

    auto update = [&] {
        Buscall sync({kName, "syncDone", "{}"});
        sync.reply();
    };
    update();
    ASSERT_TRUE(exited()) << log();
    const std::map<std::string, std::string> whole = storedFiles();
    ASSERT_EQ(whole.count("dvk_voc_enus.dat"), 1u) << log();

    // The log line the signal follows: the bring-up, the grammar build, the
    // metadata written after the voice data was saved.
    for (const char* stage : {"syncDone: message received", "Doing full update...", "putInfo: rev watermark = "}) {
        SCOPED_TRACE(stage);
        std::filesystem::remove_all(writable);
        startService();
        update();
        ASSERT_TRUE(runUntil([&] { return logHas(stage); }, kPatienceMs)) << log();
        g_subprocess_send_signal(m_service, SIGTERM);
        // Ended by itself (a failure, unless the update had finished first).
        EXPECT_GE(exitStatus(), 0) << log();
        EXPECT_TRUE(logHas("merrowind stopped.")) << log();
        EXPECT_FALSE(nameOwned(kName));
        for (const auto& [name, bytes] : storedFiles())
            EXPECT_TRUE(whole.count(name) == 1 && bytes == whole.at(name)) << name << " left by the stopped run";

        startService();
        update();
        EXPECT_TRUE(exited()) << log();
        EXPECT_FALSE(logHas("stored data unreadable")) << log();
        EXPECT_TRUE(storedFiles() == whole) << described(storedFiles()) << "in place of " << described(whole);
    }
}

// Voice data cut short (a disk that filled, a file system repaired) is not
// taken for a grammar: the next session builds the grammar again, the same
// as without any stored voice data.
TEST_F(Merrowind, CutVoiceDataIsBuiltAgainAsIfThereWasNone)
{
    installEnglish();
    std::filesystem::create_directories(wexRootPath("/tmp"));
    const std::string prefs = englishPrefs();
    SimProcess sim({"--prefs", prefs.c_str()});
    ASSERT_TRUE(peerOnBus("com.orvel.audio"));
    {
        Buscall sync({kName, "syncDone", "{}"});
        sync.reply();
    }
    ASSERT_TRUE(exited()) << log();
    const std::string voc = wexRootPath(QrvFileSystem::QRV_WRITEABLE_DIR) + "/dvk_voc_enus.dat";
    const std::string stored = bytesOf(voc);
    ASSERT_FALSE(stored.empty()) << log();

    auto session = [&] {
        startService();
        Buscall start({kName, "startVoiceCommand", R"({"source":"x"})"});
        start.reply();
        Buscall ui({"-n", "0", kName, "registerUI", "{}"});
        // Listening: the grammar stands.
        ASSERT_TRUE(runUntil([&] { return logHas("m_state = STATE_CAPTURING"); }, kPatienceMs)) << log();
        Buscall stop({kName, "stopVoiceCommand", "{}"});
        stop.reply();
        EXPECT_TRUE(exited()) << log();
        EXPECT_TRUE(ui.finish());
    };
    std::filesystem::remove(voc);
    session();
    const std::map<std::string, std::string> rebuilt = storedFiles();

    for (size_t kept : {size_t{0}, stored.size() / 2, stored.size() - 1}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(g_file_set_contents(voc.c_str(), stored.data(), static_cast<gssize>(kept), nullptr));
        session();
        EXPECT_TRUE(storedFiles() == rebuilt) << described(storedFiles()) << "in place of " << described(rebuilt);
    }
}

} // namespace
