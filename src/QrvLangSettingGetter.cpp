#include "src/QrvLangSettingGetter.h"

#include "core/brevit/api/brevit.h"
#include "oem/dvk_oem_file.h"
#include "platform/bus/wex_service_request.h"
#include "platform/core/wex_errlog.h"
#include "src/QrvBringUp.h"
#include "src/QrvBringupSteps.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvWorkQueues.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

struct LangMap {
    char language[3];
    char country[3];
    int32_t id;
};

const LangMap langMapArray[] = {
    {"DA", "DK", 0},  {"DE", "DE", 1},  {"EL", "GR", 2},  {"EN", "AU", 3},  {"EN", "CA", 5},  {"EN", "GB", 4},
    {"EN", "IE", 4},  {"EN", "MX", 5},  {"EN", "US", 5},  {"ES", "US", 7},  {"ES", "ES", 6},  {"ES", "MX", 7},
    {"FI", "FI", 8},  {"FR", "CA", 9},  {"FR", "FR", 10}, {"IT", "IT", 11}, {"JA", "JP", 12}, {"KO", "KR", 13},
    {"NL", "NL", 14}, {"NO", "NO", 15}, {"PL", "PL", 16}, {"PT", "BR", 17}, {"PT", "PT", 18}, {"RU", "RU", 19},
    {"SV", "SE", 20}, {"UK", "UA", 21}, {"ZE", "CN", 22}, {"ZE", "CT", 23}, {"ZE", "HK", 24}, {"ZE", "TW", 25},
    {"ZH", "CN", 26}, {"ZH", "CT", 27}, {"ZH", "HK", 28}, {"ZH", "TW", 29},
};

std::atomic<int32_t> s_currentLanguage{QrvLangSettingGetter::LANG_UNKNOWN};
WexString s_currentLanguageString;
WexString s_currentLanguageStringRaw;
// What file and package names are made of; see Result.
std::string s_currentLanguageFileString;
// The outstanding request; "UI" only.
WexRefCountedPtr<QrvLangSettingGetter> s_getter;

// The first two characters of both, without regard to case.
bool sameCode(const char* table, const char* given)
{
    if (std::strlen(given) < 2)
        return false;
    return std::toupper(static_cast<unsigned char>(given[0])) == table[0] &&
           std::toupper(static_cast<unsigned char>(given[1])) == table[1];
}

// The first row whose codes match, or none.
const LangMap* findRow(const char* languageCode, const char* countryCode)
{
    for (const LangMap& row : langMapArray)
        if (sameCode(row.language, languageCode) && sameCode(row.country, countryCode))
            return &row;
    return nullptr;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The bring-up's language step.
class LanguageStep : public QrvLanguageStep {
public:
    bool languageKnown() override { return QrvLangSettingGetter::getCurrentLanguage() != QrvLangSettingGetter::LANG_UNKNOWN; }
    void identify(WexService* service) override { QrvLangSettingGetter::init(service); }
};

} // namespace

template <>
QrvLanguageStep& QrvSeam<QrvLanguageStep>::defaultImpl()
{
    static LanguageStep impl;
    return impl;
}

WexErr QrvLangSettingGetter::init(WexService* service)
{
    if (s_getter)
        return WexErrNone;
    s_getter = wexMakeRefCounted<QrvLangSettingGetter>(service);
    if (!s_getter)
        return WEX_THROWN(uiLog(), WexErrNoMemory);
    WexObject keys = WexObject::array();
    keys.append("locale");
    keys.append("enableVoiceCommand");
    WexObject params = WexObject::object();
    params.put("keys", keys);
    WexRefCountedPtr<WexServiceRequest> request;
    WexErr err = WexServiceRequest::create(service, request);
    if (err == WexErrNone)
        err = request->send(s_getter->m_slot, "com.orvel.systemservice", "getPreferences", params, 1);
    if (err != WexErrNone) {
        // No answer will come: the next asking sends again, and the bring-up
        // hears of the failure from the loop, as of a failed reply, instead
        // of waiting for the watchdog.
        s_getter.reset();
        QrvExecuteInUiThread([](void*) { QrvBringUp::languageSettingFailedStatic(); }, nullptr,
                             QRV_THREAD_ALWAYS_POST);
        return WEX_CHECKED(uiLog(), err);
    }
    return WexErrNone;
}

