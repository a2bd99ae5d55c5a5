// Class entry points: word classes, aliases of constraints and the members
// of classes in the class manager.
#include "core/brevit/api/brevit_constraints.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_word_activity.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/grammar.h"

#include <algorithm>
#include <cstdio>

namespace {

// Applies to members given as word ids. It keeps the temporary array of 16-bit ids to at most 2048
// bytes.
constexpr int32_t kMaxMemberWords = 1024;
// Upper bound for the first size hint; the second one is tested just for being negative.
constexpr int32_t kMaxSizeHint = 0x2000000;
// Says that a word has no active id. activeIdsOf turns such a word away, so this value is not
// handed to the class manager as if it were a word.
constexpr int32_t kNoActiveId = 65535;
// Room for the word ids of a member given as text.
constexpr int32_t kMemberTextIds = 100;
// Longest name of a constraint compiled for a class, terminator included.
constexpr int32_t kRuleConstraintName = 100;

bool busy(const BrevitEngine* engine)
{
    return engine->recognitionRunning != 0;
}

// Null counts as empty, so callers need no null test of their own before reading the first
// character.
bool emptyName(const char* name)
{
    return name == nullptr || name[0] == '\0';
}

// The id of a real class of that name (not a constraint's alias), -1 when none.
int32_t realClass(const BrevitEngine* engine, const char* name)
{
    return ClassManager_FindClass(engine->classManager, name);
}

// 16-bit active ids of the words, each in use and active: 0, 4 otherwise.
EBrevit activeIdsOf(const BrevitEngine* engine, int32_t count, const VocId* wordIds, uint16_t* active)
{
    // Stops at the first word that fails, leaving the rest of the array unfilled, so callers may
    // use it only after EBrevit_OK.
    for (int32_t k = 0; k < count; ++k) {
        // Asked first, so an active id is requested just for ids the vocabulary has in use.
        if (Voc_IsWordIdInUse(engine->vocabulary, wordIds[k]) == 0)
            return EBrevit_BadArgument;
        const int32_t id = Voc_GetActiveId(engine->vocabulary, wordIds[k]);
        if (id == kNoActiveId)
            return EBrevit_BadArgument;
        active[k] = static_cast<uint16_t>(id);
    }
    return EBrevit_OK;
}

// The checks every member entry shares once its arguments passed: busy 7,
// a boundary name 4, no class manager 1, no real class of the name 4.
EBrevit memberClassCheck(const BrevitEngine* engine, const char* className)
{
    if (busy(engine))
        return EBrevit_WrongState;
    if (BrevitPriv_IsBoundaryClassName(className))
        return EBrevit_BadArgument;
    // Has to precede realClass, which passes the manager on without testing it.
    if (engine->classManager == nullptr)
        return EBrevit_EngineError;
    return realClass(engine, className) == -1 ? EBrevit_BadArgument : EBrevit_OK;
}

} // namespace

bool BrevitPriv_IsClassNameLegal(const BrevitEngine*, const char* name, bool allowReserved)
{
    if (emptyName(name))
        return false;
    // With allowReserved set, just null and empty names are refused. Brevit_AddClass passes false
    // to keep callers off names starting with an underscore or a blank, while the shared internal
    // routines pass true.
    return allowReserved || (name[0] != '_' && name[0] != ' ');
}

// Uses both managers without testing them, so the caller must have made sure that they exist.
EBrevit BrevitPriv_AddAliasClass(BrevitEngine* engine, const char* className, int32_t index)
{
    Constraint* constraint = ConstraintManager_GetConstraint(engine->constraintManager, index);
    // Other kinds, such as a phrase or whole-vocabulary constraint, cannot stand behind a class
    // name.
    if (constraint == nullptr || Constraint_GetType(constraint) != kConstraintTypeClassPair)
        return EBrevit_BadArgument;
    if (ClassManager_AddConstraintAlias(engine->classManager, className, constraint) == 0)
        return EBrevit_MemoryError;
    return EBrevit_OK;
}

