// The grammar rebuild: the suite's constraints and word classes handed to
// the engine one constraint, class and member per suite message, so that
// stop requests and UI events get through between steps.
#include "core/vre/dvk_vre_record.h"

#include "core/constraints/dvk_constraints.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_ui.h"

#include <cstring>

namespace {

// These two names can stand in a constraint's class list without being classes. The class loops of
// the rebuild pass over them, so the engine is never asked to create or fill them.
const char kClassStart[] = "_CONSTRAINT_CLASS_START";
const char kClassEnd[] = "_CONSTRAINT_CLASS_END";
// Both the size of the id buffer in activateAndAdd and the limit handed to the engine with it, so
// the two cannot drift apart.
const int32_t kMaxWordIds = 32;

bool isBoundary(const char* name)
{
    return std::strcmp(name, kClassStart) == 0 || std::strcmp(name, kClassEnd) == 0;
}

// The whole name must match, case included: "song" reports progress, "songs" does not. Members of
// other classes are added without moving the progress bar.
bool reportsProgress(const char* name)
{
    for (const char* large : {"names", "song", "artist", "album", "playlist", "simplePlaylist"}) {
        if (std::strcmp(name, large) == 0)
            return true;
    }
    return false;
}

// Counts up to the null that ends the list. Boundary names and classes of memberType 2 are counted
// too, so the result can exceed the number of classes that get filled.
int32_t countClasses(const dvk_constraints_Constraint* constraint)
{
    int32_t count = 0;
    for (dvk_constraints_WordClass** c = constraint->wordClasses; *c != nullptr; ++c)
        ++count;
    return count;
}

// Every rebuild step must be sent through here. arrivedGone takes stepsQueued down again on
// arrival, and an uncounted message would let the shell be freed while that message still points
// at it.
int32_t sendRebuildMessage(dvk_vre_Recognizer* vre, dvk_msg_Handler handler)
{
    dvk_msg_Message* message = dvk_msg_create(vre, handler, nullptr);
    if (message == nullptr)
        return 1;
    vre->stepsQueued++;
    dvk_msg_send(message, dvk_msg_getDvkAddr());
    return 0;
}

// A rebuild step has come off the queue: true when it must do nothing, its
// recogniser destroyed meanwhile (the last such step frees the shell) or its
// rebuild replaced by a newer one.
bool arrivedGone(dvk_vre_Recognizer* vre)
{
    // The arriving step is counted off first, so a zero below means that no other message holds
    // the pointer.
    vre->stepsQueued--;
    if (vre->destroyed != 0) {
        if (vre->stepsQueued == 0)
            dvk_mem_dealloc(&vre);
        return true;
    }
    // This relies on steps arriving in the order they were sent. If a replaced rebuild leaves one
    // step queued and the new one adds its own, staleSteps is 1: the first arrival is dropped and
    // the second runs.
    if (vre->staleSteps > 0) {
        vre->staleSteps--;
        return true;
    }
    return false;
}

// Ends the rebuild as failed. fillingClass and needsSave keep their values, so the next rebuild
// can empty a half-filled class and still knows that a save is due.
void sendRebuildErrorEvent(dvk_vre_Recognizer* vre)
{
    vre->progressCount = 0;
    vre->rebuildInProgress = 0;
    dvk_ui_setProgressBarInfo(-1, -1);
    dvk_msg_sendEvent(vre->errorEvent, dvk_msg_getDvkAddr());
}

// A pending stop ends the rebuild at this step.
bool stopIfPending(dvk_vre_Recognizer* vre)
{
    if (vre->pendingStopEvent == nullptr)
        return false;
    // The field is cleared before the event goes out, so this stop cannot be answered a second
    // time by a later step.
    const dvk_msg_Event event = vre->pendingStopEvent;
    vre->pendingStopEvent = nullptr;
    vre->rebuildInProgress = 0;
    dvk_msg_sendEvent(event, dvk_msg_getDvkAddr());
    return true;
}

// Sends the next step. A step has no caller to hand a failure to, so a message that cannot be made
// ends the rebuild with the error event.
void post(dvk_vre_Recognizer* vre, dvk_msg_Handler handler)
{
    if (sendRebuildMessage(vre, handler) != 0) {
        dvk_vre_log().log(WexLogError, "rebuild step message not made");
        sendRebuildErrorEvent(vre);
    }
}

// Whether the step that has just come off the queue goes on: not when it is
// stale, when a stop ends the rebuild here, or while the engine recognises
// (the step then waits for the recognition's end).
bool mayRun(dvk_vre_Recognizer* vre, dvk_msg_Handler self)
{
    // The order matters: arrivedGone may have freed vre, so nothing may read it afterwards, and a
    // stale step must not use up a stop meant for the newer rebuild.
    if (arrivedGone(vre) || stopIfPending(vre))
        return false;
    // Keeping the handler is enough to resume, because the position is held in the current* fields
    // of vre. No live step is queued while one is parked; recognitionStopped posts it again.
    if (vre->recognising) {
        vre->parkedStep = self;
        return false;
    }
    return true;
}

// Empties a class if the engine has it and it holds members. Engine failures are passed over here,
// so callers cannot tell whether the class is really empty.
void removeMembers(dvk_vre_Recognizer* vre, const char* name)
{
    int32_t exists = 0, members = 0, removed = 0;
    if (Brevit_ClassExists(vre->engine, name, &exists) == EBrevit_OK && exists &&
        Brevit_ClassGetNumMembers(vre->engine, name, &members) == EBrevit_OK && members > 0)
        Brevit_RemoveClassMembers(vre->engine, name, &removed);
}

// Members of the classes made again at every rebuild go first, and so do
// those of a class an ended rebuild left part filled: a class with members
// counts as built and would never get the rest.
void clearForRebuild(dvk_vre_Recognizer* vre)
{
    // Needs currentConstraint to point at the start of the new set, as the loop below walks from
    // there to the null.
    Brevit_GrammarClear(vre->engine);
    // The name is read from the word class of the earlier rebuild, so that object must still be
    // alive when the next rebuild begins.
    if (vre->fillingClass != nullptr) {
        removeMembers(vre, vre->fillingClass->name);
        vre->fillingClass = nullptr;
    }
    for (dvk_constraints_Constraint** c = vre->currentConstraint; *c != nullptr; ++c) {
        for (dvk_constraints_WordClass** w = (*c)->wordClasses; *w != nullptr; ++w) {
            if ((*w)->rebuildAlways == 1)
                removeMembers(vre, (*w)->name);
        }
    }
}

// Words (blank-separated, one more per "|") and members ("|"-separated) of
// every entry of the class: the engine's size hints.
void estimateClassSize(dvk_vre_Recognizer* vre, dvk_constraints_WordClass* wordClass, int32_t* words,
                       int32_t* members)
{
    *words = 0;
    *members = 0;
    // Both hints stay 0 for a class with another provider or with no way to list its entries.
    if (wordClass->provider != 0 || wordClass->getFirst == nullptr)
        return;
    for (dvk_constraints_Iterator it = wordClass->getFirst(wordClass); it != 0;
         it = wordClass->getNext(wordClass, it)) {
        dvk_ucs2_Char *surface = nullptr, *spoken = nullptr;
        wordClass->getEntry(wordClass, vre->stringTable, it, &surface, &spoken);
        if (surface != nullptr) {
            bool inWord = false;
            *members += 1;
            // For "John Smith|Bob", members goes from 1 to 2 at the "|". Words counts John, Smith,
            // the "|" itself and Bob, which makes 4: a hint on the high side, not an exact count.
            for (const dvk_ucs2_Char* c = surface; *c != 0; ++c) {
                if (*c == '|') {
                    *words += 1;
                    *members += 1;
                }
                const bool blank = *c == ' ';
                if (!blank && !inWord)
                    *words += 1;
                inWord = !blank && *c != '|';
            }
        }
        // Each getEntry is paired with a freeEntry, also when the entry gave no surface text.
        wordClass->freeEntry(wordClass, &surface, &spoken);
    }
}

int32_t addMember(dvk_vre_Recognizer* vre, dvk_constraints_WordClass* wordClass, dvk_constraints_Iterator member);
int32_t deleteConstraint(dvk_vre_Recognizer* vre, const dvk_constraints_Constraint* constraint);
void nextConstraintHandler(void* data, dvk_msg_Address sender);
void nextClassHandler(void* data, dvk_msg_Address sender);
void nextMemberHandler(void* data, dvk_msg_Address sender);

// Reached when the constraint list is used up. The done event is sent only after any save that was
// due has succeeded.
void finishRebuild(dvk_vre_Recognizer* vre)
{
    if (vre->needsSave) {
        // The chain stops at the first failure: unreferenced words go first so that they are not
        // stored, the precompute step is for recognition mode only, and the stored vocabulary half
        // is removed before the new one is written.
        if (Brevit_RemoveUnreferencedWordIds(vre->engine, 1, nullptr) != EBrevit_OK ||
            (vre->mode == 0 && Brevit_PrecomputeStartRecognizing(vre->engine) != EBrevit_OK) ||
            dvk_vre_remove(vre, 0) != 0 || dvk_vre_save(vre, 0) != 0) {
            dvk_vre_log().log(WexLogError, "the rebuilt vocabulary could not be stored");
            sendRebuildErrorEvent(vre);
            return;
        }
        // Cleared only after a successful save; after a failure the flag stays set and the next
        // rebuild that gets this far tries again.
        vre->needsSave = 0;
    }
    vre->progressCount = 0;
    vre->rebuildInProgress = 0;
    dvk_ui_setProgressBarInfo(-1, -1);
    dvk_msg_sendEvent(vre->doneEvent, dvk_msg_getDvkAddr());
}

// Finds the next constraint worth building, makes sure the engine has it, and sets the class
// cursor for nextClassHandler. It leaves currentConstraint on the chosen entry, which the class
// step reads for its transitions and then advances.
void nextConstraint(dvk_vre_Recognizer* vre)
{
    DVK_ASSERT(vre->numConstraints >= 0 && vre->numConstraints <= 31);
    dvk_constraints_Constraint* constraint;
    for (;; ++vre->currentConstraint) {
        constraint = *vre->currentConstraint;
        if (constraint == nullptr) {
            finishRebuild(vre);
            return;
        }
        // A constraint with even one class of memberType 2 is left out whole when the recogniser
        // has no partial models.
        if (!vre->partialModelsSupported && getConstraintIrClassCount(constraint) > 0)
            continue;
        // A constraint without transitions is passed over, and its classes are not built on its
        // account.
        if (dvk_constraint_getTransitionCount(constraint) > 0)
            break;
    }
    // Deleting it first makes the lookup below answer -1, so the constraint is created afresh.
    if (constraint->rebuildAlways == 1 && deleteConstraint(vre, constraint) != 0) {
        sendRebuildErrorEvent(vre);
        return;
    }
    int32_t index = -1;
    if (Brevit_FindConstraint(vre->engine, constraint->name, &index) != EBrevit_OK) {
        sendRebuildErrorEvent(vre);
        return;
    }
    if (index == -1) {
        // The second size leaves room for one entry per memberType 2 class on top of the
        // transitions: with 1 such class and 4 transitions it is 5.
        const EBrevit created = Brevit_CreateEmptyClassPairConstraint(
            vre->engine, constraint->name, countClasses(constraint),
            getConstraintIrClassCount(constraint) + dvk_constraint_getTransitionCount(constraint),
            constraint->option, &index);
        if (created != EBrevit_OK) {
            dvk_vre_log().log(WexLogError, "constraint \"%s\" refused: %d", constraint->name, created);
            sendRebuildErrorEvent(vre);
            return;
        }
    }
    // The engine's index is kept for addTransitions, which runs several messages later, once every
    // class of this constraint has been dealt with.
    vre->currentClass = constraint->wordClasses;
    vre->currentBrevitConstraint = index;
    post(vre, nextClassHandler);
}

void nextConstraintHandler(void* data, dvk_msg_Address)
{
    auto* vre = static_cast<dvk_vre_Recognizer*>(data);
    if (mayRun(vre, nextConstraintHandler))
        nextConstraint(vre);
}

// The first step of a rebuild asked for during a recognition: the engine's
// clearing waited for the recognition's end too.
void firstStepHandler(void* data, dvk_msg_Address)
{
    auto* vre = static_cast<dvk_vre_Recognizer*>(data);
    if (!mayRun(vre, firstStepHandler))
        return;
    // Clearing and the first constraint share this one step, as no recognition can begin between
    // the two calls.
    clearForRebuild(vre);
    nextConstraint(vre);
}

// Adds the constraint's transitions in list order and stops at the first refusal. Those already
// added stay in the engine.
int32_t addTransitions(dvk_vre_Recognizer* vre, const dvk_constraints_Constraint* constraint)
{
    for (int32_t it = dvk_constraint_getFirstTransition(constraint); it != 0;
         it = dvk_constraint_getNextTransition(constraint, it)) {
        int32_t id = 0;
        const char* from = dvk_constraint_getTransitionFrom(constraint, it);
        const char* to = dvk_constraint_getTransitionTo(constraint, it);
        const EBrevit added = Brevit_AddClassPairTransition(vre->engine, vre->currentBrevitConstraint, from, to,
                                                            dvk_constraint_getTransitionPenalty(constraint, it), &id);
        // An id of 0 counts as a refusal even when the engine answers OK.
        if (added != EBrevit_OK || id == 0) {
            dvk_vre_log().log(WexLogError, "transition %s -> %s of \"%s\" refused: %d", from, to,
                              constraint->name, added);
            return 1;
        }
    }
    return 0;
}

// Looks for the next class that is missing from the engine or empty there. Classes that already
// have members are skipped, so a class shared by two constraints is filled for the first and left
// alone for the second.
void nextClassHandler(void* data, dvk_msg_Address)
{
    auto* vre = static_cast<dvk_vre_Recognizer*>(data);
    if (!mayRun(vre, nextClassHandler))
        return;
    dvk_constraints_WordClass* wordClass;
    int32_t exists = 0;
    for (;; ++vre->currentClass) {
        wordClass = *vre->currentClass;
        // The transitions come last because they name classes, which by now have all been passed
        // over or built.
        if (wordClass == nullptr) {
            if (addTransitions(vre, *vre->currentConstraint) != 0) {
                sendRebuildErrorEvent(vre);
                return;
            }
            ++vre->currentConstraint;
            post(vre, nextConstraintHandler);
            return;
        }
        if (isBoundary(wordClass->name))
            continue;
        // Reset on each round, because its value after the loop decides whether the class must be
        // created or only filled.
        exists = 0;
        if (Brevit_ClassExists(vre->engine, wordClass->name, &exists) != EBrevit_OK) {
            sendRebuildErrorEvent(vre);
            return;
        }
        if (!exists)
            break;
        int32_t members = 0;
        if (Brevit_ClassGetNumMembers(vre->engine, wordClass->name, &members) != EBrevit_OK) {
            sendRebuildErrorEvent(vre);
            return;
        }
        // The class exists but is empty, perhaps emptied by clearForRebuild: it is filled without
        // being added again.
        if (members == 0)
            break;
    }
    if (!exists) {
        int32_t words, members, classId = 0;
        estimateClassSize(vre, wordClass, &words, &members);
        const EBrevit added = Brevit_AddClass(vre->engine, wordClass->name, words, members, 0, 0, 0, &classId);
        if (added != EBrevit_OK || classId == 0) {
            dvk_vre_log().log(WexLogError, "class \"%s\" refused: %d", wordClass->name, added);
            sendRebuildErrorEvent(vre);
            return;
        }
    }
    // A class that cannot list entries starts at 0, which the member step takes as the end of the
    // class.
    vre->currentMember = wordClass->getFirst != nullptr ? wordClass->getFirst(wordClass) : 0;
    vre->progressOn = reportsProgress(wordClass->name);
    // Set before the first member goes in and cleared only after the last. If the rebuild ends in
    // between, the pointer tells clearForRebuild which class to empty.
    vre->fillingClass = wordClass;
    post(vre, nextMemberHandler);
}

// Adds one member per message. currentClass still points at the class chosen by nextClassHandler
// and moves on only when the iterator reaches 0.
void nextMemberHandler(void* data, dvk_msg_Address)
{
    auto* vre = static_cast<dvk_vre_Recognizer*>(data);
    if (!mayRun(vre, nextMemberHandler))
        return;
    dvk_constraints_WordClass* wordClass = *vre->currentClass;
    if (vre->currentMember == 0) {
        vre->fillingClass = nullptr;
        ++vre->currentClass;
        post(vre, nextClassHandler);
        return;
    }
    if (vre->progressOn) {
        // The count runs on from one reporting class to the next, so the bar does not start again
        // for each class.
        vre->progressCount += 1;
        dvk_ui_setProgressBarInfo(vre->progressCount, -1);
    }
    if (addMember(vre, wordClass, vre->currentMember) != 0) {
        sendRebuildErrorEvent(vre);
        return;
    }
    // Advanced only after the member was dealt with; a member skipped by activateAndAdd answers 0
    // and moves on in the same way.
    vre->currentMember = wordClass->getNext(wordClass, vre->currentMember);
    post(vre, nextMemberHandler);
}

// A member the engine refuses to take (15) is left out and named in the
// log: a name the language cannot pronounce, or one past what the model set
// makes room for. The rest of the class, and every other class, is still
// built; one member must never cost the whole grammar.
void skipMember(const char* className, const dvk_ucs2_Char* text, const char* what)
{
    char* utf8 = dvk_ucs2_cvtToUtf8(text);
    dvk_vre_log().log(WexLogWarning, "%s of a \"%s\" member refused: \"%s\" skipped", what, className,
                      utf8 != nullptr ? utf8 : "?");
    dvk_mem_dealloc(&utf8);
}

// Makes the words active (once more after freeing unreferenced words when
// the engine refuses) and adds them as one member, with the same retry. A
// phrase the engine has nothing to add for (16) makes no member.
int32_t activateAndAdd(dvk_vre_Recognizer* vre, const char* className, const dvk_ucs2_Char* surface,
                       const dvk_ucs2_Char* spoken, bool phrase)
{
    // Filled by the activation below and read by the member call, with count saying how many
    // entries are valid.
    VocId wordIds[kMaxWordIds];
    int32_t count = 0;
    EBrevit activated = EBrevit_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Words that nothing refers to any more take up room, so dropping them can let the second
        // attempt succeed.
        if (attempt > 0)
            Brevit_RemoveUnreferencedWordIds(vre->engine, 1, nullptr);
        if (phrase)
            activated = Brevit_MakePhraseActiveU(vre->engine, surface, kMaxWordIds, wordIds, &count);
        else if (vre->language == 12)
            activated = Brevit_MakeSpokenPhraseActiveU(vre->engine, surface, spoken, kMaxWordIds, wordIds, &count);
        else
            activated = Brevit_MakeNameActiveU(vre->engine, surface, kMaxWordIds, wordIds, &count);
        if (activated == EBrevit_OK || activated == EBrevit_WordNotAdded)
            break;
    }
    if (activated == EBrevit_WordNotAdded)
        return 0;
    // Checked only after both attempts, so a member is skipped only when freeing words did not
    // help.
    if (activated == EBrevit_AdditionRefused) {
        skipMember(className, surface, "words");
        return 0;
    }
    // Any other engine error is not tied to this one member: it is passed up and ends the rebuild.
    if (activated != EBrevit_OK) {
        dvk_vre_log().log(WexLogError, "words of a \"%s\" member refused: %d", className, activated);
        return 1;
    }
    EBrevit added = EBrevit_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            Brevit_RemoveUnreferencedWordIds(vre->engine, 1, nullptr);
        int32_t memberId = 0;
        added = Brevit_AddClassMemberFromIds(vre->engine, className, count, wordIds, 0, 0, &memberId);
        // Success needs both an OK answer and a member id other than 0; otherwise the loop tries
        // once more.
        if (added == EBrevit_OK && memberId != 0)
            return 0;
    }
    if (added == EBrevit_AdditionRefused) {
        skipMember(className, surface, "the class");
        return 0;
    }
    dvk_vre_log().log(WexLogError, "a \"%s\" member refused: %d", className, added);
    return 1;
}