WexErr QrvLangSettingGetter::Result(WexObject& reply, WexErr err)
{
    if (err != WexErrNone) {
        uiLog().log(WexLogError, "err=%d", static_cast<int>(err));
        QrvBringUp::languageSettingFailedStatic();
        return WexErrNone;
    }
    bool enabled = false;
    if (reply.get("enableVoiceCommand", enabled) != WexErrNone || !enabled) {
        uiLog().log(WexLogNotice, "%s: voice command is disabled.  Shutting down.", __func__);
        QrvServiceEnd::get().shutdownStart();
        return WexErrNone;
    }
    WexObject locale;
    std::string languageCode;
    std::string countryCode;
    WexErr e = reply.get("locale", locale);
    if (e == WexErrNone)
        e = locale.get("languageCode", languageCode);
    if (e == WexErrNone)
        e = locale.get("countryCode", countryCode);
    if (e != WexErrNone) {
        // A reply without a usable locale is no locale: the bring-up hears
        // of it as of a failed request, rather than wait for the watchdog.
        WEX_CHECKED(uiLog(), e);
        QrvBringUp::languageSettingFailedStatic();
        return e;
    }

    const LangMap* row = findRow(languageCode.c_str(), countryCode.c_str());
    const int32_t language = row != nullptr ? row->id : LANG_UNKNOWN;
    const char* shared = language == 5 ? "us" : language == 7 ? "mx" : language == 4 ? "gb" : nullptr;
    s_currentLanguageString = WexString(languageCode + (shared != nullptr ? shared : countryCode.c_str()));
    // The table matches a longer code ("zh" with "TWN", "zho" with "TW") on
    // its first two letters, and the suite then reads that row's language:
    // the pack and voice data are named by the row, not by the whole code.
    s_currentLanguageFileString =
        row != nullptr ? lower(std::string(row->language) + (shared != nullptr ? shared : row->country))
                       : lower(s_currentLanguageString.view());
    s_currentLanguageStringRaw = WexString(languageCode + countryCode);
    s_currentLanguage.store(language);
    uiLog().log(WexLogDebug, "found language %s (%s) (%d)", s_currentLanguageStringRaw.c_str(),
                s_currentLanguageString.c_str(), language);
    // Keeps this getter alive until the callback returns.
    WexRefCountedPtr<QrvLangSettingGetter> self = std::move(s_getter);
    QrvBringUp::languageSettingIdentifiedStatic();
    return WexErrNone;
}

int32_t QrvLangSettingGetter::getCurrentLanguage()
{
    const int32_t language = s_currentLanguage.load();
    QrvLog::multiThread::qrvLog().log(WexLogTrace, "%s: return %d", __func__, language);
    return language;
}

const WexString& QrvLangSettingGetter::getCurrentLanguageString()
{
    return s_currentLanguageString;
}

const WexString& QrvLangSettingGetter::getCurrentLanguageStringRaw()
{
    return s_currentLanguageStringRaw;
}

std::string QrvLangSettingGetter::getCurrentLanguageFileString()
{
    return s_currentLanguageFileString;
}

int32_t QrvLangSettingGetter::getLang(const char* languageCode, const char* countryCode)
{
    const LangMap* row = findRow(languageCode, countryCode);
    return row != nullptr ? row->id : LANG_UNKNOWN;
}

void QrvLangSettingGetter::removeOldVoiceData()
{
    const int32_t current = s_currentLanguage.load();
    if (current == LANG_UNKNOWN)
        return;
    for (const LangMap& row : langMapArray) {
        if (row.id == current)
            continue;
        const std::string code = lower(std::string(row.language) + row.country);
        const std::string name = "dvk_voc_" + code + ".dat";
        const std::string path = QrvFileSystem::makeFullPathname1(name.c_str());
        QrvLog::multiThread::qrvLog().log(WexLogDebug, "%s: Removing file %s", __func__, path.c_str());
        dvk_oem_file_remove(path.c_str());
        // What saves of that language's halves cut short left: the
        // recogniser's load removes those of its own language only. Its
        // adapted models stay, for a return to the language.
        for (const std::string& half : {name, "dvk_mdl_" + code + ".dat"}) {
            const std::string leftover = QrvFileSystem::makeFullPathname1((half + kBrevitStorageTemporarySuffix).c_str());
            dvk_oem_file_remove(leftover.c_str());
        }
    }
}

void QrvLangSettingGetter::resetForTesting()
{
    s_currentLanguage.store(LANG_UNKNOWN);
    s_currentLanguageString.clear();
    s_currentLanguageStringRaw.clear();
    s_currentLanguageFileString.clear();
    s_getter.reset();
}
