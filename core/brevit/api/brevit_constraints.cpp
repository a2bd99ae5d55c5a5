// Constraint entry points: creating, finding, optimising and deleting the
// constraints of the constraint manager.
#include "core/brevit/api/brevit_constraints.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/grammar.h"
#include "core/brevit/search/transcription_constraint.h"
#include "core/brevit/search/whole_voc_constraint.h"

#include <climits>
#include <cstring>

namespace {

// Set: a class-pair constraint's transition room also covers its classes.
constexpr int kTransitionsIncludeClasses = 347;
// Set: the main decoder forgets deleted constraints as well.
constexpr int kMainDecoderForgets = kBrevitParamDecoderKind6;
// Owner number under which constraints are added to the manager on behalf of the API caller.
constexpr int32_t kInterfaceOwner = -1;
// Marks a word without an active id. It is the largest 16-bit value, so it would fit the phrase
// array unnoticed if it were not tested for.
constexpr int32_t kNoActiveId = 65535;

// The entry points that create, extend or delete constraints ask this before changing anything and
// answer EBrevit_WrongState. The lookups by name and by index do not ask.
bool busy(const BrevitEngine* engine)
{
    return engine->recognitionRunning != 0;
}

// Adds a new constraint held by the interface: 0 with its index, or 2 (the
// constraint deleted) when the manager has no room.
EBrevit addConstraint(BrevitEngine* engine, Constraint* constraint, int32_t* index)
{
    const int32_t added = ConstraintManager_AddConstraint(engine->constraintManager, constraint, kInterfaceOwner);
    if (added < 0) {
        // The callers hand the constraint over and keep no use for it, so on failure it has to be
        // deleted here or it would leak. The index is left unwritten in that case.
        Constraint_Delete(constraint, 0);
        return EBrevit_MemoryError;
    }
    *index = added;
    return EBrevit_OK;
}

bool usedByLastPass(const BrevitRecognition& pass, int32_t index)
{
    // Bounded twice, so constraintIndices is not read past kBrevitMaxConstraints even when
    // constraintCount is larger.
    for (int32_t k = 0; k < pass.constraintCount && k < kBrevitMaxConstraints; ++k) {
        if (pass.constraintIndices[k] == index)
            return true;
    }
    return false;
}

// Everything the decoders and the last results keep of a constraint about
// to go.
void forgetConstraint(BrevitEngine* engine, Constraint* constraint, int32_t index)
{
    // Fetched before anything is cleared, so the lookup sees the state the last pass left.
    BrevitChoiceList* inUse = BrevitPriv_CurrentChoiceList(engine);
    // This decoder is told about each deleted constraint, while the main one below is told just
    // when the parameter asks for it.
    if (engine->decoder1 != nullptr)
        Decoder_ForgetConstraint(engine->decoder1, constraint);
    if (BrevitParam_Word(kMainDecoderForgets) != 0 && engine->decoder0 != nullptr)
        Decoder_ForgetConstraint(engine->decoder0, constraint);
    BrevitRecognition& pass = engine->recognition;
    // The pass holds a plain pointer, which could be left pointing at a deleted object once the
    // manager lets go of the constraint.
    if (pass.mergedConstraint == constraint)
        pass.mergedConstraint = nullptr;
    if (usedByLastPass(pass, index)) {
        // Drops the whole index list of the pass, not just this entry, so the deleted index can no
        // longer be read from it.
        pass.constraintCount = 0;
        // Its choices name the constraint: the list in use is emptied.
        if (inUse != nullptr)
            inUse->count = 0;
    }
}

// Runs all checks before the first change, so a refused deletion leaves the decoders, the last
// results and the manager as they were.
EBrevit deleteConstraint(BrevitEngine* engine, int32_t index)
{
    if (engine->constraintManager == nullptr)
        return EBrevit_EngineError;
    if (index < 0 || !BrevitPriv_IsConstraintIndexValid(engine, index))
        return EBrevit_BadArgument;
    if (busy(engine))
        return EBrevit_WrongState;
    // A constraint that something else still refers to, for instance a class made as its alias,
    // has to stay. It gets an error code of its own so the caller can tell this from a bad index.
    if (ConstraintManager_IsUnreferenced(engine->constraintManager, index) == 0)
        return EBrevit_ConstraintReferenced;
    // Forgetting comes before releasing because the decoders are given the constraint's pointer,
    // which must still be valid at that moment.
    forgetConstraint(engine, ConstraintManager_GetConstraint(engine->constraintManager, index), index);
    ConstraintManager_ReleaseConstraint(engine->constraintManager, index);
    // Cleared whichever constraint went, even one the last pass did not use.
    engine->currentDecoder = nullptr;
    return EBrevit_OK;
}

} // namespace

