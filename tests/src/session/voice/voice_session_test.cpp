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
#include "tests/src/resources_util.h"
#include "tests/src/session/session_fixture.h"
#include "tests/src/session/voice/prompt_audio.h"
#include "tests/src/session/voice/sound_tap.h"
#include "tests/src/session/voice/spoken_audio.h"
#include "tests/support/audio_session.h"

#include <filesystem>
#include <memory>

namespace {

constexpr const char* kEnglishUs = R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})";
constexpr const char* kLaunch = R"("method":"launch","params":{"id":"com.orvel.app.phone","params":{"number")";
// Ann Lee's home number in the sim's contacts.
constexpr const char* kAnnHome = "4085550102";
// The completion state's "Calling".
constexpr int32_t kCallingPrompt = 53;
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
        for (const char* name : {"lvr_enus.bin", "str_enus.bin", "img_enus.bin", "prm_enus.bin"})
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
    bool playedPrompt(int32_t id)
    {
        const std::vector<int16_t> prompt = decodedPrompt(kEnglish, id);
        EXPECT_GT(prompt.size(), 1600u) << "prompt " << id << " has no audio";
        if (prompt.size() <= 1600)
            return false;
        const std::vector<int16_t> sound = m_sound->samples();
        const auto mark = prompt.begin() + 800;
        const auto found = std::search(sound.begin(), sound.end(), mark, mark + 160);
        if (found == sound.end())
            return false;
        const size_t at = static_cast<size_t>(found - sound.begin());
        size_t same = 0;
        for (size_t i = 800; i < prompt.size() && at - 800 + i < sound.size(); ++i)
            same += sound[at - 800 + i] == prompt[i] ? 1 : 0;
        return same * 100 >= (prompt.size() - 800) * 98;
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
        const std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 10"), "items");
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].find(kAnnHomeShown) != std::string::npos)
                press(phone, DVK_UI_EVENT_SELECT, static_cast<int32_t>(i));
    });
    EXPECT_EQ(runService(60000), 0);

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
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
}

// "call Ann Lee at home": one number at that location, so the call is
// placed at once, without a question.
TEST_F(VoiceSession, CallByNameAndLocationCallsThatNumberAtOnce)
{
    say("call Ann Lee at home");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(60000), 0);

    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayConfirm 10"), 0) << ::testing::PrintToString(s);
    EXPECT_TRUE(playedPrompt(kCallingPrompt)) << "the completion prompt was not played";
    EXPECT_TRUE(log.contains("call initiated.  Shutting down normally."));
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
    EXPECT_EQ(runService(60000), 0);

    const std::vector<std::string> items = texts(firstShowing(phone, "displayConfirm 9"), "items");
    ASSERT_FALSE(items.empty()) << ::testing::PrintToString(phone.lines);
    EXPECT_EQ(items[0].find("Ann"), 0u) << items[0];
    EXPECT_EQ(launchedNumber(phone), kAnnHome) << ::testing::PrintToString(phone.lines);
}

// Words that are no command: the root menu asks again (its retry prompt
// first), and BACK there ends the session without a call.
TEST_F(VoiceSession, ANoMatchAsksAgainWithTheRetryPrompt)
{
    say("the weather is lovely today");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // Once the menu shown again has said its prompts and listens, BACK.
    then(shownTimes(phone, "displayCommand 4", 2), [&] {
        hear(quiet());
        then(stateTimes(phone, "recording", 2), [&] { press(phone, DVK_UI_EVENT_BACK); });
    });
    EXPECT_EQ(runService(60000), 0);

    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(std::count(s.begin(), s.end(), "displayCommand 4"), 2) << ::testing::PrintToString(phone.lines);
    EXPECT_FALSE(anyLaunch(phone));
    EXPECT_TRUE(playedPrompt(378)) << "the retry prompt was not played";
}

// "cancel" in the root menu ends the session: no call, and the service
// closes with its chirp.
TEST_F(VoiceSession, CancelEndsTheSessionWithoutACall)
{
    say("cancel");
    auto sim = startSim(kEnglishUs);
    SimProcess& phone = *sim;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(60000), 0);

    EXPECT_FALSE(anyLaunch(phone)) << ::testing::PrintToString(phone.lines);
    const std::vector<std::string> s = screens(phone);
    EXPECT_EQ(s, (std::vector<std::string>{"displayBitmap 3", "displayCommand 4"}));
    // Heard and understood: listening ended ("calculating") and the exit
    // followed at once, with no screen and no prompt of its own.
    EXPECT_TRUE(stateTimes(phone, "calculating", 1)());
    EXPECT_TRUE(log.contains("doDownChirpAndExitUI: entered"));
}

}  // namespace