EBrevit BrevitPriv_AddClass(BrevitEngine* engine, const char* name, int32_t sizeHint1, int32_t sizeHint2,
                            int32_t option1, int32_t option2, int32_t phraseClass, int32_t flag1, int32_t flag2,
                            void* phraseIndex, int32_t phraseClassNumber, int32_t* classId)
{
    // Reserved names pass here, so an entry point that wants them refused has to test for that
    // first, as Brevit_AddClass does. The two boundary names are refused in any case.
    if (!BrevitPriv_IsClassNameLegal(engine, name, true) || BrevitPriv_IsBoundaryClassName(name) ||
        sizeHint1 > kMaxSizeHint || sizeHint2 < 0 || classId == nullptr)
        return EBrevit_BadArgument;
    if (engine->classManager == nullptr)
        return EBrevit_EngineError;
    if (busy(engine))
        return EBrevit_WrongState;
    int32_t alias = 0;
    // The manager refuses a taken name and a lack of memory alike.
    if (ClassManager_LookupName(engine->classManager, name, &alias) != -1)
        return EBrevit_BadArgument;
    // phraseClass picks the kind. When it is set, just the name, the first size hint and the index
    // pair are used; the second hint, the options and the flags have no effect.
    const int32_t made =
        phraseClass != 0
            ? ClassManager_AddIRClass(engine->classManager, name, sizeHint1, phraseIndex, phraseClassNumber)
            : ClassManager_AddClass(engine->classManager, name, sizeHint1, sizeHint2, option1, option2, flag1, flag2);
    // The name was found to be free just above, which leaves a lack of memory as the reason
    // reported for a 0.
    if (made == 0)
        return EBrevit_MemoryError;
    *classId = ClassManager_FindClass(engine->classManager, name);
    return EBrevit_OK;
}

const char* BrevitPriv_GetPartnerClassName(BrevitEngine* engine, const char* className)
{
    if (engine->classManager == nullptr)
        return nullptr;
    const int32_t id = realClass(engine, className);
    if (id == -1)
        return nullptr;
    const uint32_t partner = ClassManager_GetPartnerClass(engine->classManager, static_cast<uint32_t>(id));
    // A partner number of 0 is read as having no partner.
    return partner == 0 ? nullptr : ClassManager_GetClassName(engine->classManager, partner);
}

// exists must not be null, while alias may be. Both are cleared before the first check, so they
// hold defined values even when an error is returned.
EBrevit BrevitPriv_FindClass(BrevitEngine* engine, const char* name, int32_t* exists, int32_t* alias)
{
    *exists = 0;
    if (alias != nullptr)
        *alias = 0;
    if (emptyName(name))
        return EBrevit_BadArgument;
    // Answered without the class manager, so the boundary names count as existing even in an
    // engine that has none.
    if (BrevitPriv_IsBoundaryClassName(name)) {
        *exists = 1;
        return EBrevit_OK;
    }
    if (!BrevitPriv_IsClassNameLegal(engine, name, true))
        return EBrevit_OK;
    if (engine->classManager == nullptr)
        return EBrevit_EngineError;
    int32_t constraintAlias = 0;
    *exists = ClassManager_LookupName(engine->classManager, name, &constraintAlias) != -1 ? 1 : 0;
    // The lookup's own flag counts just when the name was found; otherwise alias stays 0.
    if (alias != nullptr)
        *alias = *exists != 0 ? constraintAlias : 0;
    return EBrevit_OK;
}

EBrevit BrevitPriv_AddClassMemberFromIds(BrevitEngine* engine, const char* className, int32_t wordCount,
                                         const VocId* wordIds, int32_t weight, int32_t flag, int32_t* memberId)
{
    // All words are checked before any is activated, so an unknown id at the end of the list does
    // not leave the earlier words newly active.
    for (int32_t k = 0; k < wordCount; ++k) {
        if (Voc_IsWordIdInUse(engine->vocabulary, wordIds[k]) == 0)
            return EBrevit_BadArgument;
    }
    for (int32_t k = 0; k < wordCount; ++k) {
        if (Voc_GetActiveId(engine->vocabulary, wordIds[k]) != kNoActiveId)
            continue;
        // A failure here ends the call, and words activated before it stay active; nothing in this
        // function takes that back.
        const EBrevit made = BrevitPriv_MakeWordActive(engine, wordIds[k], nullptr);
        if (made != EBrevit_OK)
            return made;
    }
    auto* active = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(wordCount) * 2));
    if (active == nullptr)
        return EBrevit_MemoryError;
    // Must follow the activation loop: the active ids are read afresh here, and a word that was
    // inactive before has none until then.
    EBrevit result = activeIdsOf(engine, wordCount, wordIds, active);
    // The weight is clamped, not refused as in Brevit_AddClassPairTransition: 300 becomes 255 and
    // -5 becomes 0. EBrevit_OK says that the manager was asked, so a refusal shows up as a
    // memberId of 0.
    if (result == EBrevit_OK)
        *memberId = ClassManager_AddClassMember(engine->classManager, className, active, wordCount,
                                                static_cast<uint8_t>(std::clamp(weight, 0, 255)), flag);
    DVKMem_Free(active);
    return result;
}

EBrevit Brevit_AddClass(BrevitEngine* engine, const char* name, int32_t sizeHint1, int32_t sizeHint2,
                        int32_t option1, int32_t option2, int32_t kind, int32_t* classId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (!BrevitPriv_IsClassNameLegal(e, name, false))
            return EBrevit_BadArgument;
        // kind unfolds into two flags: 1 sets the first, 2 sets both, and other values set
        // neither. With phraseClass 0 the null index and the -1 are not used.
        return BrevitPriv_AddClass(e, name, sizeHint1, sizeHint2, option1, option2, 0, kind == 1 || kind == 2,
                                   kind == 2, nullptr, -1, classId);
    });
}

