#include "core/constraints/dvk_constraints_hesitation.h"

#include "core/constraints/dvk_constraints.h"
#include "core/string/dvk_string.h"
#include "platform/core/wex_logger.h"
#include "sdk/common/dvk_assert.h"

const char* const dvk_constraints_hesitationName = "hesitation";

namespace {

WexLogger s_log("DvkConstraints");

enum : int32_t { kFillerKey = 7, kAlways = 68 };

// Compared with the empty text: no allocation, so short memory is never
// taken for a language without the words. Any text is above the empty one.
bool haveWords(dvk_string_Table* strings)
{
    const dvk_ucs2_Char empty[] = {0};
    return dvk_string_compareString(strings, DVK_STR_HESITATIONS, empty) > 0;
}

}  // namespace

int dvk_constraints_addHesitations(dvk_constraints_DynamicTable* table, dvk_string_Table* strings)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(strings != DVK_NULL);
    if (!haveWords(strings)) {
        s_log.log(WexLogNotice, "%s: the string table has no hesitation words: none are heard", __func__);
        return 0;
    }
    const int32_t ids[] = {DVK_STR_HESITATIONS};
    const int32_t features[] = {kAlways};
    const int32_t wordClass =
        dvk_constraints_addWordClass(table, dvk_constraints_hesitationName, kFillerKey, ids, features, 1);
    if (wordClass < 0)
        return 1;
    dvk_constraints_Constraint* constraint =
        dvk_constraints_addConstraint(table, dvk_constraints_hesitationName, &wordClass, 1);
    if (constraint == nullptr)
        return 1;
    const int32_t steps[][2] = {
        {DVK_CONSTRAINTS_CLASS_START, wordClass}, {wordClass, wordClass}, {wordClass, DVK_CONSTRAINTS_CLASS_END}};
    for (const auto& step : steps) {
        if (dvk_constraints_addTransition(table, constraint->id, step[0], step[1], 0) != 0)
            return 1;
    }
    return 0;
}

dvk_constraints_Constraint* dvk_constraints_findHesitations(dvk_constraints_DynamicTable* table)
{
    return dvk_constraints_findDynamicConstraint(table, dvk_constraints_hesitationName);
}
