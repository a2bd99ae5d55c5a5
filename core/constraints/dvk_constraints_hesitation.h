// Hesitations ("uh", "um", ...) as a grammar of their own, heard beside the
// root menu's commands: a short sound or word outside the menu is often
// nearer to one of them than to a short command, and a result made only
// of them is no result.
#pragma once

#include "core/constraints/dvk_constraints_dynamictable.h"

struct dvk_string_Table;

enum : int32_t {
    DVK_STR_HESITATIONS = 351,  // the hesitation words, "|"-separated
};

extern const char* const dvk_constraints_hesitationName;

// Adds the hesitation class (key 7) and its constraint, one or more of its
// words from start to end, to the table. Without the words in the string
// table nothing is added and the call succeeds. 0, or 1 when memory is
// short.
int dvk_constraints_addHesitations(dvk_constraints_DynamicTable* table, dvk_string_Table* strings);
// The table's hesitation constraint, or none.
dvk_constraints_Constraint* dvk_constraints_findHesitations(dvk_constraints_DynamicTable* table);