EBrevit Brevit_ClassExists(BrevitEngine* engine, const char* name, int32_t* exists)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (exists == nullptr)
            return EBrevit_BadArgument;
        return BrevitPriv_FindClass(e, name, exists, nullptr);
    });
}

// A boundary name or an unknown class also gives EBrevit_OK with a count of 0, so a zero does not
// show that the class exists.
EBrevit Brevit_ClassGetNumMembers(BrevitEngine* engine, const char* name, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (emptyName(name) || count == nullptr)
            return EBrevit_BadArgument;
        *count = 0;
        if (e->classManager == nullptr)
            return EBrevit_EngineError;
        if (BrevitPriv_IsBoundaryClassName(name))
            return EBrevit_OK;
        const int32_t id = realClass(e, name);
        if (id != -1)
            ClassManager_GetNumMembers(e->classManager, static_cast<uint32_t>(id), count);
        return EBrevit_OK;
    });
}

EBrevit Brevit_AddConstraintAliasClass(BrevitEngine* engine, const char* className, int32_t constraintIndex)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (!BrevitPriv_IsClassNameLegal(e, className, false) || BrevitPriv_IsBoundaryClassName(className))
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr)
            return EBrevit_EngineError;
        if (!BrevitPriv_IsConstraintIndexValid(e, constraintIndex))
            return EBrevit_BadArgument;
        int32_t alias = 0;
        // A taken name is caught here because BrevitPriv_AddAliasClass reports any refusal by the
        // manager as EBrevit_MemoryError, which would mislead the caller.
        if (ClassManager_LookupName(e->classManager, className, &alias) != -1)
            return EBrevit_BadArgument;
        if (busy(e))
            return EBrevit_WrongState;
        // The kind of the constraint is tested last, inside this call, so a valid index of another
        // kind still ends in EBrevit_BadArgument.
        return BrevitPriv_AddAliasClass(e, className, constraintIndex);
    });
}

// Compiles the rule into a constraint, adds that to the constraint manager and makes the class an
// alias of it. created becomes 1 just when the alias was made.
EBrevit Brevit_CreateClassFromGrammar(BrevitEngine* engine, const char* className, const char* ruleName,
                                      int32_t* created)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (className == nullptr || ruleName == nullptr || created == nullptr)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr)
            return EBrevit_EngineError;
        if (BrevitPriv_IsBoundaryClassName(className) || !BrevitPriv_IsClassNameLegal(e, className, true))
            return EBrevit_BadArgument;
        int32_t alias = 0;
        if (ClassManager_LookupName(e->classManager, className, &alias) != -1)
            return EBrevit_BadArgument;
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        if (busy(e))
            return EBrevit_WrongState;
        *created = 0;
        char name[kRuleConstraintName];
        // The result is cut to 99 characters, and the fixed part takes 11, so up to 88 characters
        // of the rule name survive. The leading blank keeps the name apart from those
        // BrevitPriv_IsConstraintNameLegal accepts.
        std::snprintf(name, sizeof(name), " from rule %s", ruleName);
        Constraint* constraint = Grammar_CompileRule(e->grammar, ruleName, name, e->classManager, e->vocabulary);
        if (constraint == nullptr)
            return EBrevit_EngineError;
        // This hold on the constraint lasts just until the alias exists. It is given up below
        // whether or not the alias could be made.
        const int32_t index = ConstraintManager_AddConstraint(e->constraintManager, constraint, -1);
        if (index < 0) {
            // The manager did not take the constraint, so it is deleted directly rather than
            // released by index.
            Constraint_Delete(constraint, 0);
            return EBrevit_MemoryError;
        }
        const EBrevit result = BrevitPriv_AddAliasClass(e, className, index);
        if (result == EBrevit_OK)
            *created = 1;
        // From now on the class keeps the constraint alive (or nothing does).
        ConstraintManager_ReleaseConstraint(e->constraintManager, index);
        return result;
    });
}

// When the manager refuses the member, this returns EBrevit_OK with memberId 0, so callers have to
// look at both.
EBrevit Brevit_AddClassMemberFromIds(BrevitEngine* engine, const char* className, int32_t wordCount,
                                     const VocId* wordIds, int32_t weight, int32_t flag, int32_t* memberId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (memberId == nullptr)
            return EBrevit_BadArgument;
        *memberId = 0;
        if (wordCount < 1 || wordCount > kMaxMemberWords || emptyName(className) || wordIds == nullptr)
            return EBrevit_BadArgument;
        const EBrevit checked = memberClassCheck(e, className);
        if (checked != EBrevit_OK)
            return checked;
        return BrevitPriv_AddClassMemberFromIds(e, className, wordCount, wordIds, weight, flag, memberId);
    });
}

