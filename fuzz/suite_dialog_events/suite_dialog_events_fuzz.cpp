// UI events (any id, any item index from -2 to 40) and recognition results
// in any order, into dialog sessions over the real modules, the phonebook
// changing between turns: no step may reach an assertion or leave a suite
// block behind, a session ends once, and a call goes to a number the user
// could have meant.
#include "core/ce/dvk_ce_dialog.h"
#include "core/ce/dvk_ce_requests.h"
#include "core/config/dvk_config.h"
#include "core/constraints/dvk_constraints_dynamictable.h"
#include "core/utils/dvk_ucs2.h"
#include "core/vre/dvk_vre.h"
#include "fuzz/suite_dialog_events/dialog_script.h"
#include "fuzz/suite_record_root.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_pbook.h"
#include "sdk/common/dvk_settings.h"
#include "tests/core/vcm/driver/vcm_driver.h"
#include "tests/core/vcm/phonebook/ann_bob_phonebook.h"
#include "tests/sdk/common/fake_oem.h"
#include "tests/sdk/common/fake_oem_pbook.h"
#include "tests/support/table_file_writers.h"
#include "tests/core/prompt/recorder/prompt_list_recorder.h"
#include "tests/vcmbase_gen/harness/recording_screens.h"

#include <cstdlib>
#include <string>

int32_t dvk_vre_isLanguageSupported(dvk_lang_Language, int32_t, int32_t* code, int32_t* engineInfo)
{
    if (code != nullptr)
        *code = 0;
    if (engineInfo != nullptr)
        *engineInfo = 0;
    return 1;
}

