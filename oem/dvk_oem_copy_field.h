// Copies a text into a 64-unit field of the porting interface, cutting a
// longer one (logged once per text) to 63 units and its terminator.
#pragma once

#include "sdk/common/dvk_types.h"

#include "platform/core/wex_string.h"

void copyField(dvk_ucs2_Char* dest, const dvk_ucs2_Char* src);
// UTF-8 sources: a text that does not convert leaves the field empty.
void copyField(dvk_ucs2_Char* dest, const char* src);
void copyField(dvk_ucs2_Char* dest, const WexString& src);

// While one lives, this thread's cuts are not logged: a field made only to
// be compared (a name search looking at its candidates) cuts as expected.
class CopyFieldQuiet {
public:
    CopyFieldQuiet();
    ~CopyFieldQuiet();
    CopyFieldQuiet(const CopyFieldQuiet&) = delete;
    CopyFieldQuiet& operator=(const CopyFieldQuiet&) = delete;

private:
    bool m_was;
};