// Turns the text into word ids first and then takes the same path as a member given by ids. A
// refusal by the manager is reported as EBrevit_EngineError here, not just as a memberId of 0.
EBrevit Brevit_AddClassMemberU(BrevitEngine* engine, const char* className, const uint16_t* text,
                               int32_t textOption, int32_t weight, int32_t flag, int32_t* memberId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (emptyName(className) || text == nullptr || text[0] == 0 || memberId == nullptr)
            return EBrevit_BadArgument;
        *memberId = 0;
        const EBrevit checked = memberClassCheck(e, className);
        if (checked != EBrevit_OK)
            return checked;
        auto* ids = static_cast<VocId*>(DVKMem_Malloc(kMemberTextIds * sizeof(VocId)));
        if (ids == nullptr)
            return EBrevit_MemoryError;
        int32_t count = 0;
        EBrevit result = BrevitPriv_MakePhraseActive(e, text, kMemberTextIds, ids, &count, textOption);
        // Text can be non-empty and still yield no words; a member without words is refused before
        // it gets to the class manager.
        if (result == EBrevit_OK && count == 0)
            result = EBrevit_BadArgument;
        // Each step runs just while the result is still good, so the single free at the end covers
        // every outcome.
        if (result == EBrevit_OK)
            result = BrevitPriv_AddClassMemberFromIds(e, className, count, ids, weight, flag, memberId);
        if (result == EBrevit_OK && *memberId == 0)
            result = EBrevit_EngineError;
        DVKMem_Free(ids);
        return result;
    });
}

EBrevit Brevit_RemoveClassMember(BrevitEngine* engine, const char* className, int32_t wordCount,
                                 const VocId* wordIds, int32_t* removed)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (removed == nullptr)
            return EBrevit_BadArgument;
        *removed = 0;
        if (wordCount < 1 || wordCount > kMaxMemberWords || emptyName(className) || wordIds == nullptr)
            return EBrevit_BadArgument;
        const EBrevit checked = memberClassCheck(e, className);
        if (checked != EBrevit_OK)
            return checked;
        // The starting values mean no retrieval index and are what the test below sees if the
        // class has none.
        void* phraseIndex = nullptr;
        int32_t phraseClass = -1;
        // The cast is sound because memberClassCheck has already made sure that realClass does not
        // answer -1 for this name.
        ClassManager_GetClassIRRange(e->classManager, static_cast<uint32_t>(realClass(e, className)), &phraseIndex,
                                     &phraseClass);
        // A class backed by a retrieval index cannot have single members removed this way; the
        // call is refused before anything is allocated.
        if (phraseIndex != nullptr && phraseClass != -1)
            return EBrevit_WrongState;
        auto* active = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(wordCount) * 2));
        if (active == nullptr)
            return EBrevit_MemoryError;
        // No word is activated for a removal: one that is unused or inactive gives
        // EBrevit_BadArgument, and removed stays 0.
        const EBrevit result = activeIdsOf(e, wordCount, wordIds, active);
        if (result == EBrevit_OK)
            *removed = ClassManager_RemoveClassMember(e->classManager, className, active, wordCount);
        DVKMem_Free(active);
        return result;
    });
}

EBrevit Brevit_RemoveClassMembers(BrevitEngine* engine, const char* className, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (busy(e))
            return EBrevit_WrongState;
        if (className == nullptr || BrevitPriv_IsBoundaryClassName(className) || count == nullptr)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr)
            return EBrevit_EngineError;
        // The manager answers 1, not the number: count them first.
        *count = 0;
        // For an unknown class the count stays 0, the removal is still requested, and the call
        // answers EBrevit_OK.
        const int32_t id = realClass(e, className);
        if (id != -1)
            ClassManager_GetNumMembers(e->classManager, static_cast<uint32_t>(id), count);
        ClassManager_RemoveClassMembers(e->classManager, className);
        return EBrevit_OK;
    });
}

// count is optional. Where it is given it is cleared first, so it reads 0 when the engine is busy
// and when there is no class manager, which counts as success with nothing to remove.
EBrevit Brevit_RemoveUnreferencedClasses(BrevitEngine* engine, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (count != nullptr)
            *count = 0;
        if (e->classManager == nullptr)
            return EBrevit_OK;
        if (busy(e))
            return EBrevit_WrongState;
        const int32_t removed = ClassManager_RemoveUnreferencedClasses(e->classManager);
        if (count != nullptr)
            *count = removed;
        return EBrevit_OK;
    });
}