namespace {

// What ended the session: the application hears one ending, and a session
// that has ended hears nothing more.
int32_t s_endings = 0;
void ending()
{
    if (++s_endings > 1)
        std::abort();
}
void noExit(dvk_app_CompletionCode, void*) { ending(); }
std::u16string text(const dvk_ucs2_Char* s)
{
    std::u16string out;
    for (; s != nullptr && *s != 0; s++)
        out += static_cast<char16_t>(*s);
    return out;
}
// A call goes to a number of the contact named, as the phonebook has it
// now, or without a name to the digits heard, the voicemail or the last
// number dialled.
void called(const dvk_ucs2_Char* name, const dvk_ucs2_Char*, const dvk_ucs2_Char* number, void*)
{
    const std::u16string who = text(name), what = text(number);
    bool known = false;
    for (const auto& contact : fakeOemPbook().contacts)
        for (const auto& n : contact.numbers)
            known = known || (contact.name == who && n.second == what);
    if (who.empty())
        known = what == u"5550002" || what == fakeOemPbook().voicemail || what == fakeOemPbook().lastDialed[1];
    if (!known)
        std::abort();
    ending();
}
void sent(const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char*,
          dvk_app_MessageType, void*)
{
    ending();
}

// The engine's side of the dialog. An adaptation recording is answered at
// once as the engine answers it later (every third rejected, the others
// taken); the engine stand-in's own answer is a message the driver cannot
// read as an event, and the phrase was asked for again without end.
int32_t s_recordings = 0;
void ignoreOutOfMemory(dvk_msg_Address) {}
int32_t yes() { return 1; }
int32_t no() { return 0; }
void ignoreWaiting(int32_t) {}
void ignore() {}
int endAdaptation(int32_t) { return 0; }
dvk_msg_Message* recordPhrase(dvk_ucs2_Char* phrase)
{
    dvk_ucs2_destroy(&phrase);
    return dvk_ce_newHandleEventMsg(++s_recordings % 3 == 0 ? DVK_UI_EVENT_CANCEL : DVK_UI_EVENT_NEXT, 0);
}
const dvk_ce_DialogCalls kEngineCalls = {
    ignoreOutOfMemory, yes, ignoreWaiting, yes, yes, no, ignore, ignore, endAdaptation, recordPhrase,
};

struct Tables {
    dvk_string_Table* strings = nullptr;
    dvk_config_Manager* config = nullptr;
    dvk_constraints_DynamicTable* grammar = nullptr;
    int32_t gates = 0;
};

// Gates of every kind the root menu treats apart: shown, unshown, shared,
// paged, music, driving, tutorial, redial, send, call, and one no module
// carries out.
const Tables& tables()
{
    static const Tables t = [] {
        const std::string strings = numberedStringFile();
        writeFuzzRecord("str_enus.bin", reinterpret_cast<const uint8_t*>(strings.data()), strings.size());
        ConfigFileWriter c;
        c.gates = {
            {{200}, {}, 400, -1, 68, 24}, {{201}, {}, 401, 7, 68, 15},  {{202}, {}, 402, 7, 68, 27},
            {{203}, {}, -1, -1, 68, 16},  {{204}, {}, 404, 21, 68, 23}, {{205}, {}, 405, 39, 68, 31},
            {{206}, {}, 406, -1, 68, 26}, {{207}, {}, 407, -1, 68, 25}, {{208}, {}, 408, 1, 68, 3},
            {{209}, {}, 409, 1, 68, 1},
        };
        const std::string config = c.bytes();
        writeFuzzRecord("dvk_config_gen.bin", reinterpret_cast<const uint8_t*>(config.data()), config.size());
        Tables out;
        out.strings = dvk_string_createStringTable(5);
        if (out.strings == nullptr || dvk_string_loadStringTableRange(out.strings, 0) == nullptr)
            std::abort();
        out.config = dvk_config_createConfigManager();
        out.grammar = dvk_constraints_createDynamicTable();
        if (out.config == nullptr || out.grammar == nullptr || dvk_config_addConstraints(out.config, out.grammar))
            std::abort();
        out.gates = dvk_config_getGateCmdCount(out.config);
        return out;
    }();
    return t;
}

dvk_nbest_List* phrase(int32_t constraintId, int32_t slot, int32_t stringId, bool second, bool named = false)
{
    dvk_nbest_List* list = dvk_nbest_create(constraintId, "fuzz", 60);
    if (list == nullptr)
        return nullptr;
    dvk_ucs2_Char* text = dvk_string_getString(tables().strings, stringId);
    for (int i = 0; i < (second ? 2 : 1); i++)
        if (dvk_nbest_addEntry(list) >= 0 && text != nullptr)
            dvk_nbest_addValueNoIds(list, i, slot, "fuzz", text, text);
    dvk_ucs2_destroy(&text);
    // A contact's name in each entry, a different one in the second.
    static const dvk_ucs2_Char kNames[2][4] = {{u'A', u'n', u'n', 0}, {u'B', u'o', u'b', 0}};
    static const uint32_t kIds[2] = {7, 8};
    for (int i = 0; named && i < dvk_nbest_getCount(list); i++)
        dvk_nbest_addValue(list, i, 20, "fuzz", kNames[i], kNames[i], 1, &kIds[i], 0, nullptr);
    return list;
}

// The answers a question may hear: the value's slot, its text (a string id
// of the numbered table, or the text itself) and the grammar it came from.
dvk_nbest_List* answer(uint8_t kind)
{
    static const struct {
        int32_t constraintId;
        int32_t slot;
        int32_t stringId;  // -1: the text below
        const char16_t* text;
    } kAnswers[] = {
        {37, 26, 100, nullptr},      {37, 26, 41, nullptr}, {34, 15, -1, u"Mobile"}, {34, 15, -1, u"Home"},
        {-2, 6, -1, u"5550002"},     {-2, 19, 32, nullptr}, {34, 15, -1, u"Work 7"}, {37, 26, 99, nullptr},
    };
    const auto& a = kAnswers[kind % 8];
    dvk_nbest_List* list = dvk_nbest_create(a.constraintId, "fuzz", 60);
    if (list == nullptr || dvk_nbest_addEntry(list) < 0)
        return list;
    dvk_ucs2_Char* text = a.stringId >= 0 ? dvk_string_getString(tables().strings, a.stringId) : nullptr;
    const auto* given = text != nullptr ? text : reinterpret_cast<const dvk_ucs2_Char*>(a.text);
    if (given != nullptr)
        dvk_nbest_addValueNoIds(list, 0, a.slot, "fuzz", given, given);
    dvk_ucs2_destroy(&text);
    return list;
}

// The phonebook as it may change between two turns of a session.
void usePhonebook()
{
    useAnnAndBobPhonebook();
    // Bob has two mobile numbers and a home one: naming him asks which.
    fakeOemPbook().contacts[1].numbers = {{1, u"5550002"}, {1, u"5550012"}, {2, u"5550022"}};
}
void changePhonebook(uint8_t how)
{
    auto& contacts = fakeOemPbook().contacts;
    switch (how % 4) {
    case 0:  // a second Ann: naming her asks which one
        contacts.push_back({u"Ann", u"", u"", u"", {{2, u"5550031"}, {1, u"5550032"}}});
        break;
    case 1:  // the last contact goes
        if (!contacts.empty())
            contacts.pop_back();
        break;
    case 2:  // every contact goes
        contacts.clear();
        break;
    default:
        usePhonebook();
        break;
    }
    dvkPbookUnitTestInit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Tables& t = tables();
    dvk_ce_setDialogCalls(&kEngineCalls);
    s_recordings = 0;
    resetFakeOemSettings();
    dvk_settings_setPromptMode(3);
    fakeOemSettings().words[2 + 59] = 1;
    // Uncertain results with two names are confirmed, and the names are found.
    dvk_settings_setChoiceListConfirmMode(2);
    dvk_settings_setSensitivityMode(2);
    usePhonebook();
    const long live = dvk_mem_liveBlocks();
    dvk_app_Notifications notifications{};
    notifications.notifyExit = noExit;
    notifications.notifyCallCmd = called;
    notifications.notifySendCmd = sent;
    VcmDriver driver;
    driver.stopOnFailure = true;
    driver.beginStep = [](VcmDriver* d) {
        if ((d->lastResult = dvk_vcm_init(d->vcms)) != 0)
            return false;
        dvk_prompt_List prompts{};
        if ((d->lastResult = dvk_vcm_getPrompt(d->vcms, &prompts)) != 0)
            return false;
        if (dvk_vcm_current(d->vcms)->vtable->GetConstraints != nullptr) {
            dvk_constraints_Constraint** listened = nullptr;
            d->lastResult = dvk_vcm_getConstraints(d->vcms, &listened);
            dvk_mem_dealloc(&listened);
            if (dvk_vcm_current(d->vcms)->vtable->GetMenuReadoutPrompt != nullptr) {
                dvk_prompt_List readout{};
                dvk_vcm_getMenuReadoutPrompt(d->vcms, &readout, 4);
            }
        }
        return d->lastResult == 0;
    };
    for (size_t at = 0; at + 1 < size; at += 2) {
        if (driver.vcms == nullptr || dvk_vcm_done(driver.vcms) != 0 || driver.lastResult != 0) {
            if (driver.vcms != nullptr)
                dvk_vcm_endSession(&driver.vcms);
            driver.lastResult = 0;
            s_endings = 0;
            driver.vcms = dvk_vcm_newSession(&notifications, nullptr, nullptr, t.strings,
                                             reinterpret_cast<dvk_prompt_Table*>(&notifications),
                                             reinterpret_cast<dvk_image_Table*>(&notifications), nullptr, t.config,
                                             nullptr, t.grammar, 0, 0);
            if (driver.vcms == nullptr)
                std::abort();
            vcmDriverStep(&driver);
            if (dvk_vcm_done(driver.vcms) != 0 || driver.lastResult != 0)
                continue;
        }
        // Results come only where the module listens.
        const bool listening = dvk_vcm_current(driver.vcms)->vtable->GetConstraints != nullptr;
        const uint8_t op = data[at], arg = data[at + 1];
        switch (op % 4) {
        case 0: {
            const int32_t index = at + 2 < size ? data[at + 2] % 43 - 2 : 0;
            at++;
            vcmDriverEvent(&driver, static_cast<dvk_ui_Event>(arg % 33), index);
            break;
        }
        case 1:
            if ((op & 4) != 0)
                changePhonebook(arg);
            else if (listening)
                vcmDriverResult(&driver, nullptr);
            break;
        case 2:
            if (listening)
                vcmDriverResult(&driver, phrase(dvk_config_getGateCmdConstraintId(t.config, arg % t.gates + 1), 9,
                                                200 + arg % t.gates, (op & 4) != 0, (op & 8) != 0));
            break;
        default:
            if (listening)
                vcmDriverResult(&driver, (op & 4) != 0 ? answer(arg) : phrase(38, 2, arg % 100, false));
            break;
        }
        recordedScreens().clear();
        resetPromptListRecorder();
    }
    if (driver.vcms != nullptr)
        dvk_vcm_endSession(&driver.vcms);
    recordedScreens().clear();
    if (dvk_mem_liveBlocks() != live)
        std::abort();
    return 0;
}
