// Spoken voice-command sessions: the service runs in this process on a
// private bus against merrowind-sim's peers (its own contacts, with Ann Lee
// at a mobile and a home number), with the English language pack and gate
// configuration installed where the service looks for them, the real dialog
// modules and the real recogniser on the committed English model set. The
// user's words are espeak-ng speech in a voice the set is trained on, fed
// through the desktop capture; later answers come as the phone
// application's UI events.
#include "core/ce/dvk_ce.h"
#include "oem/dvk_oem_settings.h"
#include "tests/src/file_util.h"
#include "tests/src/resources_util.h"
#include "tests/src/session/session_fixture.h"
#include "tests/src/session/voice/prompt_audio.h"
#include "tests/src/session/voice/sound_tap.h"
#include "tests/src/session/voice/spoken_audio.h"
#include "tests/support/audio_session.h"
#include "tests/support/pink_noise.h"
#include "tests/support/temp_root.h"
#include "tools/brevit_recognize/recognizer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kEnglishUs = R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})";
constexpr const char* kLaunch = R"("method":"launch","params":{"id":"com.orvel.app.phone","params":{"number")";
// Ann Lee's home number in the sim's contacts.
constexpr const char* kAnnHome = "4085550102";
// The completion state's "Calling".
constexpr int32_t kCallingPrompt = 53;
constexpr int32_t kHomePrompt = 189;   // "home", the location after a name
// Her numbers as the location choice lists them.
constexpr const char* kAnnMobileShown = "(408-555-0101)";
constexpr const char* kAnnHomeShown = "(408-555-0102)";

// Half a second of silence: what the capture hears once the spoken words
// have been answered, so a later listening state hears nobody.
std::vector<int16_t> quiet() { return std::vector<int16_t>(4000, 0); }

class VoiceSession : public PlatformSession {
protected:
    void SetUp() override
    {
        PlatformSession::SetUp();
        // Everything but the platform's peers is the service's own.
        QrvLanguagePackStep::set(nullptr);
        QrvContactCountsStep::set(nullptr);
        QrvSuiteStep::set(nullptr);
        QrvRecorderControl::set(nullptr);
        QrvPlayerControl::set(nullptr);
        QrvMediaCaptureControl::set(nullptr);
        prepareAudioRoot();
        m_sound = std::make_unique<SoundTap>(wexRootPath("/voicedial.fifo"));
        ASSERT_TRUE(installResources());  // the location labels
        installVoiceData();
        // The porting layer's defaults, the tutorial already seen.
        oemSettingsUnitTestInit();
        dvk_oem_settings_setTutorialEnabled(0);
        dvk_ce_install();
    }

    void TearDown() override
    {
        *m_alive = false;
        dvk_ce_uninstall();
        g_unsetenv("MERROWIND_CAPTURE_WAV");
        m_sound.reset();
        PlatformSession::TearDown();
    }

    // The pack as the service finds it installed with itself, and the gate
    // configuration in its installation directory.
    static void installVoiceData()
    {
        const std::string built = VOICE_DATA_CI_DIR;
        for (const char* name : {"lvr_enus.bin", "lvt_enus.bin", "str_enus.bin", "img_enus.bin", "prm_enus.bin"})
            copyInto(built + "/" + name, wexRootPath(QrvFileSystem::QRV_LANGPACK_ROM_DIR), name);
        copyInto(built + "/dvk_config_gen.bin", wexRootPath(QrvFileSystem::QRV_ROM_DIR), "dvk_config_gen.bin");
    }

    static void copyInto(const std::string& from, const std::string& dir, const char* name)
    {
        ASSERT_TRUE(std::filesystem::exists(from))
            << from << " is missing: scripts/build-voice-data --commit makes it";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(from, dir + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }

    // What the capture plays from now on (each capture starts it afresh).
    void hear(const std::vector<int16_t>& samples)
    {
        const std::string path = wexRootPath("/capture.wav");
        const std::string next = path + ".next";
        writeBytes(next, wavImage(samples));
        std::filesystem::rename(next, path);
        g_setenv("MERROWIND_CAPTURE_WAV", path.c_str(), TRUE);
    }
    void say(const std::string& text) { hear(spokenWords(text, wexRootPath("/speech"))); }

    // As `when`, but a step still waiting when the test ends is dropped.
    void then(std::function<bool()> ready, std::function<void()> f)
    {
        std::shared_ptr<bool> alive = m_alive;
        when([alive, ready] { return !*alive || ready(); }, [alive, f] {
            if (*alive)
                f();
        });
    }

    // The screens the phone application received, as "command screenId".
    static std::vector<std::string> screens(const SimProcess& sim)
    {
        std::vector<std::string> out;
        for (const WexObject& body : displayRequests(sim)) {
            std::string command;
            int32_t screen = -1;
            if (body.get("command", command) == WexErrNone && body.get("screenId", screen) == WexErrNone)
                out.push_back(command + " " + std::to_string(screen));
        }
        return out;
    }
    static std::vector<WexObject> displayRequests(const SimProcess& sim)
    {
        std::vector<WexObject> out;
        for (const std::string& line : sim.lines) {
            if (line.find(R"("method":"registerUI")") == std::string::npos)
                continue;
            WexObject reply;
            WexObject body;
            if (WexObject::parse(line.c_str(), reply) == WexErrNone && reply.get("reply", body) == WexErrNone)
                out.push_back(body);
        }
        return out;
    }
    // The first display request that shows `screen`, or null.
    static WexObject firstShowing(const SimProcess& sim, const std::string& screen)
    {
        for (const WexObject& body : displayRequests(sim)) {
            std::string command;
            int32_t id = -1;
            if (body.get("command", command) == WexErrNone && body.get("screenId", id) == WexErrNone &&
                command + " " + std::to_string(id) == screen)
                return body;
        }
        return WexObject();
    }
    static std::function<bool()> showing(const SimProcess& sim, std::string screen)
    {
        return [&sim, screen] {
            const std::vector<std::string> s = screens(sim);
            return std::find(s.begin(), s.end(), screen) != s.end();
        };
    }
    static std::function<bool()> shownTimes(const SimProcess& sim, std::string screen, size_t times)
    {
        return [&sim, screen, times] {
            const std::vector<std::string> s = screens(sim);
            return static_cast<size_t>(std::count(s.begin(), s.end(), screen)) >= times;
        };
    }
    // The UI state has become `state` ("recording", "playback" ...) `times`
    // times.
    static std::function<bool()> stateTimes(const SimProcess& sim, std::string state, size_t times)
    {
        return [&sim, state, times] {
            size_t seen = 0;
            for (const WexObject& body : displayRequests(sim)) {
                std::string command, value;
                if (body.get("command", command) == WexErrNone && command == "state" &&
                    body.get("state", value) == WexErrNone && value == state)
                    ++seen;
            }
            return seen >= times;
        };
    }
    // The texts of a display request's list `key`.
    static std::vector<std::string> texts(const WexObject& body, const char* key)
    {
        std::vector<std::string> out;
        WexObject list;
        if (body.get(key, list) != WexErrNone)
            return out;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string text;
            if (list.at(i, text) == WexErrNone)
                out.push_back(text);
        }
        return out;
    }
    static void press(SimProcess& sim, dvk_ui_Event event, int32_t index = 0)
    {
        sim.send("event " + std::to_string(event) + " " + std::to_string(index));
    }
    // Touches each item of the screen shown whose text holds `text` (starts
    // with it when atStart).
    static void touchItems(SimProcess& sim, const std::string& screen, const std::string& text, bool atStart = false)
    {
        const std::vector<std::string> items = texts(firstShowing(sim, screen), "items");
        for (size_t i = 0; i < items.size(); ++i) {
            const size_t at = items[i].find(text);
            if (atStart ? at == 0 : at != std::string::npos)
                press(sim, DVK_UI_EVENT_SELECT, static_cast<int32_t>(i));
        }
    }