// Adds an entry of memberType 0 as a single name; a "|" in it is not split, unlike in addPhrase.
// An entry without surface text is an error.
int32_t addName(dvk_vre_Recognizer* vre, dvk_constraints_WordClass* wordClass, dvk_constraints_Iterator member)
{
    dvk_ucs2_Char *surface = nullptr, *spoken = nullptr;
    wordClass->getEntry(wordClass, vre->stringTable, member, &surface, &spoken);
    int32_t result = 0;
    if (surface == nullptr)
        result = 1;
    else if (vre->language != 12 || spoken != nullptr)
        result = activateAndAdd(vre, wordClass->name, surface, spoken, false);
    wordClass->freeEntry(wordClass, &surface, &spoken);
    return result;
}

// Adds each "|"-separated alternative of the entry as a member of its own. For "a||b" the calls
// are for "a" and "b", and the empty text between them is passed over.
int32_t addPhrase(dvk_vre_Recognizer* vre, dvk_constraints_WordClass* wordClass, dvk_constraints_Iterator member)
{
    dvk_ucs2_Char *surface = nullptr, *spoken = nullptr;
    wordClass->getEntry(wordClass, vre->stringTable, member, &surface, &spoken);
    if (surface == nullptr) {
        wordClass->freeEntry(wordClass, &surface, &spoken);
        return 1;
    }
    int32_t result = 0;
    const dvk_ucs2_Char* start = surface;
    for (;;) {
        const dvk_ucs2_Char* end = start;
        while (*end != 0 && *end != '|')
            ++end;
        // An empty text (a location without a name, "a||b") has nothing to
        // say: it is passed over rather than handed on as a phrase.
        if (end == start) {
            // An empty text at the very end, as in "a|", ends the loop with the result of the last
            // alternative; a wholly empty entry answers 0.
            if (*end == 0)
                break;
            start = end + 1;
            continue;
        }
        dvk_ucs2_Char* alternative = dvk_ucs2_create(end - start);
        if (alternative == nullptr) {
            result = 1;
            break;
        }
        dvk_ucs2_strncpy(alternative, start, end - start);
        alternative[end - start] = 0;
        result = activateAndAdd(vre, wordClass->name, alternative, nullptr, true);
        dvk_ucs2_destroy(&alternative);
        // The first failing alternative ends the loop, but those added before it stay in the
        // class.
        if (result != 0 || *end == 0)
            break;
        start = end + 1;
    }
    wordClass->freeEntry(wordClass, &surface, &spoken);
    return result;
}

