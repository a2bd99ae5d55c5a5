/*
 * Finds localised texts in two steps: QrvGetResourceBundle supplies the ICU bundle, and LOCALIZED
 * reads one text from it as UTF-8. The bundle is loaded on the first call that finds a usable
 * language and then kept in a static guarded by s_mutex, so later calls return it without reading
 * the language again. A caller has to check the pointer for null before passing the bundle on.
 * LOCALIZED takes no lock and falls back to the caller's default text.
 */
#include "src/QrvResourceBundle.h"

#include "platform/core/wex_root.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvLog.h"

#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <cctype>
#include <mutex>

namespace {

WexLogger& log()
{
    return QrvLog::multiThread::qrvLog();
}

// Reached from "UI" and "VR": the check and the load go together.
std::mutex s_mutex;
std::shared_ptr<const icu::ResourceBundle> s_resourceBundle;

} // namespace

namespace QrvResourceBundleNS {

std::shared_ptr<const icu::ResourceBundle> QrvGetResourceBundle()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_resourceBundle)
        return s_resourceBundle;
    const WexString& raw = QrvLangSettingGetter::getCurrentLanguageStringRaw();
    // Four characters are needed for the name built below, which reads indexes 0 to 3: "enus"
    // becomes "en_US".
    if (raw.length() != 4) {
        log().log(WexLogWarning, "%s: language not identified yet.  Resource bundle unavailable.", __func__);
        return nullptr;
    }
    const char name[6] = {raw.c_str()[0], raw.c_str()[1], '_',
                          static_cast<char>(std::toupper(static_cast<unsigned char>(raw.c_str()[2]))),
                          static_cast<char>(std::toupper(static_cast<unsigned char>(raw.c_str()[3]))), '\0'};
    log().log(WexLogError, "%s: Attempting to load resource bundle for locale %s", __func__, name);
    // A trailing separator: the bundles are the directory's own files.
    const std::string path = wexRootPath("/usr/lib/merrowind/resources") + "/";
    UErrorCode status = U_ZERO_ERROR;
    auto bundle = std::make_shared<const icu::ResourceBundle>(path.c_str(), icu::Locale(name), status);
    // Only real errors count here. ICU's warnings, such as a fallback to a parent locale, are not
    // failures, so such a bundle is kept.
    if (U_FAILURE(status)) {
        log().log(WexLogError, "%s: Error initializing resource bundle (status=%d)", __func__,
                  static_cast<int>(status));
        return nullptr;
    }
    s_resourceBundle = std::move(bundle);
    return s_resourceBundle;
}

std::string LOCALIZED(const icu::ResourceBundle& bundle, const char* key, const char* defaultText,
                      UErrorCode& status)
{
    std::string result = defaultText;
    // ICU functions do nothing when the status passed in already holds a failure, so a caller must
    // start with a success value or it gets the default text.
    icu::UnicodeString text = bundle.getStringEx(key, status);
    // A warning says where the text came from (a parent locale, the root):
    // the text is still the right one.
    if (U_FAILURE(status)) {
        log().log(WexLogError, "%s: localization failure ", __func__);
        status = U_ZERO_ERROR;
    } else {
        status = U_ZERO_ERROR;
        // Sized from the conversion's preflight: no text is ever cut.
        int32_t length = 0;
        UErrorCode preflight = U_ZERO_ERROR;
        // With no buffer this call only counts the bytes, so the overflow error is the expected
        // outcome: a lone "é" gives length 2. An empty text needs no room and yields a success
        // code instead.
        u_strToUTF8(nullptr, 0, &length, text.getBuffer(), text.length(), &preflight);
        std::string utf8(static_cast<size_t>(length), '\0');
        UErrorCode converted = U_ZERO_ERROR;
        if (preflight == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(preflight))
            u_strToUTF8(utf8.data(), length, &length, text.getBuffer(), text.length(), &converted);
        if (U_FAILURE(converted) || (preflight != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(preflight)))
            log().log(WexLogError, "%s: error localizing string (status=%d )", __func__,
                      static_cast<int>(U_FAILURE(converted) ? converted : preflight));
        else
            result = std::move(utf8);
    }
    log().log(WexLogDebug, "%s: %s -> %s", __func__, key, result.c_str());
    return result;
}

void resetForTesting()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Drops only this reference; a caller still holding the bundle keeps it alive.
    s_resourceBundle.reset();
}

} // namespace QrvResourceBundleNS