// Null simply gives false, so this can be asked before a name has been checked. The comparison is
// exact, including case.
bool BrevitPriv_IsBoundaryClassName(const char* name)
{
    return name != nullptr && (std::strcmp(name, kBrevitClassStart) == 0 || std::strcmp(name, kBrevitClassEnd) == 0);
}

bool BrevitPriv_IsConstraintNameLegal(const char* name)
{
    return name != nullptr && name[0] != '\0' && name[0] != ' ' && name[0] != '_';
}

bool BrevitPriv_IsConstraintIndexValid(const BrevitEngine* engine, int32_t index)
{
    // -1 is what Brevit_FindConstraint reports for an unknown name, so a caller passing that
    // answer straight on is turned away before the manager is asked.
    if (index == -1 || engine->constraintManager == nullptr)
        return false;
    return ConstraintManager_GetConstraint(engine->constraintManager, index) != nullptr;
}

int32_t BrevitPriv_GetConstraintIndex(const BrevitEngine* engine, const Constraint* constraint)
{
    if (engine->constraintManager == nullptr)
        return -1;
    return ConstraintManager_FindIndex(engine->constraintManager, constraint);
}

// An unknown name, or an engine without a constraint manager, is no error: the call succeeds and
// the index is -1.
EBrevit Brevit_FindConstraint(BrevitEngine* engine, const char* name, int32_t* index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (index == nullptr || name == nullptr)
            return EBrevit_BadArgument;
        *index = -1;
        if (e->constraintManager != nullptr)
            *index = ConstraintManager_FindByName(e->constraintManager, name);
        return EBrevit_OK;
    });
}

// No copy of the name is made here; the caller gets the pointer Constraint_GetName returned.
EBrevit Brevit_GetConstraintName(BrevitEngine* engine, int32_t index, const char** name)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (name == nullptr || !BrevitPriv_IsConstraintIndexValid(e, index))
            return EBrevit_BadArgument;
        *name = Constraint_GetName(ConstraintManager_GetConstraint(e->constraintManager, index));
        return EBrevit_OK;
    });
}

// Makes a constraint that has room but no transitions yet. The index handed back is what
// Brevit_AddClassPairTransition needs to fill it.
EBrevit Brevit_CreateEmptyClassPairConstraint(BrevitEngine* engine, const char* name, int32_t classCapacity,
                                              int32_t transitionCapacity, int32_t option, int32_t* index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (index == nullptr)
            return EBrevit_BadArgument;
        if (busy(e))
            return EBrevit_WrongState;
        if (classCapacity < 0 || transitionCapacity < 0)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr)
            return EBrevit_EngineError;
        // Constraints are looked up by name, so a name already held by the manager is refused. A
        // name of exactly 19 characters is still accepted.
        if (name == nullptr || name[0] == '\0' || std::strlen(name) > kBrevitMaxConstraintName ||
            ConstraintManager_FindByName(e->constraintManager, name) != -1)
            return EBrevit_BadArgument;
        // Added up in 64 bits so the sum itself cannot overflow. With 2147483647 transitions and
        // 10 classes it is 2147483657, which the limit below brings back to 2147483647 before the
        // narrowing cast.
        int64_t transitions = transitionCapacity;
        if (BrevitParam_Word(kTransitionsIncludeClasses) != 0)
            transitions += classCapacity;
        // A sum past the 32-bit range is more room than any allocation
        // gives, not the small or negative room it would wrap round to.
        if (transitions > INT32_MAX)
            transitions = INT32_MAX;
        Constraint* constraint = ClassPairConstraint_Create(name, e->classManager, classCapacity,
                                                           static_cast<int32_t>(transitions), option);
        if (constraint == nullptr)
            return EBrevit_MemoryError;
        return addConstraint(e, constraint, index);
    });
}