// Shared by the stepwise rebuild and dvk_vre_rebuildMembers. Types other than 0 and 1 add nothing
// here and count as success.
int32_t addMember(dvk_vre_Recognizer* vre, dvk_constraints_WordClass* wordClass,
                          dvk_constraints_Iterator member)
{
    switch (wordClass->memberType) {
    case 0:
        return addName(vre, wordClass, member);
    case 1:
        return addPhrase(vre, wordClass, member);
    default:
        return 0;
    }
}

// Looks the index up by name each time instead of keeping it. A constraint the engine does not
// have counts as deleted.
int32_t deleteConstraint(dvk_vre_Recognizer* vre, const dvk_constraints_Constraint* constraint)
{
    int32_t index = -1;
    if (Brevit_FindConstraint(vre->engine, constraint->name, &index) != EBrevit_OK)
        return 1;
    if (index != -1 && Brevit_DeleteConstraint(vre->engine, index) != EBrevit_OK) {
        dvk_vre_log().log(WexLogError, "constraint \"%s\" not deleted", constraint->name);
        return 1;
    }
    return 0;
}

}  // namespace

// Used both to leave out constraints that need partial models and to size the new constraint in
// nextConstraint.
int32_t getConstraintIrClassCount(const dvk_constraints_Constraint* constraint)
{
    int32_t count = 0;
    for (dvk_constraints_WordClass** c = constraint->wordClasses; *c != nullptr; ++c) {
        if ((*c)->memberType == 2)
            ++count;
    }
    return count;
}

