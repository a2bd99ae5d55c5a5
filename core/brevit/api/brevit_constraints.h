// The constraint and class operations shared by the constraint, grammar,
// phrase-class and result entry points.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

struct Constraint;

// The names standing for a class-pair constraint's start and end.
inline constexpr char kBrevitClassStart[] = "_CONSTRAINT_CLASS_START";
inline constexpr char kBrevitClassEnd[] = "_CONSTRAINT_CLASS_END";
// Longest constraint name the entry points accept.
inline constexpr int32_t kBrevitMaxConstraintName = 19;

bool BrevitPriv_IsBoundaryClassName(const char* name);
// Non-empty, not starting with a blank or an underscore.
bool BrevitPriv_IsConstraintNameLegal(const char* name);
// Non-empty; unless reserved names are allowed, not starting with an
// underscore or a blank.
bool BrevitPriv_IsClassNameLegal(const BrevitEngine* engine, const char* name, bool allowReserved);
bool BrevitPriv_IsConstraintIndexValid(const BrevitEngine* engine, int32_t index);
// -1 without a constraint manager or when the manager does not hold it.
int32_t BrevitPriv_GetConstraintIndex(const BrevitEngine* engine, const Constraint* constraint);
// A class standing for a class-pair constraint: 0, 4 for another kind, 2
// when the class manager refuses.
EBrevit BrevitPriv_AddAliasClass(BrevitEngine* engine, const char* className, int32_t index);
// A word class, or a phrase class of the retrieval index (phraseClass set,
// with the index object and its class number): the class id out.
EBrevit BrevitPriv_AddClass(BrevitEngine* engine, const char* name, int32_t sizeHint1, int32_t sizeHint2,
                            int32_t option1, int32_t option2, int32_t phraseClass, int32_t flag1, int32_t flag2,
                            void* phraseIndex, int32_t phraseClassNumber, int32_t* classId);
// The name of the partner class of a real class; null when there is none.
const char* BrevitPriv_GetPartnerClassName(BrevitEngine* engine, const char* className);
// exists: a boundary name, a class or an alias of either (alias set for a
// constraint's alias). 4 for a null or empty name, 1 without class manager.
EBrevit BrevitPriv_FindClass(BrevitEngine* engine, const char* name, int32_t* exists, int32_t* alias);
// The best parse of the words over the constraints; with boundaryFlags
// (word count + 1 bytes) the flags of the words that start a class.
EBrevit BrevitPriv_FindBestParse(BrevitEngine* engine, int32_t constraintCount, const int32_t* constraintIndices,
                                 int32_t wordCount, const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds,
                                 int32_t* cost, uint8_t* boundaryFlags);
// The member entry's work once the checks passed: every word made active,
// the member added. memberId gets the manager's answer (0 refused).
EBrevit BrevitPriv_AddClassMemberFromIds(BrevitEngine* engine, const char* className, int32_t wordCount,
                                         const VocId* wordIds, int32_t weight, int32_t flag, int32_t* memberId);