    // At the which-number list each of `refused` (event, index) is answered as
    // an error saying `why`, not dropped after a success reply; the list stays,
    // and a select within it still calls.
    void refusedAtTheWhichNumberList(const std::vector<std::pair<dvk_ui_Event, int32_t>>& refused, const char* why)
    {
        say("call Ann Lee");
        auto sim = startSim(kEnglishUs);
        SimProcess& phone = *sim;
        sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
        then(showing(phone, "displayConfirm 10"), [&] {
            hear(quiet());
            for (const auto& [event, index] : refused)
                press(phone, event, index);
            press(phone, DVK_UI_EVENT_SELECT, 1);
        });
        EXPECT_EQ(runService(), 0);

        // The answer to the select comes before the launch, which may itself
        // reach the phone after the service has ended.
        EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
        const std::vector<std::string> answers = linesWith(phone, R"("method":"UIevent")");
        ASSERT_EQ(answers.size(), refused.size() + 1) << ::testing::PrintToString(phone.lines);
        for (size_t i = 0; i < refused.size(); ++i)
            EXPECT_NE(answers[i].find(why), std::string::npos) << answers[i];
        EXPECT_NE(answers.back().find(R"("returnValue":true)"), std::string::npos) << answers.back();
    }

    // The number the phone application was launched with, or "" when no
    // launch with a number arrives.
    static std::string launchedNumber(SimProcess& sim)
    {
        const long at = sim.waitLine(kLaunch);
        if (at < 0)
            return "";
        {
            const std::string& line = sim.lines[static_cast<size_t>(at)];
            WexObject request;
            WexObject params;
            WexObject inner;
            std::string number;
            if (WexObject::parse(line.c_str(), request) == WexErrNone && request.get("params", params) == WexErrNone &&
                params.get("params", inner) == WexErrNone && inner.get("number", number) == WexErrNone)
                return number;
        }
        return "";
    }

    // Whether any launch with a number reached the phone application, once
    // the service's last word (its subscription's closing reply) is in.
    static bool anyLaunch(SimProcess& sim)
    {
        sim.waitLine(R"("reply":{"errorCode")");
        for (const std::string& line : sim.lines)
            if (line.find(kLaunch) != std::string::npos)
                return true;
        return false;
    }

    // Whether the sound device received the recorded prompt `id` whole. The
    // decoder's state at the prompt's start depends on what it decoded before
    // within the same playback, so its first frames may differ slightly;
    // from the sixth frame on the samples are the prompt's own. A 20 ms stretch
    // found exactly places it, and nearly every later sample must agree.
    bool playedPrompt(int32_t id) { return promptEnd(id) >= 0; }

    // Where the recorded prompt `id` ends in the sound played, -1 when it
    // was not played whole.
    long promptEnd(int32_t id)
    {
        const long start = promptStart(id);
        return start < 0 ? -1 : start + static_cast<long>(decodedPrompt(kEnglish, id).size());
    }

    // Where the recorded prompt `id` starts in the sound played, -1 when it
    // was not played whole.
    long promptStart(int32_t id)
    {
        const std::vector<int16_t> prompt = decodedPrompt(kEnglish, id);
        EXPECT_GT(prompt.size(), 1600u) << "prompt " << id << " has no audio";
        if (prompt.size() <= 1600)
            return -1;
        const std::vector<int16_t> sound = m_sound->samples();
        const auto mark = prompt.begin() + 800;
        const auto found = std::search(sound.begin(), sound.end(), mark, mark + 160);
        if (found == sound.end())
            return -1;
        const size_t at = static_cast<size_t>(found - sound.begin());
        size_t same = 0;
        for (size_t i = 800; i < prompt.size() && at - 800 + i < sound.size(); ++i)
            same += sound[at - 800 + i] == prompt[i] ? 1 : 0;
        if (same * 100 < (prompt.size() - 800) * 98)
            return -1;
        return static_cast<long>(at - 800);
    }

    // The platform's language step, held until the phone application's early
    // subscription has been answered, then handed to the real one: the
    // registration arrives, deterministically, before the language is known.
    class LanguageHeldForTheUi : public QrvLanguageStep {
    public:
        explicit LanguageHeldForTheUi(std::function<bool()> registered) : m_registered(std::move(registered))
        {
            QrvLanguageStep::set(this);
        }
        ~LanguageHeldForTheUi() override { QrvLanguageStep::set(nullptr); }
        bool languageKnown() override { return false; }
        void identify(WexService* service) override
        {
            when(m_registered, [service] {
                QrvLanguageStep::set(nullptr);
                QrvLanguageStep::get().identify(service);
            });
        }

    private:
        std::function<bool()> m_registered;
    };
    // The sim's contacts with Ann Lee's numbers replaced by `numbers` (a JSON
    // array), as a data directory for startSim's "--data".
    static std::string contactsWithAnnsNumbers(const std::string& numbers)
    {
        const std::string dir = wexRootPath("/sim-data");
        std::filesystem::create_directories(dir);
        const std::string from = MERROWIND_SIM_DATA_DIR;
        std::filesystem::copy_file(from + "/com.orvel.phonecall_1.json", dir + "/com.orvel.phonecall_1.json",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string persons = readFile(from + "/com.orvel.person_1.json");
        const std::string anns =
            R"([{"value": "4085550101", "type": "type_mobile"}, {"value": "4085550102", "type": "type_home"}])";
        const size_t at = persons.find(anns);
        EXPECT_NE(at, std::string::npos) << "Ann Lee's numbers are not where the test looks";
        if (at != std::string::npos)
            persons.replace(at, anns.size(), numbers);
        writeBytes(dir + "/com.orvel.person_1.json", persons);
        return dir;
    }


    // The sim's contacts with `records` (JSON objects, comma-separated)
    // added after Ann Lee's, as a data directory for startSim's "--data".
    static std::string contactsWithMore(const std::string& records)
    {
        const std::string dir = wexRootPath("/sim-data");
        std::filesystem::create_directories(dir);
        const std::string from = MERROWIND_SIM_DATA_DIR;
        std::filesystem::copy_file(from + "/com.orvel.phonecall_1.json", dir + "/com.orvel.phonecall_1.json",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string persons = readFile(from + "/com.orvel.person_1.json");
        const std::string second = R"(  {"_id": "p2")";
        const size_t at = persons.find(second);
        EXPECT_NE(at, std::string::npos) << "the second contact is not where the test looks";
        if (at != std::string::npos)
            persons.insert(at, records + ",\n");

        writeBytes(dir + "/com.orvel.person_1.json", persons);
        return dir;
    }

    static constexpr dvk_lang_Language kEnglish = static_cast<dvk_lang_Language>(5);
    std::unique_ptr<SoundTap> m_sound;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// "call Ann Lee": she has a mobile and a home number, so the dialog asks
// which; the user touches the home entry and the call goes to that number.
TEST_F(VoiceSession, CallByNameAsksWhichNumberAndCallsTheOneTouched)
{
    say("call Ann Lee");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 10"), [&] {
        hear(quiet());
        touchItems(phone, "displayConfirm 10", kAnnHomeShown);
    });
    EXPECT_EQ(runService(), 0);

    const std::vector<std::string> s = screens(phone);
    ASSERT_NE(std::find(s.begin(), s.end(), "displayConfirm 10"), s.end()) << ::testing::PrintToString(phone.lines);
    const WexObject question = firstShowing(phone, "displayConfirm 10");
    std::string name;
    EXPECT_EQ(question.get("bodyText", name), WexErrNone);
    EXPECT_EQ(name.find("Ann"), 0u) << name;
    EXPECT_NE(name.find("Lee"), std::string::npos) << name;
    const std::vector<std::string> items = texts(question, "items");
    ASSERT_EQ(items.size(), 2u) << ::testing::PrintToString(items);
    EXPECT_NE(items[0].find(kAnnMobileShown), std::string::npos) << items[0];
    EXPECT_NE(items[1].find(kAnnHomeShown), std::string::npos) << items[1];
    // The locations by their English names.
    EXPECT_EQ(items[0].find("Mobile 1 "), 0u) << items[0];
    EXPECT_EQ(items[1].find("Home 1 "), 0u) << items[1];
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
}

// "send text Ann Lee": of her two numbers only the mobile one takes a
// message, so it goes to the messaging application at once, and the
// service leaves without its chirp as after a call.
TEST_F(VoiceSession, SendTextByNameHandsHerMobileNumberToTheMessagingApplication)
{
    say("send text Ann Lee");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    const long at = phone.waitLine(R"("method":"launch","params":{"id":"com.orvel.app.messaging")");
    ASSERT_GE(at, 0) << ::testing::PrintToString(phone.lines);
    WexObject request, params, inner;
    std::string number;
    ASSERT_EQ(WexObject::parse(phone.lines[static_cast<size_t>(at)].c_str(), request), WexErrNone);
    ASSERT_EQ(request.get("params", params), WexErrNone);
    ASSERT_EQ(params.get("params", inner), WexErrNone);
    ASSERT_EQ(inner.get("number", number), WexErrNone);
    EXPECT_EQ(number, "4085550101");
    EXPECT_FALSE(anyLaunch(phone)) << "no call";
    EXPECT_TRUE(log.contains("message handed over.  Shutting down normally."));
    EXPECT_FALSE(log.contains("expiredCallback")) << "the session ended by itself";
    EXPECT_FALSE(log.contains("DownChirpAndExitPimpl")) << "no chirp";
}

// "call Ann Lee at home": one number at that location, so the call is
// placed at once, without a question.
TEST_F(VoiceSession, CallByNameAndLocationCallsThatNumberAtOnce)
{
    say("call Ann Lee at home");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayConfirm 10"), 0) << ::testing::PrintToString(s);
    EXPECT_TRUE(playedPrompt(kCallingPrompt)) << "the completion prompt was not played";
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
}

// Numbers said digit by digit are dialled as said: with "oh" for zero, as
// phone numbers often are; and a three-digit number the dialling rules take
// (directory assistance), which shows the short strings refused at the root
// menu are heard as digits and refused, not missed.
struct SpokenNumber {
    const char* said;
    const char* dialled;
};

class VoiceSessionSpokenNumber : public VoiceSession, public ::testing::WithParamInterface<SpokenNumber> {};

TEST_P(VoiceSessionSpokenNumber, IsDialledAsSaid)
{
    say(GetParam().said);
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), GetParam().dialled) << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Said, VoiceSessionSpokenNumber,
                         ::testing::Values(SpokenNumber{"dial five five five oh one two three", "5550123"},
                                           SpokenNumber{"call four one one", "411"}),
                         [](const ::testing::TestParamInfo<SpokenNumber>& info) {
                             return std::string(info.index == 0 ? "OhForZero" : "ServiceNumber");
                         });