// The array is not copied: currentConstraint walks it across many messages, so it and the
// constraints in it must stay alive and unchanged until the rebuild ends.
int32_t dvk_vre_addConstraintSet(dvk_vre_Recognizer* vre, dvk_constraints_Constraint** constraints,
                                 dvk_msg_Event doneEvent, dvk_msg_Event errorEvent)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(constraints != DVK_NULL);
    DVK_ASSERT(doneEvent != DVK_NULL);
    DVK_ASSERT(errorEvent != DVK_NULL);
    // A rebuild still running is replaced: its queued step is dropped, and a
    // stop that waited for it is answered now, ahead of the new rebuild's
    // first step.
    vre->staleSteps = vre->stepsQueued;
    // A parked step of the old rebuild has no message in the queue, so staleSteps does not cover
    // it and it is dropped here.
    vre->parkedStep = nullptr;
    if (vre->pendingStopEvent != nullptr) {
        const dvk_msg_Event stop = vre->pendingStopEvent;
        vre->pendingStopEvent = nullptr;
        dvk_msg_sendEvent(stop, dvk_msg_getDvkAddr());
    }
    vre->doneEvent = doneEvent;
    vre->errorEvent = errorEvent;
    vre->rebuildInProgress = 1;
    vre->numConstraints = 0;
    vre->currentConstraint = constraints;
    vre->currentMember = 0;
    vre->currentClass = nullptr;
    // The engine is left untouched during a recognition. Even the clearing is put off to
    // firstStepHandler, and 0 only means that the rebuild was accepted.
    if (vre->recognising) {
        vre->parkedStep = firstStepHandler;
        return 0;
    }
    clearForRebuild(vre);
    // Called directly rather than through post, so a failure comes back as 1 and no error event is
    // sent.
    if (sendRebuildMessage(vre, nextConstraintHandler) != 0) {
        vre->rebuildInProgress = 0;
        return 1;
    }
    return 0;
}

