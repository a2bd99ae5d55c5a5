// Words heard beside the root menu's commands and never acted on, as a
// grammar of their own: hesitations ("uh", "um", ...) and the other
// questions' one-word answers ("yes", "home", ...). A short sound or word
// outside the menu is often nearer to one of them than to a short command,
// and a result made of them is no result.
#pragma once

#include "core/constraints/dvk_constraints_dynamictable.h"

struct dvk_string_Table;

enum : int32_t {
    DVK_STR_HESITATIONS = 351,  // the hesitation words, "|"-separated
    DVK_STR_ANSWERS = 566,      // the other questions' one-word answers, "|"-separated
};

extern const char* const dvk_constraints_hesitationName;

// Adds the hesitation class and the answer class (both key 7) and their
// constraint to the table: from start to end one or more hesitations, or
// one answer alone. A class whose words the string table lacks is left out;
// without either nothing is added and the call succeeds. 0, or 1 when
// memory is short.
int dvk_constraints_addHesitations(dvk_constraints_DynamicTable* table, dvk_string_Table* strings);
// The table's hesitation constraint, or none.
dvk_constraints_Constraint* dvk_constraints_findHesitations(dvk_constraints_DynamicTable* table);