// A phone without a single contact still takes a number said at the root
// menu: the empty names classes cost no grammar.
TEST_F(VoiceSession, AnEmptyAddressBookStillDialsASpokenNumber)
{
    const std::string dir = wexRootPath("/sim-data");
    std::filesystem::create_directories(dir);
    writeBytes(dir + "/com.orvel.person_1.json",
               R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": []})");
    say("call four one one");
    auto sim = startSim(kEnglishUs, {"--data", dir.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), "411") << ::testing::PrintToString(phone.lines);
}

// The best hearing of "call three six zero four four one" has a digit too
// many for the dialling rules, which drop it; the runner-up that takes its
// place is a number nobody confirmed, so it is asked about: no call without
// a yes, and the number touched is the one called.
class VoiceSessionPromoted : public VoiceSession, public ::testing::WithParamInterface<bool> {};

TEST_P(VoiceSessionPromoted, ARunnerUpInPlaceOfADroppedBestIsAskedAbout)
{
    const bool answered = GetParam();
    say("call three six zero four four one");
    auto sim = startSim(kEnglishUs, {"--no-screen-timeout"});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] {
        hear(quiet());
        if (answered)
            touchItems(phone, "displayConfirm 9", "360-4401");
    });
    if (!answered)
        then(stateTimes(phone, "recording", 2), [&] { press(phone, DVK_UI_EVENT_TIMEOUT); });
    EXPECT_EQ(runService(), 0);

    const std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 9"), "items");
    ASSERT_FALSE(items.empty()) << ::testing::PrintToString(screens(phone));
    EXPECT_EQ(items[0], "360-4401");
    if (answered)
        EXPECT_EQ(launchedNumber(phone), "3604401") << ::testing::PrintToString(phone.lines);
    else
        EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Answer, VoiceSessionPromoted, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Touched" : "Unanswered");
                         });

// After "Calling" the dialog reads the name back by the recogniser's own
// word ids, spoken by the voice joined into the set: our recogniser, told
// the sim's contacts, hears "Ann Lee" in what was played after the prompt.
TEST_F(VoiceSession, TheNameIsReadBackAfterCallingInTheSynthesisVoice)
{
    say("call Ann Lee at home");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("speaking 2 words"));
    EXPECT_FALSE(log.contains("synthesis skipped: no voice"));

    m_sound->waitDrained();
    const long from = promptEnd(kCallingPrompt);
    ASSERT_GE(from, 0) << "the completion prompt was not played";
    // The name's speech: between "Calling" and the location's recorded
    // prompt. The synthesiser keeps short edges, as the recorded prompts do,
    // so the pieces follow each other with no long quiet between them.
    const long to = promptStart(kHomePrompt);
    ASSERT_GE(to, from) << "the location was not played after the name";
    ASSERT_GT(to - from, 2400) << "no speech after the prompt";
    const std::vector<int16_t> sound = m_sound->samples();
    std::vector<int16_t> name(2400, 0);   // the end-pointer's lead-in
    name.insert(name.end(), sound.begin() + from, sound.begin() + to);
    name.resize(name.size() + 8000, 0);

    Recognizer recognizer;
    std::string error;
    ASSERT_TRUE(recognizer.load(std::string(VOICE_DATA_CI_DIR) + "/lvr_enus.bin", error)) << error;
    ASSERT_TRUE(recognizer.usePhrases({"ann lee", "carl jensen", "dana okafor", "eve novak"}, error)) << error;
    std::vector<RecognitionChoice> choices;
    ASSERT_TRUE(recognizer.recognize(name, choices, error)) << error;
    ASSERT_FALSE(choices.empty()) << "the recogniser heard no name";
    EXPECT_EQ(choices[0].text, "ann lee");
}

// With choice lists always confirmed, the heard name and location are
// offered for confirmation; the phone application's YES places the call.
TEST_F(VoiceSession, AConfirmationAnsweredYesOnTheScreenPlacesTheCall)
{
    dvk_oem_settings_setChoiceListConfirmMode(0);
    say("call Ann Lee at home");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] {
        hear(quiet());
        press(phone, DVK_UI_EVENT_YES);
    });
    EXPECT_EQ(runService(), 0);

    const std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 9"), "items");
    ASSERT_FALSE(items.empty()) << ::testing::PrintToString(phone.lines);
    EXPECT_EQ(items[0].find("Ann"), 0u) << items[0];
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
}

// A command whose recording ends with its last word: the microphone goes
// on hearing the quiet after it, so the end-pointer still ends the command
// and the call is placed.
TEST_F(VoiceSession, ACommandEndingWithTheRecordingIsStillHeardToItsEnd)
{
    std::vector<int16_t> words = spokenWords("call Ann Lee at home", wexRootPath("/speech"), 300, 0);
    // Not even espeak-ng's own quiet after the words.
    while (!words.empty() && std::abs(words.back()) < 33)
        words.pop_back();
    ASSERT_GT(words.size(), 4000u);
    hear(words);
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_FALSE(log.contains("no sign of life"));
}