// Once transitionId is known to be non-null it is set to 0, so each later refusal leaves 0 there
// rather than an old value.
EBrevit Brevit_AddClassPairTransition(BrevitEngine* engine, int32_t index, const char* fromClass,
                                      const char* toClass, int32_t weight, int32_t* transitionId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (transitionId == nullptr)
            return EBrevit_BadArgument;
        *transitionId = 0;
        if (index == -1)
            return EBrevit_BadArgument;
        if (busy(e))
            return EBrevit_WrongState;
        // Nothing may leave the end or lead into the start, so the end name is refused as a source
        // and the start name as a target. The opposite uses are translated further down.
        if (fromClass == nullptr || fromClass[0] == '\0' || toClass == nullptr || toClass[0] == '\0' ||
            std::strcmp(fromClass, kBrevitClassEnd) == 0 || std::strcmp(toClass, kBrevitClassStart) == 0)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr)
            return EBrevit_EngineError;
        // The type is tested because the manager holds other kinds too, such as whole-vocabulary
        // and phrase constraints, and ClassPairConstraint_AddTransition is meant for this kind.
        Constraint* constraint = ConstraintManager_GetConstraint(e->constraintManager, index);
        if (constraint == nullptr || Constraint_GetType(constraint) != kConstraintTypeClassPair)
            return EBrevit_BadArgument;
        // The class manager knows the boundaries under short names. A transition from
        // _CONSTRAINT_CLASS_START to a class "digits" therefore looks up "<s>" and "digits".
        const char* from = std::strcmp(fromClass, kBrevitClassStart) == 0 ? "<s>" : fromClass;
        const char* to = std::strcmp(toClass, kBrevitClassEnd) == 0 ? "<e>" : toClass;
        // The lookup fills this in but it is not examined, so the name of a constraint's alias
        // serves as an end of a transition just as a word class does.
        int32_t alias = 0;
        const int32_t fromId = ClassManager_LookupName(e->classManager, from, &alias);
        const int32_t toId = ClassManager_LookupName(e->classManager, to, &alias);
        // A negative weight would be stored as its low byte.
        if (fromId == -1 || toId == -1 || weight > 255 || weight < 0)
            return EBrevit_BadArgument;
        *transitionId = ClassPairConstraint_AddTransition(constraint, static_cast<uint32_t>(fromId),
                                                          static_cast<uint32_t>(toId), weight & 0xFF);
        return EBrevit_OK;
    });
}

EBrevit Brevit_CreateWholeVocConstraint(BrevitEngine* engine, const VocId* wordList, int32_t* index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (index == nullptr)
            return EBrevit_BadArgument;
        if (e->constraintManager == nullptr)
            return EBrevit_EngineError;
        if (busy(e))
            return EBrevit_WrongState;
        // The constraint knows no word list: a given one asks for one word.
        Constraint* constraint = WholeVocConstraint_Create(e->vocabulary, wordList != nullptr ? 1 : 0);
        if (constraint == nullptr)
            return EBrevit_MemoryError;
        return addConstraint(e, constraint, index);
    });
}

// Translates the words to 16-bit active ids and builds the constraint from those. The words must
// be active already: unlike the class member path, this one does not activate them, and an
// inactive word gives EBrevit_BadArgument.
EBrevit Brevit_CreatePhraseConstraint(BrevitEngine* engine, int32_t wordCount, const VocId* wordIds,
                                      int32_t* index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (wordCount <= 0 || index == nullptr || wordIds == nullptr)
            return EBrevit_BadArgument;
        if (e->constraintManager == nullptr)
            return EBrevit_EngineError;
        if (busy(e))
            return EBrevit_WrongState;
        // Two bytes per word. Casting to unsigned before doubling keeps even the largest count in
        // range: 2147483647 words make 4294967294 bytes.
        auto* active = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(wordCount) * 2));
        if (active == nullptr)
            return EBrevit_MemoryError;
        EBrevit result = EBrevit_OK;
        // The loop ends at the first bad word through its condition rather than a return, so the
        // array is still freed below.
        for (int32_t k = 0; k < wordCount && result == EBrevit_OK; ++k) {
            // These two special ids are not looked up; they are treated like a word without an
            // active id and so refuse the phrase.
            const int32_t id = wordIds[k] == kVocNoId || wordIds[k] == kVocSilence
                                   ? kNoActiveId
                                   : Voc_GetActiveId(e->vocabulary, wordIds[k]);
            if (id == kNoActiveId)
                result = EBrevit_BadArgument;
            active[k] = static_cast<uint16_t>(id);
        }
        Constraint* constraint = nullptr;
        if (result == EBrevit_OK) {
            constraint = Constraint_CreatePhraseTranscriptionConstraint(
                active, wordCount, e->vocabulary,
                static_cast<int32_t>(BrevitParam_Word(kBrevitParamTranscriptionConstraintOption)));
            if (constraint == nullptr)
                result = EBrevit_MemoryError;
        }
        // Freed on success as well as on failure, so the constraint must not depend on this array
        // after it has been created.
        DVKMem_Free(active);
        return result == EBrevit_OK ? addConstraint(e, constraint, index) : result;
    });
}

EBrevit Brevit_CreateConstraintFromGrammar(BrevitEngine* engine, const char* ruleName, const char* constraintName,
                                           int32_t* index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (ruleName == nullptr || constraintName == nullptr || index == nullptr)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr || e->grammar == nullptr)
            return EBrevit_EngineError;
        if (busy(e))
            return EBrevit_WrongState;
        *index = -1;
        Constraint* constraint =
            Grammar_CompileRule(e->grammar, ruleName, constraintName, e->classManager, e->vocabulary);
        if (constraint == nullptr)
            return EBrevit_EngineError;
        // Any failure past the argument checks comes out as EBrevit_EngineError, so a manager
        // without room looks the same to the caller as a rule that did not compile.
        return addConstraint(e, constraint, index) == EBrevit_OK ? EBrevit_OK : EBrevit_EngineError;
    });
}

