#include "oem/dvk_oem_copy_field.h"

#include "oem/dvk_oem_phonebook.h"
#include "sdk/common/dvk_assert.h"
#include "src/QrvLog.h"
#include "src/QrvStringConv.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

thread_local bool t_quiet = false;

// A long name is copied at every walk, search and merge: its cut is logged
// the first time only, so the line still stands out among real errors.
bool firstCutOf(const dvk_ucs2_Char* src)
{
    static std::mutex mutex;
    static std::unordered_set<std::u16string> reported;
    std::u16string text;
    for (const dvk_ucs2_Char* c = src; *c != 0; ++c)
        text.push_back(static_cast<char16_t>(*c));
    std::lock_guard<std::mutex> lock(mutex);
    return reported.insert(std::move(text)).second;
}

} // namespace

CopyFieldQuiet::CopyFieldQuiet() : m_was(t_quiet)
{
    t_quiet = true;
}

CopyFieldQuiet::~CopyFieldQuiet()
{
    t_quiet = m_was;
}

void copyField(dvk_ucs2_Char* dest, const dvk_ucs2_Char* src)
{
    DVK_ASSERT(dest != DVK_NULL);
    DVK_ASSERT(src != DVK_NULL);
    const int last = DVK_OEM_PBOOK_TEXT_LENGTH - 1;
    int i = 0;
    for (; i < last && src[i] != 0; ++i)
        dest[i] = src[i];
    if (i == last && src[i] != 0) {
        // A cut between a surrogate pair's halves would leave a text no
        // conversion takes: the lone high half goes too.
        if (dest[i - 1] >= 0xD800 && dest[i - 1] <= 0xDBFF)
            --i;
        if (!t_quiet && firstCutOf(src))
            QrvLog::VRthread::qrvLogContacts.log(WexLogWarning, "%s: field name exceeded.  Truncating string",
                                                 "copyField");
    }
    dest[i] = 0;
}

void copyField(dvk_ucs2_Char* dest, const char* src)
{
    DVK_ASSERT(src != DVK_NULL);
    copyField(dest, WexString(src));
}

void copyField(dvk_ucs2_Char* dest, const WexString& src)
{
    DVK_ASSERT(dest != DVK_NULL);
    Ch2W wide(src);
    static const dvk_ucs2_Char empty[1] = {0};
    copyField(dest, wide.c_str() != nullptr ? wide.c_str() : empty);
}