// Nobody speaks: the command screen's display time runs out on the phone,
// whose application sends TIMEOUT, and the dialog ends the session itself
// (its timeout earcon), not the service's watchdog.
TEST_F(VoiceSession, NobodySpeakingEndsTheSessionByTheScreensTimeout)
{
    hear(quiet());
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone));
    const std::vector<std::string> timeouts = linesWith(phone, R"("method":"screenTimeout")");
    ASSERT_EQ(timeouts.size(), 1u) << ::testing::PrintToString(phone.lines);
    EXPECT_NE(timeouts[0].find(R"("defaultTimeout":10000)"), std::string::npos) << timeouts[0];
    EXPECT_FALSE(log.contains("no sign of life")) << "the watchdog ended the session";
    EXPECT_TRUE(log.contains("doDownChirpAndExitUI: entered"));
}

// Words that are no command: the root menu asks again (its retry prompt
// first), and BACK there ends the session without a call. A song's title
// after "play" is no command either: the English set has no partial models,
// so no grammar of songs is built, and the phone offers no music to play.
class VoiceSessionNoMatch : public VoiceSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(VoiceSessionNoMatch, AsksAgainWithTheRetryPrompt)
{
    say(GetParam());
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // Once the menu shown again has said its prompts and listens, BACK.
    then(shownTimes(phone, "displayCommand 4", 2), [&] {
        hear(quiet());
        then(stateTimes(phone, "recording", 2), [&] { press(phone, DVK_UI_EVENT_BACK); });
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone));
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayCommand 4"), 2) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(playedPrompt(378)) << "the retry prompt was not played";
}

INSTANTIATE_TEST_SUITE_P(Said, VoiceSessionNoMatch,
                         ::testing::Values("the weather is lovely today", "play yellow submarine"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != 0; ++c)
                                 if (*c != ' ')
                                     name += name.empty() || c[-1] == ' ' ? static_cast<char>(std::toupper(*c)) : *c;
                             return name;
                         });

// "cancel" in the root menu ends the session: no call, and the service
// closes with its chirp.
TEST_F(VoiceSession, CancelEndsTheSessionWithoutACall)
{
    say("cancel");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(s, (std::vector<std::string>{"displayBitmap 3", "displayCommand 4"}));
    // Heard and understood: listening ended ("calculating") and the exit
    // followed at once, with no screen and no prompt of its own.
    EXPECT_TRUE(stateTimes(phone, "calculating", 1)());
    EXPECT_TRUE(log.contains("doDownChirpAndExitUI: entered"));
}

// A phone application that subscribes within a moment of the start, before
// the language is known, is served: the session goes on to the call.
TEST_F(VoiceSession, AUiSubscribedBeforeTheLanguageIsKnownIsServed)
{
    say("call Ann Lee at home");
    auto sim = startSim(kEnglishUs);
    WexRefCountedPtr<Call> ui;
    LanguageHeldForTheUi held([&ui] { return ui && !ui->replies.empty(); });
    postUi([&] {
        send("startVoiceCommand", R"({"source":"test"})");
        ui = send("registerUI", "{}", WexServiceRequest::Unlimited);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(*sim), kAnnHome) << ::testing::PrintToString(sim->lines);
    EXPECT_FALSE(log.contains("returning invalid language"));
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
}

// The same early subscription during "syncDone": the contacts' grammars are
// still rebuilt and stored, with the metadata of the update.
TEST_F(VoiceSession, AUiSubscribedEarlyDuringSyncDoneLeavesTheRebuildInPlace)
{
    auto sim = startSim(kEnglishUs);
    WexRefCountedPtr<Call> ui;
    LanguageHeldForTheUi held([&ui] { return ui && !ui->replies.empty(); });
    postUi([&] {
        send("syncDone");
        ui = send("registerUI", "{}", WexServiceRequest::Unlimited);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(log.contains("returning invalid language"));
    EXPECT_TRUE(std::filesystem::exists(QrvFileSystem::makeFullPathname1("dvk_voc_enus.dat")))
        << "no grammar was stored";
    EXPECT_GE(QrvMetaDbInfo::getMetaDbInfoWatermark(), 0);
}

// An address book of `count` contacts, each with a nickname and a mobile
// and a home number, as the contacts database holds them: ordinary English
// first names, and as family names and nicknames words of the
// letter-to-sound list (proper nouns and common words), every one different,
// so the book brings as many new words as a real one.
class ContactBook {
public:
    explicit ContactBook(size_t count)
    {
        const std::string voices = BREVIT_TRAIN_VOICES;
        const std::string data = voices.substr(0, voices.rfind('/'));
        const std::vector<std::string> given = words(data + "/names.txt");
        const std::vector<std::string> other = words(data + "/lts_words.txt");
        EXPECT_GE(other.size(), 2 * count);
        std::string json = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [)";
        for (size_t i = 0; i < count && 2 * i + 1 < other.size(); ++i) {
            const std::string& first = given[i % given.size()];
            const std::string& family = other[2 * i];
            char mobile[32], home[32];
            std::snprintf(mobile, sizeof mobile, "20655%05zu", i);
            std::snprintf(home, sizeof home, "42555%05zu", i);
            const std::string id = std::to_string(i + 1);
            json += std::string(i == 0 ? "" : ",") + R"({"_id": "p)" + id + R"(", "_rev": )" + id +
                    R"(, "name": {"givenName": ")" + first + R"(", "familyName": ")" + family +
                    R"("}, "names": [{"givenName": ")" + first + R"(", "familyName": ")" + family +
                    R"("}], "nickname": ")" + other[2 * i + 1] + R"(", "phoneNumbers": [{"value": ")" + mobile +
                    R"(", "type": "type_mobile"}, {"value": ")" + home + R"(", "type": "type_home"}]})";
            m_names.push_back(first + " " + family);
        }
        json += "]}";
        m_data.writeFile("/com.orvel.person_1.json", json);
        m_data.writeFile("/com.orvel.phonecall_1.json",
                         R"({"kind": {"id": "com.orvel.phonecall:1", "owner": "com.orvel.phone"}, "records": []})");
    }

    std::vector<const char*> simArgs() const { return {"--data", m_data.path().c_str()}; }
    const std::vector<std::string>& names() const { return m_names; }

private:
    // The file's words of letters only, capitalised.
    static std::vector<std::string> words(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || !std::all_of(line.begin(), line.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
                continue;
            line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
            out.push_back(line);
        }
        return out;
    }

    TempRoot m_data{false};
    std::vector<std::string> m_names;
};

// "syncDone" over an address book that brings a thousand new words (the
// model set once made room for a few hundred): the whole book is built and
// stored, and the update's watermark covers every contact.
TEST_F(VoiceSession, ALargeAddressBookBuildsWhole)
{
    ContactBook book(1000);
    {
        auto sim = startSim(kEnglishUs, book.simArgs());
        sendWhenRunning("syncDone");
        EXPECT_EQ(runService(600000), 0);
    }
    EXPECT_FALSE(log.contains("refused")) << "a member or a grammar step was refused";
    EXPECT_TRUE(std::filesystem::exists(QrvFileSystem::makeFullPathname1("dvk_voc_enus.dat")));
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), static_cast<long long>(book.names().size()));
}

// The database stops answering after the book's first page: the grammar
// holds only the persons read, so the update is no success and is not
// recorded (the next one is a full one again).
TEST_F(VoiceSession, ABookWhosePagesCannotAllBeReadFailsTheUpdate)
{
    ContactBook book(250);
    {
        auto sim = startSim(kEnglishUs, book.simArgs());
        sim->send("db-fail-pages");
        sendWhenRunning("syncDone");
        EXPECT_NE(runService(600000), 0);
    }
    EXPECT_TRUE(log.contains("a page of the persons could not be read"));
    EXPECT_TRUE(log.contains("the persons could not all be read.  The update is not recorded."));
    EXPECT_FALSE(log.contains("rev watermark = ")) << "a watermark was stored";
}

