/*
 * Converts text between zero-terminated 16-bit units and UTF-8 through GLib, one holder object per
 * conversion, and counts the UTF-16 units of a UTF-8 text without converting it.
 */
#include "src/QrvStringConv.h"

#include "src/QrvLog.h"

#include <glib.h>

static_assert(sizeof(dvk_ucs2_Char) == sizeof(gunichar2));

namespace {

// Takes ownership of the error and frees it after logging.
void logFailure(const char* function, GError* error)
{
    QrvLog::multiThread::qrvLog().log(WexLogError, "%s: %s", function,
                                      error != nullptr ? error->message : "unknown error");
    if (error != nullptr)
        g_error_free(error);
}

} // namespace

W2Ch::W2Ch(const dvk_ucs2_Char* text) : m_text(nullptr)
{
    static const dvk_ucs2_Char empty[1] = {0};
    if (text == nullptr)
        text = empty;
    glong units = 0;
    while (text[units] != 0)
        ++units;
    GError* error = nullptr;
    m_text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), units, nullptr, nullptr, &error);
    if (m_text == nullptr)
        logFailure("W2Ch", error);
}

W2Ch::~W2Ch()
{
    g_free(m_text);
}

Ch2W::Ch2W(const WexString& text) : m_text(nullptr)
{
    GError* error = nullptr;
    m_text = reinterpret_cast<dvk_ucs2_Char*>(
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.length()), nullptr, nullptr, &error));
    if (m_text == nullptr)
        logFailure("Ch2W", error);
}

Ch2W::~Ch2W()
{
    g_free(m_text);
}

size_t utf16Units(std::string_view utf8)
{
    size_t units = 0;
    // Continuation bytes (10xxxxxx) add nothing, other bytes one, and a four-byte lead (F0 or
    // above) one more for the surrogate pair: C3 A9 gives 1, F0 9F 98 80 gives 2.
    for (const unsigned char c : utf8)
        units += ((c & 0xC0) != 0x80 ? 1 : 0) + (c >= 0xF0 ? 1 : 0);
    return units;
}