// Answers at once when no rebuild runs. Otherwise the event waits in pendingStopEvent until the
// next live step arrives, so the step already under way is never cut short.
int32_t dvk_vre_stopConstraintRebuild(dvk_vre_Recognizer* vre, dvk_msg_Event event)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(event != DVK_NULL);
    if (!vre->rebuildInProgress) {
        dvk_msg_sendEvent(event, dvk_msg_getDvkAddr());
        return 0;
    }
    if (vre->parkedStep != nullptr) {
        // No step is queued to take the stop: the rebuild ends here.
        vre->parkedStep = nullptr;
        vre->rebuildInProgress = 0;
        dvk_msg_sendEvent(event, dvk_msg_getDvkAddr());
        return 0;
    }
    // A stop already waiting is answered now: its answer comes off the queue
    // after the queued step, which ends the rebuild and sends this one.
    if (vre->pendingStopEvent != nullptr)
        dvk_msg_sendEvent(vre->pendingStopEvent, dvk_msg_getDvkAddr());
    vre->pendingStopEvent = event;
    return 0;
}

// Queued steps are not withdrawn; each checks this flag in mayRun when it arrives and parks
// itself.
void recognitionStarted(dvk_vre_Recognizer* vre)
{
    vre->recognising = 1;
}

// Must be called at the end of each recognition, or a parked rebuild would never go on.
void recognitionStopped(dvk_vre_Recognizer* vre)
{
    vre->recognising = 0;
    // Taken out and cleared before posting, so that the step is either parked or queued, never
    // both. dvk_vre_stopConstraintRebuild depends on that.
    const dvk_msg_Handler parked = vre->parkedStep;
    vre->parkedStep = nullptr;
    if (parked != nullptr)
        post(vre, parked);
}