// Ann Lee's numbers are a word spelt on the keypad, letters alone and
// nothing: only the first is a number, so it is called at once, dialled as
// its keypad digits; the others are never offered.
TEST_F(VoiceSession, ANumberInLettersIsDialledAsKeypadDigitsAndNoDigitsAreNeverOffered)
{
    const std::string data = contactsWithAnnsNumbers(
        R"([{"value": "abc", "type": "type_mobile"}, {"value": "", "type": "type_work"},)"
        R"( {"value": "1-800-FLOWERS", "type": "type_home"}])");
    say("call Ann Lee");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), "18003569377") << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayConfirm 10"), 0) << ::testing::PrintToString(phone.lines);
}

// A number longer than a dial string is refused whole, never cut to its
// first 63 digits: the other number is the only one, and is called.
TEST_F(VoiceSession, ANumberTooLongToDialIsRefusedNotCut)
{
    const std::string data = contactsWithAnnsNumbers(R"([{"value": ")" + std::string(500, '9') +
                                                     R"(", "type": "type_mobile"},)"
                                                     R"( {"value": "4085550102", "type": "type_home"}])");
    say("call Ann Lee");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("a number of 500 characters is longer than a dial string"));
}

// Event 19 (select the item read out) with nothing read out leaves the
// which-number question as it was: the touch that follows still calls.
TEST_F(VoiceSession, AnUnexpectedEventAtTheWhichNumberQuestionLeavesItAsItWas)
{
    say("call Ann Lee");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 10"), [&] {
        hear(quiet());
        // Both reach the suite in the order sent.
        press(phone, static_cast<dvk_ui_Event>(19));
        touchItems(phone, "displayConfirm 10", kAnnHomeShown);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("no item read out for event 19"));
    EXPECT_FALSE(log.contains("no handler for event 18"));
}

// Selects and focus moves past the two numbers offered, as a negative
// index is.
TEST_F(VoiceSession, ASelectOrFocusPastTheItemsShownIsAnsweredAsAnError)
{
    refusedAtTheWhichNumberList({{DVK_UI_EVENT_SELECT, 2}, {DVK_UI_EVENT_SELECT, 99},
                                 {DVK_UI_EVENT_SELECT, 2147483647}, {DVK_UI_EVENT_SELECT, -1},
                                 {DVK_UI_EVENT_SET_FOCUS, 2}, {DVK_UI_EVENT_SET_FOCUS, 2147483647}},
                                "invalid index for this event");
}

// Yes and no, where the list asks neither.
TEST_F(VoiceSession, YesOrNoWhereNothingIsAskedIsAnsweredAsAnError)
{
    refusedAtTheWhichNumberList({{DVK_UI_EVENT_YES, 0}, {DVK_UI_EVENT_NO, 0}}, "no question for this event");
}

// Three contacts named Ann Lee (the sim's, one more with a mobile number and
// one at a company): "call Ann Lee" asks which of them is meant, each listed
// by its company or its first number, and never calls one at once nor mixes
// their numbers into one list. The one touched, with a single number, is
// called without a further question.
TEST_F(VoiceSession, SeveralContactsOfTheSpokenNameAreAskedAbout)
{
    const std::string data = contactsWithMore(
        R"(  {"_id": "p101", "_rev": 101, "name": {"givenName": "Ann", "familyName": "Lee"},)"
        R"( "names": [{"givenName": "Ann", "familyName": "Lee"}],)"
        R"( "phoneNumbers": [{"value": "4155550111", "type": "type_mobile"}]},)"
        R"(  {"_id": "p102", "_rev": 102, "name": {"givenName": "Ann", "familyName": "Lee"},)"
        R"( "names": [{"givenName": "Ann", "familyName": "Lee"}], "organization": {"name": "Birch Bakery"},)"
        R"( "phoneNumbers": [{"value": "5105550122", "type": "type_work"}]})");
    say("call Ann Lee");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayCommand 10"), [&] {
        hear(quiet());
        press(phone, DVK_UI_EVENT_SELECT, 1);
    });
    EXPECT_EQ(runService(), 0);

    const std::vector<std::string> items = texts(firstShowing(phone, "displayCommand 10"), "commands");
    ASSERT_EQ(items.size(), 3u) << ::testing::PrintToString(phone.lines);
    EXPECT_EQ(items[0], "Ann \tLee (408-555-0101)");
    EXPECT_EQ(items[1], "Ann \tLee (415-555-0111)");
    EXPECT_EQ(items[2], "Ann \tLee (Birch Bakery)");
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayConfirm 10"), 0) << "the numbers were offered merged";
    EXPECT_EQ(launchedNumber(phone), "4155550111") << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
}


// What was never said in a grammar gets no result: the dialog plays its
// retry prompt, listens again, and nothing is dialled. Each case starts a
// session, lets `answer` run once the first question (the root menu, or
// Ann Lee's which-number question after "call Ann Lee") is on the screen,
// and ends the session with the screen's TIMEOUT once the dialog listens
// after the answer. Without a screen timeout of the sim's own, a sound with
// no end the end-pointer finds runs to the recording's cap and is then
// recognised, as on a phone whose user says nothing.
// What the dialog does instead of dialling.
enum class Instead {
    AsksAgain,  // no result: the retry prompt and the same question
    GoesBack,  // "no" to the list of numbers: the root menu listens again
    Cancels,   // "cancel": the session ends
};

struct Unsaid {
    const char* name;
    const char* question;  // the screen the answer is given to
    std::function<std::vector<int16_t>(const std::string& work)> answer;
    Instead instead = Instead::AsksAgain;
};

void PrintTo(const Unsaid& u, std::ostream* os) { *os << u.name; }

class VoiceSessionRejection : public VoiceSession, public ::testing::WithParamInterface<Unsaid> {};

TEST_P(VoiceSessionRejection, NothingIsDialledForWhatWasNotSaid)
{
    const Unsaid& c = GetParam();
    const bool atWhichNumber = std::string(c.question) == "displayConfirm 10";
    const std::string work = wexRootPath("/sound");
    if (atWhichNumber)
        say("call Ann Lee");
    else
        hear(c.answer(work));
    auto sim = startSim(kEnglishUs, {"--no-screen-timeout"});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // The recordings: the root menu's, the question's when it is another,
    // then the one after the answer.
    const size_t listened = atWhichNumber ? 3 : 2;
    if (atWhichNumber)
        then(showing(phone, c.question), [&] { hear(c.answer(work)); });
    if (c.instead != Instead::Cancels)
        then(stateTimes(phone, "recording", listened), [&] { press(phone, DVK_UI_EVENT_TIMEOUT); });
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    switch (c.instead) {
    case Instead::GoesBack:
        EXPECT_TRUE(log.contains("recognised \"no\" on yesno")) << "the answer was taken for something else";
        EXPECT_EQ(std::count(s.begin(), s.end(), "displayCommand 4"), 2) << ::testing::PrintToString(s);
        EXPECT_EQ(std::count(s.begin(), s.end(), c.question), 1) << ::testing::PrintToString(s);
        return;
    case Instead::Cancels:
        EXPECT_TRUE(log.contains("recognised \"cancel\" on alwaysAvailable"))
            << "the answer was taken for something else";
        EXPECT_EQ(std::count(s.begin(), s.end(), c.question), 1) << ::testing::PrintToString(s);
        return;
    case Instead::AsksAgain:
        break;
    }
    EXPECT_TRUE(log.contains("recognised nothing")) << "the answer was taken for something";
    EXPECT_EQ(std::count(s.begin(), s.end(), c.question), 2) << ::testing::PrintToString(s);
    EXPECT_TRUE(log.contains("playing prompt 378")) << "the retry prompt was not played";
}

