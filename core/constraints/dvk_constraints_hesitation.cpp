#include "core/constraints/dvk_constraints_hesitation.h"

#include "core/constraints/dvk_constraints.h"
#include "core/string/dvk_string.h"
#include "platform/core/wex_logger.h"
#include "sdk/common/dvk_assert.h"

const char* const dvk_constraints_hesitationName = "hesitation";

namespace {

WexLogger s_log("DvkConstraints");

enum : int32_t { kFillerKey = 7, kAlways = 68, kNoWords = -100 };

const char* const kAnswerName = "answer";

// Compared with the empty text: no allocation, so short memory is never
// taken for a language without the words. Any text is above the empty one.
bool haveWords(dvk_string_Table* strings, int32_t id)
{
    const dvk_ucs2_Char empty[] = {0};
    return dvk_string_compareString(strings, id, empty) > 0;
}

// The class of one string's words; -1 on failure, kNoWords when the
// language has none.
int32_t addClass(dvk_constraints_DynamicTable* table, dvk_string_Table* strings, const char* name, int32_t id)
{
    if (!haveWords(strings, id))
        return kNoWords;
    const int32_t features[] = {kAlways};
    return dvk_constraints_addWordClass(table, name, kFillerKey, &id, features, 1);
}

}  // namespace

int dvk_constraints_addHesitations(dvk_constraints_DynamicTable* table, dvk_string_Table* strings)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(strings != DVK_NULL);
    const int32_t hesitations = addClass(table, strings, dvk_constraints_hesitationName, DVK_STR_HESITATIONS);
    const int32_t answers = addClass(table, strings, kAnswerName, DVK_STR_ANSWERS);
    if (hesitations == -1 || answers == -1)
        return 1;
    int32_t classes[2];
    int32_t count = 0;
    for (const int32_t c : {hesitations, answers}) {
        if (c != kNoWords)
            classes[count++] = c;
    }
    if (count == 0) {
        s_log.log(WexLogNotice, "%s: the string table has no never-acted-on words: none are heard", __func__);
        return 0;
    }
    dvk_constraints_Constraint* constraint =
        dvk_constraints_addConstraint(table, dvk_constraints_hesitationName, classes, count);
    if (constraint == nullptr)
        return 1;
    // Hesitations loop; an answer is heard alone, as a run of answers is
    // never one answer and would take commands ("no home" for "go home").
    const int32_t steps[][3] = {{hesitations, DVK_CONSTRAINTS_CLASS_START, hesitations},
                                {hesitations, hesitations, hesitations},
                                {hesitations, hesitations, DVK_CONSTRAINTS_CLASS_END},
                                {answers, DVK_CONSTRAINTS_CLASS_START, answers},
                                {answers, answers, DVK_CONSTRAINTS_CLASS_END}};
    for (const auto& step : steps) {
        if (step[0] != kNoWords && dvk_constraints_addTransition(table, constraint->id, step[1], step[2], 0) != 0)
            return 1;
    }
    return 0;
}

dvk_constraints_Constraint* dvk_constraints_findHesitations(dvk_constraints_DynamicTable* table)
{
    return dvk_constraints_findDynamicConstraint(table, dvk_constraints_hesitationName);
}