// Deletes only the constraints; their word classes stay in the engine. The first failure ends the
// loop, and earlier deletions are kept.
int32_t dvk_vre_deleteConstraintSet(dvk_vre_Recognizer* vre, dvk_constraints_Constraint** constraints)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(constraints != DVK_NULL);
    for (dvk_constraints_Constraint** c = constraints; *c != nullptr; ++c) {
        if (deleteConstraint(vre, *c) != 0)
            return 1;
        // Set inside the loop so that deletions made before a failure still count. The save itself
        // happens in finishRebuild.
        vre->needsSave = 1;
    }
    return 0;
}

int32_t dvk_vre_deleteAllConstraints(dvk_vre_Recognizer* vre)
{
    DVK_ASSERT(vre != DVK_NULL);
    const EBrevit deleted = Brevit_DeleteAllConstraints(vre->engine);
    // Set whatever the engine answered, so the next rebuild to finish stores the vocabulary again.
    vre->needsSave = 1;
    return deleted == EBrevit_OK ? 0 : 1;
}

// Refills the constraint's existing classes within this one call, without queued steps, events or
// progress. The constraint and its transitions are not touched.
int32_t dvk_vre_rebuildMembers(dvk_vre_Recognizer* vre, dvk_constraints_Constraint* constraint)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(constraint != DVK_NULL);
    for (dvk_constraints_WordClass** w = constraint->wordClasses; *w != nullptr; ++w) {
        dvk_constraints_WordClass* wordClass = *w;
        if (isBoundary(wordClass->name))
            continue;
        int32_t exists = 0, members = 0, removed = 0;
        if (Brevit_ClassExists(vre->engine, wordClass->name, &exists) != EBrevit_OK)
            return 1;
        // A class the engine does not have is not created here; that is left to nextClassHandler.
        if (!exists)
            continue;
        if (Brevit_ClassGetNumMembers(vre->engine, wordClass->name, &members) != EBrevit_OK)
            return 1;
        // The old members go first, or the refill would add the current entries on top of them.
        if (members > 0 && Brevit_RemoveClassMembers(vre->engine, wordClass->name, &removed) != EBrevit_OK)
            return 1;
        if (wordClass->getFirst == nullptr)
            continue;
        for (dvk_constraints_Iterator it = wordClass->getFirst(wordClass); it != 0;
             it = wordClass->getNext(wordClass, it)) {
            if (addMember(vre, wordClass, it) != 0)
                return 1;
        }
    }
    return 0;
}