std::vector<int16_t> spoken(const std::string& text, const std::string& work) { return spokenWords(text, work); }

INSTANTIATE_TEST_SUITE_P(
    Unsaid, VoiceSessionRejection,
    ::testing::Values(
        // A quiet room's hiss for three seconds, nobody speaking.
        Unsaid{"SilenceAtTheWhichNumberQuestion", "displayConfirm 10",
               [](const std::string& w) { return soxSound("synth 3 whitenoise gain -n -54", w, 0, 0); }},
        Unsaid{"ACoughAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) {
                   return soxSound("synth 0.35 brownnoise highpass 200 lowpass 2500 fade h 0.01 0.35 0.3 gain -n -6", w);
               }},
        // The root menu's digit loop fits a sentence about as well as a free
        // loop of phones over the whole pass, but some digit the search puts
        // over its words costs far more than the loop on that word's own
        // frames: no result, nothing dialled.
        Unsaid{"ASentenceOutsideTheGrammarAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("set an alarm for seven tomorrow", w); }},
        // Nobody of that name in the book: the names class holds only
        // others, and a word of the nearest ("call Grace Park other") costs
        // far more than a free loop of phones on that word's own frames,
        // whatever the silence around it.
        Unsaid{"ANameNotInTheBookAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("call Peter Parker", w); }},
        // Hesitations: short sounds outside the menu that are nearer to a
        // filler word than to a short command; a filler heard is no result.
        Unsaid{"UmAtTheRootMenu", "displayCommand 4", [](const std::string& w) { return spoken("um", w); }},
        Unsaid{"ErAtTheRootMenu", "displayCommand 4", [](const std::string& w) { return spoken("er", w); }},
        // "oh" is a hesitation here and the digit 0 in a number: alone it
        // dials nothing.
        Unsaid{"OhAtTheRootMenu", "displayCommand 4", [](const std::string& w) { return spoken("oh", w); }},
        Unsaid{"UhOhAtTheRootMenu", "displayCommand 4", [](const std::string& w) { return spoken("uh oh", w); }},
        // Digit strings no number of the phone's dialling region is (one or
        // two digits; three that are no service number), bare or after
        // "call" or "dial": the recogniser hears the digits and the
        // region's dialling rules, parsed over each choice, refuse them, so
        // the dialog never gets a number to dial.
        Unsaid{"OhThreeAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("oh three", w); }},
        Unsaid{"DialOhThreeAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("dial oh three", w); }},
        Unsaid{"CallFiveAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("call five", w); }},
        Unsaid{"CallOneTwoAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("call one two", w); }},
        Unsaid{"EightOneThreeAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return spoken("eight one three", w); }},
        // In a voice the set never heard "oh sorry" comes out as "+ 3" or
        // "0 3" before the rules refuse both.
        Unsaid{"OhSorryAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return fliteWords("awb", "oh sorry", w); }},
        // Won by the filler grammar yet once reported under the call command.
        Unsaid{"UhAtTheRootMenu", "displayCommand 4", [](const std::string& w) { return spoken("uh", w); }},
        // Another question's answer, heard beside the commands and never
        // acted on: in a voice the set never heard it was once taken for
        // the always-available "previous".
        Unsaid{"YesAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return fliteWords("awb", "yes", w); }},
        // The which-number question's "mobile" said to the menu was taken
        // for "dial" or a bare "call" in voices the set never heard, and
        // the name question after "call" heard it as "Ann Lee Mobile".
        Unsaid{"MobileAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return fliteWords("awb", "mobile", w); }},
        Unsaid{"MobileInAnotherVoiceAtTheRootMenu", "displayCommand 4",
               [](const std::string& w) { return fliteWords("kal16", "mobile", w); }},
        // Declining the list is not a label that sounds like it ("home").
        Unsaid{"NoAtTheWhichNumberQuestion", "displayConfirm 10",
               [](const std::string& w) { return spoken("no", w); }, Instead::GoesBack},
        Unsaid{"CancelAtTheWhichNumberQuestion", "displayConfirm 10",
               [](const std::string& w) { return spoken("cancel", w); }, Instead::Cancels},
        Unsaid{"StopAtTheWhichNumberQuestion", "displayConfirm 10",
               [](const std::string& w) { return spoken("stop", w); }}),
    [](const ::testing::TestParamInfo<Unsaid>& info) { return std::string(info.param.name); });

// Two contacts whose names sound the same ("Ann Lee", "Anne Lee"): the
// recogniser cannot tell them apart, its two choices tie and the confidence
// is low, so the dialog asks which was meant before calling; the user
// touches Ann Lee and her number is called. The same when the name is said
// without "call": a name alone is no bare command whose runners-up go.
class VoiceSessionSoundAlike : public VoiceSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(VoiceSessionSoundAlike, NamesThatSoundAlikeAreConfirmedBeforeTheCall)
{
    const std::string data = contactsWithMore(
        R"(  {"_id": "p101", "_rev": 101, "name": {"givenName": "Anne", "familyName": "Lee"},)"
        R"( "names": [{"givenName": "Anne", "familyName": "Lee"}],)"
        R"( "phoneNumbers": [{"value": "4155550133", "type": "type_mobile"}]})");
    say(GetParam());
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] {
        hear(quiet());
        touchItems(phone, "displayConfirm 9", "Ann ", true);
    });
    then(showing(phone, "displayConfirm 10"), [&] {
        touchItems(phone, "displayConfirm 10", kAnnHomeShown);
    });
    EXPECT_EQ(runService(), 0);

    // The names as shown, without the tab between first and family name.
    std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 9"), "items");
    for (std::string& item : items)
        item.erase(std::remove(item.begin(), item.end(), '\t'), item.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Ann Lee", "Anne Lee"})) << ::testing::PrintToString(phone.lines);
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Said, VoiceSessionSoundAlike, ::testing::Values("call Ann Lee", "Ann Lee"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'c' ? "WithCall" : "NameAlone");
                         });

// Speech outside the menu that the recogniser still hears as a contact (a
// call, a message), in voices the set never heard: the best hearing a digit
// string the dialling rules refuse or a name with another close behind, so
// the list's confidence is low and the dialog asks which contact was meant
// rather than acting on one. Unanswered, nothing is dialled. (The rejection
// bench counts such results apart from the ones acted on unasked.)
struct HeardAsContact {
    const char* name;
    const char* voice;
    const char* said;
};

void PrintTo(const HeardAsContact& h, std::ostream* os) { *os << h.name; }

class VoiceSessionHeardAsContact : public VoiceSession, public ::testing::WithParamInterface<HeardAsContact> {};

TEST_P(VoiceSessionHeardAsContact, IsAskedAboutAndNotDialled)
{
    const HeardAsContact& c = GetParam();
    hear(fliteWords(c.voice, c.said, wexRootPath("/speech")));
    auto sim = startSim(kEnglishUs, {"--no-screen-timeout"});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] { hear(quiet()); });
    then(stateTimes(phone, "recording", 2), [&] { press(phone, DVK_UI_EVENT_TIMEOUT); });
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayConfirm 9"), 1) << ::testing::PrintToString(s);
}

INSTANTIATE_TEST_SUITE_P(
    Outside, VoiceSessionHeardAsContact,
    ::testing::Values(HeardAsContact{"CallPeterParkerByAwb", "awb", "call Peter Parker"},
                      HeardAsContact{"CallPeterParkerByKal", "kal", "call Peter Parker"},
                      HeardAsContact{"CallBruceWayneBySlt", "slt", "call Bruce Wayne"},
                      HeardAsContact{"EightOneThreeByAwb", "awb", "eight one three"},
                      HeardAsContact{"SetAnAlarmBySlt", "slt", "set an alarm for seven"}),
    [](const ::testing::TestParamInfo<HeardAsContact>& info) { return std::string(info.param.name); });

// Calls a voice the set was never trained on (flite's awb) places in the
// demo's book, which the recogniser hears as someone else: "call Thomas
// Harris" as Michael Davis alone at a confidence just above the threshold,
// "call Susan Miller" as voicemail, the spoken name close behind. The
// dialog asks before it dials, and the user's touch on the name meant
// places the call.
struct CloseCall {
    const char* said;
    const char* meant;  // as the confirmation lists it
    const char* number;
};

class VoiceSessionCloseCall : public VoiceSession, public ::testing::WithParamInterface<CloseCall> {};

TEST_P(VoiceSessionCloseCall, TheDialogAsksBeforeCallingWhatItHeardCloseToAnotherCall)
{
    // A copy: the sim keeps its database in the directory it is given.
    const std::string data = wexRootPath("/sim-data");
    std::filesystem::create_directories(data);
    for (const char* kind : {"/com.orvel.person_1.json", "/com.orvel.phonecall_1.json"})
        std::filesystem::copy_file(std::string(MERROWIND_SIM_DATA_DIR) + "/demo" + kind, data + kind,
                                   std::filesystem::copy_options::overwrite_existing);
    hear(fliteWords("awb", GetParam().said, wexRootPath("/speech")));
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] {
        hear(quiet());
        touchItems(phone, "displayConfirm 9", GetParam().meant, true);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), GetParam().number) << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Awb, VoiceSessionCloseCall,
                         ::testing::Values(CloseCall{"call Thomas Harris", "Thomas", "2065550131"},
                                           CloseCall{"call Susan Miller", "Susan", "2065550113"}),
                         [](const ::testing::TestParamInfo<CloseCall>& info) {
                             return std::string(info.param.meant);
                         });

// A book whose contacts share first and family names with one another
// ("Ann Lee", "Ann Park", "Grace Lee" ...): the recogniser's search shares
// what the members of the names class have in common and tells them apart
// only where their words diverge, so the name heard must still come back as
// its own contact, and the call go to that contact's number.
struct SharedName {
    const char* said;
    const char* number;
};

class VoiceSessionSharedNames : public VoiceSession, public ::testing::WithParamInterface<SharedName> {
protected:
    static std::string crossedBook()
    {
        const std::string dir = wexRootPath("/sim-data");
        std::filesystem::create_directories(dir);
        std::string json = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [)";
        int id = 0;
        for (const auto& [first, family, number] : kBook) {
            const std::string n = std::to_string(++id);
            json += std::string(id == 1 ? "" : ",") + R"({"_id": "p)" + n + R"(", "_rev": )" + n +
                    R"(, "name": {"givenName": ")" + first + R"(", "familyName": ")" + family +
                    R"("}, "names": [{"givenName": ")" + first + R"(", "familyName": ")" + family +
                    R"("}], "phoneNumbers": [{"value": ")" + number + R"(", "type": "type_mobile"}]})";
        }
        writeBytes(dir + "/com.orvel.person_1.json", json + "]}");
        writeBytes(dir + "/com.orvel.phonecall_1.json",
                   R"({"kind": {"id": "com.orvel.phonecall:1", "owner": "com.orvel.phone"}, "records": []})");
        return dir;
    }

    struct Contact {
        const char* first;
        const char* family;
        const char* number;
    };
    static constexpr Contact kBook[] = {
        {"Ann", "Lee", "2065550201"},   {"Ann", "Park", "2065550202"},   {"Ann", "Smith", "2065550203"},
        {"Grace", "Lee", "2065550204"}, {"Grace", "Park", "2065550205"}, {"John", "Lee", "2065550206"},
        {"John", "Smith", "2065550207"},
    };
};