// Asks the class manager for new versions of the given constraints and adds them, all or none.
// outIndices[k] receives the index of the new constraint for indices[k], or -1 when there is none.
EBrevit Brevit_OptimizeConstraints(BrevitEngine* engine, int32_t count, const int32_t* indices,
                                   const char* className, int32_t* outIndices)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (className == nullptr || count < 0)
            return EBrevit_BadArgument;
        if (e->classManager == nullptr || e->constraintManager == nullptr)
            return EBrevit_EngineError;
        if (ClassManager_FindClass(e->classManager, className) == -1)
            return EBrevit_BadArgument;
        // Returns before the array pointers are tested, so null arrays are fine for a count of 0.
        // The class name still has to exist.
        if (count == 0)
            return EBrevit_OK;
        if (indices == nullptr || outIndices == nullptr)
            return EBrevit_BadArgument;
        if (busy(e))
            return EBrevit_WrongState;
        // Each index is checked before anything is allocated or written, so one bad index leaves
        // outIndices untouched.
        for (int32_t k = 0; k < count; ++k) {
            if (!BrevitPriv_IsConstraintIndexValid(e, indices[k]))
                return EBrevit_BadArgument;
        }
        const auto bytes = static_cast<uint32_t>(count) * sizeof(Constraint*);
        auto** inputs = static_cast<Constraint**>(DVKMem_Malloc(bytes));
        // Zeroed so that a slot the class manager leaves alone reads as null, which the loops
        // below take to mean no new constraint.
        auto** outputs = static_cast<Constraint**>(DVKMem_Calloc(bytes));
        if (inputs == nullptr || outputs == nullptr) {
            DVKMem_Free(outputs);
            DVKMem_Free(inputs);
            return EBrevit_MemoryError;
        }
        for (int32_t k = 0; k < count; ++k)
            inputs[k] = ConstraintManager_GetConstraint(e->constraintManager, indices[k]);
        ClassManager_CreateOptimizedConstraint(e->classManager, className, count, inputs, outputs);
        EBrevit result = EBrevit_OK;
        int32_t k = 0;
        for (; k < count; ++k) {
            outIndices[k] = -1;
            // An output equal to its input is the constraint the manager already holds. Adding it
            // again would let the undo step release something this call did not create.
            if (outputs[k] == nullptr || outputs[k] == inputs[k])
                continue;
            const int32_t added =
                ConstraintManager_AddConstraint(e->constraintManager, outputs[k], kInterfaceOwner);
            if (added < 0) {
                result = EBrevit_EngineError;
                // k keeps the failing position, which is where ownership changes: new constraints
                // before it belong to the manager, those from it onwards are still held here.
                break;
            }
            outIndices[k] = added;
        }
        // Undoes a partial run. With four new constraints and a failure at k = 2, numbers 0 and 1
        // are released through the manager, 2 and 3 are deleted directly, and all four indices end
        // as -1.
        if (result != EBrevit_OK) {
            for (int32_t j = 0; j < k; ++j) {
                if (outIndices[j] >= 0)
                    ConstraintManager_ReleaseConstraint(e->constraintManager, outIndices[j]);
                outIndices[j] = -1;
            }
            for (int32_t j = k; j < count; ++j) {
                // The same test as in the adding loop: an input handed back unchanged belongs to
                // the manager and has to survive the failure.
                if (outputs[j] != nullptr && outputs[j] != inputs[j])
                    Constraint_Delete(outputs[j], 0);
                outIndices[j] = -1;
            }
        }
        DVKMem_Free(outputs);
        DVKMem_Free(inputs);
        return result;
    });
}

EBrevit Brevit_DeleteConstraint(BrevitEngine* engine, int32_t index)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) { return deleteConstraint(e, index); });
}

// Constraints that are still referenced are skipped without an error, so EBrevit_OK does not mean
// the manager is empty afterwards.
EBrevit Brevit_DeleteAllConstraints(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine* e) {
        if (e->constraintManager == nullptr)
            return EBrevit_OK;
        if (busy(e))
            return EBrevit_WrongState;
        // Read once before the loop, so the range stays fixed while constraints are being deleted.
        const int32_t highest = ConstraintManager_GetMaxIndex(e->constraintManager);
        for (int32_t i = 0; i <= highest; ++i) {
            if (ConstraintManager_IsUnreferenced(e->constraintManager, i) == 0)
                continue;
            // Goes through the public entry point, so each deletion gets its full checks and
            // clean-up. The first failure ends the loop, and constraints deleted before it stay
            // deleted.
            const EBrevit result = Brevit_DeleteConstraint(e, i);
            if (result != EBrevit_OK)
                return result;
        }
        return EBrevit_OK;
    });
}