TEST_P(VoiceSessionSharedNames, ANameSharingItsWordsWithOthersCallsItsOwnContact)
{
    const std::string data = crossedBook();
    say(GetParam().said);
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(launchedNumber(phone), GetParam().number) << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Book, VoiceSessionSharedNames,
                         ::testing::Values(SharedName{"call Ann Park", "2065550202"},
                                           SharedName{"call John Lee", "2065550206"},
                                           SharedName{"call Grace Park", "2065550205"}));


// Two contacts whose names differ only in marks, "José Müller" and "Jose
// Muller". A marked word the word list lacks as written says the listed
// pron of its bare spelling ("José" HH OW S EY as "jose", not the
// letter-to-sound rules' JH OW S EY), so the two names sound the same.
class VoiceSessionMarkedNames : public VoiceSession {
protected:
    static std::string book()
    {
        return contactsWithMore(
            R"({"_id": "p1a", "_rev": 101, "name": {"givenName": "José", "familyName": "Müller"}, )"
            R"("names": [{"givenName": "José", "familyName": "Müller"}], )"
            R"("phoneNumbers": [{"value": "2065550111", "type": "type_mobile"}]},)"
            R"({"_id": "p1b", "_rev": 102, "name": {"givenName": "Jose", "familyName": "Muller"}, )"
            R"("names": [{"givenName": "Jose", "familyName": "Muller"}], )"
            R"("phoneNumbers": [{"value": "2065550222", "type": "type_mobile"}]})");
    }
};

// Said as written without marks, the name fits both: the dialog asks which
// was meant and calls the one the user touches, never one unasked. (The
// demo book holds a José Müller already, so touching the name asks which
// of the two José Müllers, each shown by his number.)
struct MarkedNameTouch {
    const char* name;     // the start of the list entry touched
    const char* which;    // the entry touched among contacts of that name; null when one
    const char* number;
};

class VoiceSessionMarkedNamesAsked : public VoiceSessionMarkedNames,
                                     public ::testing::WithParamInterface<MarkedNameTouch> {};

TEST_P(VoiceSessionMarkedNamesAsked, TheDialogAsksWhichBeforeCalling)
{
    const std::string data = book();
    say("call Jose Muller");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(showing(phone, "displayConfirm 9"), [&] {
        hear(quiet());
        touchItems(phone, "displayConfirm 9", GetParam().name, true);
    });
    if (GetParam().which != nullptr)
        then(showing(phone, "displayCommand 10"), [&] {
            const std::vector<std::string> entries = texts(firstShowing(phone, "displayCommand 10"), "commands");
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].find(GetParam().which) != std::string::npos)
                    press(phone, DVK_UI_EVENT_SELECT, static_cast<int32_t>(i));
        });
    EXPECT_EQ(runService(60000), 0);

    std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 9"), "items");
    for (std::string& item : items)
        item.erase(std::remove(item.begin(), item.end(), '\t'), item.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Jose Muller", "José Müller"})) << ::testing::PrintToString(phone.lines);
    EXPECT_EQ(anyLaunch(phone) ? launchedNumber(phone) : "", GetParam().number)
        << ::testing::PrintToString(phone.lines);
}

INSTANTIATE_TEST_SUITE_P(Touched, VoiceSessionMarkedNamesAsked,
                         ::testing::Values(MarkedNameTouch{"Jose ", nullptr, "2065550222"},
                                           MarkedNameTouch{"José ", "206-555-0111", "2065550111"}));

// Said as espeak-ng says the marked spelling (HH OW S EY M UW L ER: "ü" as
// UW where either listed "Muller" has AH) the name fits neither; it is
// asked again and nobody is called.
TEST_F(VoiceSessionMarkedNames, SaidWithTheMarksSoundsNeitherIsCalled)
{
    const std::string data = book();
    say("call José Müller");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // Asked again after a miss, the user says nothing more and goes back.
    then(shownTimes(phone, "displayCommand 4", 2), [&] {
        hear(quiet());
        press(phone, DVK_UI_EVENT_BACK);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
}

// A given name alone, longer than the phonebook field, cut to it at a blank
// between two of its words: the grammar holds the words the field kept,
// the recogniser gives them back without the blank, and the call goes to
// her number.
TEST_F(VoiceSession, AGivenNameCutAtABlankCallsItsContact)
{
    const std::string data = contactsWithMore(
        R"({"_id": "p1m", "_rev": 101, "name": {"givenName": )"
        R"("Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis Beatrice"}, )"
        R"("names": [{"givenName": "Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis Beatrice"}], )"
        R"("phoneNumbers": [{"value": "2065550333", "type": "type_mobile"}]})");
    say("call Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis");
    auto sim = startSim(kEnglishUs, {"--data", data.c_str()});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    then(shownTimes(phone, "displayCommand 4", 2), [&] {
        hear(quiet());
        press(phone, DVK_UI_EVENT_BACK);
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(anyLaunch(phone) ? launchedNumber(phone) : "", "2065550333") << ::testing::PrintToString(phone.lines);
}

// The adaptation dialog run through the service by a user the factory set
// hears badly: a voice of a family it was never trained on (flite's awb)
// speaking in pink noise at 15 dB SNR (the same noise every run). Its
// "call Carl Jensen" at the root menu is first missed; the user
// opens adaptation from the settings event, reads every phrase the dialog
// asks for in the same noise (each capture hears the phrase whose recording
// was just played), the adapted models are saved, and back at the root menu
// the same words place the call to his one number.
class VoiceSessionAdaptation : public VoiceSession {
protected:
    // What the log has told so far, kept as its lines arrive (on the
    // logging threads; shared, since threads still log after the test).
    struct Heard {
        std::atomic<size_t> captures{0};   // captures opened
        std::atomic<size_t> anew{0};       // files heard once put in place
        std::mutex mutex;
        std::string asked;                 // the phrase whose recording played last
        bool afterPleaseSay = false;
    };

    void SetUp() override
    {
        VoiceSession::SetUp();
        std::ifstream in(VOICE_STRINGS);
        for (std::string line; std::getline(in, line);) {
            if (line.find("| adaptation phrase ") == std::string::npos)
                continue;
            const size_t text = line.rfind('|');
            m_phrases[std::stoi(line)] = line.substr(line.find_first_not_of(' ', text + 1));
        }
        log.observe([heard = m_heard, phrases = m_phrases](const std::string& text) {
            if (text.find("capturing from") != std::string::npos)
                ++heard->captures;
            else if (text.find(" anew") != std::string::npos)
                ++heard->anew;
            else if (text.rfind("playing prompt ", 0) == 0) {
                const int32_t id = std::atoi(text.c_str() + 15);
                std::lock_guard<std::mutex> lock(heard->mutex);
                // The dialog plays phrase string N's own recording as prompt N - 102.
                if (heard->afterPleaseSay && phrases.count(id + 102) != 0)
                    heard->asked = phrases.at(id + 102);
                heard->afterPleaseSay = id == kPleaseSayPrompt;
            }
        });
    }

    std::string asked()
    {
        std::lock_guard<std::mutex> lock(m_heard->mutex);
        return m_heard->asked;
    }

    // The user's words: the voice's own in the noise, each utterance with
    // its own noise, between silences as spokenWords.
    static std::vector<int16_t> inNoise(const std::string& text, const std::string& work)
    {
        return betweenSilences(inPinkNoise(fliteWords(kVoice, text, work, 0, 0), kSnrDb, noiseSeed(text)), 300,
                               1200);
    }

    static constexpr int32_t kPleaseSayPrompt = 377;
    static constexpr const char* kVoice = "awb";
    static constexpr double kSnrDb = 15.0;
    static constexpr const char* kCommand = "call Carl Jensen";
    // His one number, at work.
    static constexpr const char* kCarlWork = "6505550142";
    // The English string table's adaptation phrases by string id.
    std::map<int32_t, std::string> m_phrases;
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
};

TEST_F(VoiceSessionAdaptation, AfterReadingThePhrasesACommandTheFirstPassMissedIsHeard)
{
    ASSERT_EQ(m_phrases.size(), 30u) << VOICE_STRINGS;
    const std::string work = wexRootPath("/speech");
    std::map<std::string, std::vector<int16_t>> speech{{kCommand, inNoise(kCommand, work)}};
    for (const auto& [id, text] : m_phrases)
        speech[text] = inNoise(text, work);
    hear(quiet());
    auto sim = startSim(kEnglishUs, {"--no-screen-timeout"});
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");

    // Each capture starts in the quiet; once it has opened, what the user
    // says there is put in place, and once the capture hears it, the quiet
    // again, so the next capture cannot start on these words. Readings go
    // from the instructions' start to the "adapting" popup.
    bool reading = false;
    bool adapted = false;
    std::vector<std::string> said;
    std::function<void(size_t)> listen = [&](size_t capture) {
        then([&, capture] { return m_heard->captures >= capture; }, [&, capture] {
            const std::string words = reading ? asked() : capture == 1 || adapted ? kCommand : "";
            if (!words.empty()) {
                said.push_back(words);
                const size_t anew = m_heard->anew + 1;
                hear(speech.at(words));
                then([&, anew] { return m_heard->anew >= anew; }, [&] { hear(quiet()); });
            }
            listen(capture + 1);
        });
    };
    listen(1);
    // The first pass heard nothing and the root menu listens again: the
    // settings event opens adaptation (the settings menu's second item).
    then(stateTimes(phone, "recording", 2), [&] {
        press(phone, DVK_UI_EVENT_SETTINGS, 2);
        then(showing(phone, "displayMenu 102"), [&] {
            press(phone, DVK_UI_EVENT_SELECT, 0);
            then(showing(phone, "displayText 103"), [&] {
                reading = true;
                press(phone, DVK_UI_EVENT_START);
                then(showing(phone, "displayPopup 106"), [&] {
                    reading = false;
                    adapted = true;
                    // Saved: the popup's time runs out on the phone, and
                    // back from the adaptation menu to the root menu.
                    then(showing(phone, "displayPopup 108"), [&] {
                        press(phone, DVK_UI_EVENT_TIMEOUT);
                        then(shownTimes(phone, "displayMenu 102", 2), [&] { press(phone, DVK_UI_EVENT_BACK); });
                    });
                });
            });
        });
    });
    EXPECT_EQ(runService(900000), 0);

    EXPECT_FALSE(log.contains("no sign of life")) << "the watchdog ended the session";
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), kCommand);
    // The first pass misses the command: it hears nothing, and the root
    // menu asks again, or another of the menu's commands at a low
    // confidence, whose own menu listens next (a digital silence after the
    // words no longer counts against a result); never the call.
    std::string first;
    for (const LogCapture::Line& line : log.lines())
        if (first.empty() && line.text.rfind("recognised", 0) == 0)
            first = line.text;
    EXPECT_EQ(first.find("Carl"), std::string::npos) << "the first pass heard the command: " << first;
    const bool firstHeardNothing = first == "recognised nothing";
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayCommand 4"), 3) << ::testing::PrintToString(s);
    EXPECT_TRUE(showing(phone, "displayPopup 108")()) << "the adapted models were not saved";
    // Every phrase once, in the dialog's order, none asked again later: the
    // retry prompt only after the first pass. A reading the dialog does not
    // take is asked again at once, which the set may do for a noisy phrase.
    said.erase(std::unique(said.begin(), said.end()), said.end());
    ASSERT_EQ(said.size(), 32u) << ::testing::PrintToString(said);
    EXPECT_EQ(said[1], m_phrases.at(103));
    EXPECT_EQ(said[30], m_phrases.at(126));
    EXPECT_EQ(said.back(), kCommand);
    // (After another command, its menu may ask again once, as it hears the
    // quiet before the settings event.)
    if (firstHeardNothing)
        EXPECT_EQ(log.count("playing prompt 378"), 1u);
    else
        EXPECT_LE(log.count("playing prompt 378"), 1u);
    EXPECT_EQ(launchedNumber(phone), kCarlWork) << ::testing::PrintToString(phone.lines);
}

}  // namespace

