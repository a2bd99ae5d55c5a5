// Phrase-class entry points: classes of the phrase retrieval index made and
// filled from text or word ids, and spoken word sequences or texts matched
// against them. Every class of the index has a word class of the same name,
// and, when parameter word 382 is set, a companion word class holding each
// whole phrase as one member whose value is the phrase id.
#include "core/brevit/api/brevit_ir_entries.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_constraints.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_grammar_entries.h"
#include "core/brevit/api/brevit_word_activity.h"
#include "core/brevit/lexicon/ir.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_unicode_width.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

namespace {

constexpr uint32_t kAskOnly = 0xFFFFFFFFu;
constexpr uint16_t kNoActiveId = 0xFFFF;
constexpr int32_t kFirstTokenRoom = 100;
constexpr size_t kCompanionNameBytes = 256;   // with the terminator
constexpr char kCompanionPrefix[] = "_SHADOWIR_";
constexpr int32_t kPhraseClassKind = 1;
constexpr int32_t kLongPhraseClassKind = 7;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }
bool empty(const uint16_t* text) { return text == nullptr || text[0] == 0; }

uint16_t activeIdOf(const BrevitEngine* e, VocId id)
{
    if (id == 0xFFFFFFFFu)
        return kNoActiveId;
    const int32_t active = Voc_GetActiveId(e->vocabulary, id);
    return active < 0 || active >= kNoActiveId ? kNoActiveId : static_cast<uint16_t>(active);
}

// The class manager's view of a class name: whether a class or alias of that
// name exists (the two boundary names always do) and whether it is an alias
// of a constraint; 1 without a class manager.
struct ClassLookup {
    EBrevit result = EBrevit_OK;
    bool exists = false;
    bool alias = false;
};

ClassLookup lookUp(BrevitEngine* e, const char* name)
{
    ClassLookup found;
    int32_t exists = 0;
    int32_t alias = 0;
    found.result = BrevitPriv_FindClass(e, name, &exists, &alias);
    found.exists = found.result == EBrevit_OK && exists != 0;
    found.alias = found.exists && alias != 0;
    return found;
}

// The checks every phrase-class entry point makes once its arguments are
// known to be usable: an index, then the class name's look-up.
EBrevit commonChecks(BrevitEngine* e, const char* name, ClassLookup* found)
{
    if (e->phraseIndex == nullptr)
        return EBrevit_WrongState;
    *found = lookUp(e, name);
    if (found->result != EBrevit_OK)
        return found->result;
    return found->alias ? EBrevit_BadArgument : EBrevit_OK;
}

// What adding and matching phrases check first: an answer to give at once,
// or OK with ready set when the class exists and the index holds it.
EBrevit phraseClassChecks(BrevitEngine* e, const char* name, bool* ready)
{
    *ready = false;
    ClassLookup found;
    const EBrevit checked = commonChecks(e, name, &found);
    if (checked != EBrevit_OK || !found.exists || e->classManager == nullptr)
        return checked;
    if (IR_FindClass(e->phraseIndex, name) < 0)
        return EBrevit_EngineError;
    *ready = true;
    return EBrevit_OK;
}

// A text cut into tokens for a class: ids, starts and lengths, with room
// for 100 tokens first and, when the text holds more, room for all.
struct Tokens {
    int32_t count = 0;
    uint32_t* ids = nullptr;
    int32_t* starts = nullptr;
    int32_t* lengths = nullptr;
    uint16_t* active = nullptr;
};

Tokens tokenize(const BrevitEngine* e, BrevitScratchScope& scratch, const char* name, const uint16_t* text)
{
    Tokens t;
    int32_t room = kFirstTokenRoom;
    for (int pass = 0; pass < 2; ++pass) {
        t.ids = scratch.take<uint32_t>(room);
        t.starts = scratch.take<int32_t>(room);
        t.lengths = scratch.take<int32_t>(room);
        t.count = IR_TokenizeText(e->phraseIndex, name, text, room, t.ids, t.starts, t.lengths, nullptr, nullptr);
        if (t.count <= room)
            break;
        room = t.count;
    }
    t.count = std::clamp(t.count, 0, room);
    t.active = scratch.take<uint16_t>(t.count);
    return t;
}

// Turns the tokens' ids into active ids; false at the first without one.
bool activeIds(const BrevitEngine* e, Tokens& t)
{
    for (int32_t i = 0; i < t.count; ++i) {
        t.active[i] = activeIdOf(e, t.ids[i]);
        if (t.active[i] == kNoActiveId)
            return false;
    }
    return true;
}

// A token the vocabulary lacks becomes an active word of its own characters.
EBrevit addTokenWord(BrevitEngine* e, BrevitScratchScope& scratch, const uint16_t* text, int32_t start,
                     int32_t length, VocId* id)
{
    auto* characters = scratch.take<uint16_t>(length + 1);
    std::memcpy(characters, text + start, static_cast<size_t>(length) * sizeof(uint16_t));
    return BrevitPriv_MakeSpokenWord(e, characters, nullptr, id, nullptr);
}

// Every token made an active word, the words the vocabulary lacks added
// first; the text is cut again when a word was added. The first failure is
// returned; words made active before it stay active.
EBrevit activateTokens(BrevitEngine* e, BrevitScratchScope& scratch, const char* name, const uint16_t* text,
                       Tokens& t)
{
    bool added = false;
    for (int32_t i = 0; i < t.count; ++i) {
        VocId id = t.ids[i];
        const EBrevit r = id == 0xFFFFFFFFu ? addTokenWord(e, scratch, text, t.starts[i], t.lengths[i], &id)
                                            : BrevitPriv_MakeWordActive(e, id, nullptr);
        if (r != EBrevit_OK)
            return r;
        added = added || t.ids[i] == 0xFFFFFFFFu;
    }
    if (added)
        t = tokenize(e, scratch, name, text);
    activeIds(e, t);
    return EBrevit_OK;
}

// The phrase into the index and each of its words into the word class.
bool addPhraseAndMembers(BrevitEngine* e, const char* name, const uint16_t* text, const Tokens& t, uint32_t phraseId)
{
    bool ok = IR_AddPhrase(e->phraseIndex, name, text, t.count, t.active, phraseId) == 1;
    for (int32_t i = 0; ok && i < t.count; ++i)
        ok = ClassManager_AddClassMember(e->classManager, name, &t.active[i], 1, 0, 0) == 1;
    return ok;
}

// The companion's name: the prefix and the class's name, cut to the room of
// a class name.
struct CompanionName {
    char text[kCompanionNameBytes];
};

CompanionName companionName(const char* name)
{
    CompanionName companion{};
    std::snprintf(companion.text, sizeof companion.text, "%s%s", kCompanionPrefix, name);
    return companion;
}

// The whole phrase, and any token variants of it, as members of the class's
// companion; false when the phrase cannot go in.
bool addToCompanion(BrevitEngine* e, BrevitScratchScope& scratch, const char* name, const uint16_t* text,
                    const Tokens& t, uint32_t phraseId)
{
    const int32_t id = ClassManager_FindClass(e->classManager, name);
    const char* companion =
        id < 0 ? nullptr
               : ClassManager_GetClassName(e->classManager, ClassManager_GetPartnerClass(e->classManager, id));
    const auto value = static_cast<int32_t>(phraseId);
    if (companion == nullptr ||
        ClassManager_AddClassMember(e->classManager, companion, t.active, t.count, 0, value) != 1)
        return false;
    if (word(kBrevitParamIrTokenVariants) == 0)
        return true;
    const int32_t room = (t.count + 1) * 10;
    auto* variants = scratch.take<uint32_t>(room);
    const int32_t n = std::clamp(
        Voc_CreateTokenVariants(e->vocabulary, 7, text, t.count, t.ids, t.starts, room, variants), 0, room);
    const auto flag = static_cast<uint8_t>(std::clamp(word(kBrevitParamIrShadowClassOption), 0, 255));
    auto* members = scratch.take<uint16_t>(room);
    int32_t length = 0;
    for (int32_t i = 0; i <= n; ++i) {
        if (i == n || variants[i] == 0xFFFFFFFFu) {
            if (length > 0)
                ClassManager_AddClassMember(e->classManager, companion, members, length, flag, value);
            length = 0;
        } else {
            members[length++] = activeIdOf(e, variants[i]);
        }
    }
    return true;
}


// Steps 4 and 5 of making a phrase class: the word class and, with word 382,
// its companion; the result and whether both were made. What the call made
// goes again when the rest cannot be made.
EBrevit addWordClasses(BrevitEngine* e, const char* name, int32_t slot, bool* made)
{
    *made = false;
    int32_t id = -1;
    const EBrevit added = BrevitPriv_AddClass(e, name, 0, 0, 0, 0, 1, 0, 0, e->phraseIndex, slot, &id);
    if (added != EBrevit_OK || id <= 0)
        return added;
    if (word(kBrevitParamIrShadowClass) == 0) {
        *made = true;
        return EBrevit_OK;
    }
    const CompanionName companion = companionName(name);
    const int32_t weights = word(kBrevitParamIrShadowClassOption) != 0 ? 1 : 0;
    int32_t companionId = -1;
    const EBrevit paired = BrevitPriv_AddClass(e, companion.text, 0, 0, weights, 1, 0, 0, 0, nullptr, 0, &companionId);
    if (paired == EBrevit_OK && companionId > 0 &&
        ClassManager_PairIRClass(e->classManager, static_cast<uint32_t>(id), static_cast<uint32_t>(companionId)) != 0) {
        *made = true;
        return EBrevit_OK;
    }
    if (paired == EBrevit_OK && companionId > 0)
        ClassManager_DeleteClass(e->classManager, static_cast<uint32_t>(companionId));
    // Left behind, the word class would name a removed phrase class.
    ClassManager_DeleteClass(e->classManager, static_cast<uint32_t>(id));
    return paired;
}

// The text with every character folded to its plain width, the form in
// which phrases go into a class: asked for or matched, a phrase is found
// as it was written when added.
const uint16_t* foldedText(BrevitScratchScope& scratch, const uint16_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    auto* folded = scratch.take<uint16_t>(static_cast<int64_t>(length) + 1);
    for (size_t i = 0; i < length; ++i)
        folded[i] = DVKUnicode_NormalizeWidth(text[i]);
    return folded;
}

} // namespace

EBrevit Brevit_CreateIRClass(BrevitEngine* engine, const char* className, int32_t classType, int32_t* created)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (created == nullptr)
            return EBrevit_BadArgument;
        *created = 0;
        if (empty(className))
            return EBrevit_BadArgument;
        if (e->phraseIndex == nullptr)
            return EBrevit_WrongState;
        if (classType < 1 || classType > 4)
            return EBrevit_BadArgument;
        const int32_t kind = classType == 4 ? kLongPhraseClassKind : kPhraseClassKind;
        ClassLookup found;
        const EBrevit checked = commonChecks(e, className, &found);
        if (checked != EBrevit_OK)
            return checked;
        const bool inIndex = IR_FindClass(e->phraseIndex, className) >= 0;
        if (found.exists) {
            if (!inIndex)
                return EBrevit_BadArgument;
            *created = 1;
            return EBrevit_OK;
        }
        if (inIndex)
            return EBrevit_BadArgument;
        const int32_t slot = IR_CreateClass(e->phraseIndex, className, kind);
        if (slot == -1)
            return EBrevit_EngineError;
        bool made = false;
        const EBrevit result = addWordClasses(e, className, slot, &made);
        if (made && result == EBrevit_OK) {
            *created = 1;
            return EBrevit_OK;
        }
        IR_RemoveClass(e->phraseIndex, className);
        return result;
    });
}

EBrevit Brevit_IRClassExists(BrevitEngine* engine, const char* className, int32_t* exists)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (exists == nullptr)
            return EBrevit_BadArgument;
        *exists = 0;
        if (empty(className))
            return EBrevit_BadArgument;
        if (BrevitPriv_IsBoundaryClassName(className) || e->classManager == nullptr || e->phraseIndex == nullptr)
            return EBrevit_OK;
        *exists = IR_FindClass(e->phraseIndex, className) >= 0 ? 1 : 0;
        return EBrevit_OK;
    });
}

EBrevit BrevitPriv_AddIRPhrase(BrevitEngine* e, const char* className, const uint16_t* text, uint32_t phraseId,
                               int32_t* out)
{
    if (e->phraseIndex == nullptr)
        return EBrevit_WrongState;
    // Here a failed look-up counts as a class the manager does not know.
    const ClassLookup found = lookUp(e, className);
    if (found.result != EBrevit_OK || !found.exists || found.alias || e->classManager == nullptr)
        return EBrevit_BadArgument;
    if (IR_FindClass(e->phraseIndex, className) < 0)
        return EBrevit_EngineError;
    BrevitScratchScope scratch;
    Tokens t = tokenize(e, scratch, className, text);
    if (t.count == 0)
        return EBrevit_OK;
    if (phraseId == kAskOnly) {
        if (activeIds(e, t))
            *out = IR_ContainsPhrase(e->phraseIndex, className, text, t.count, t.active) != 0 ? 1 : 0;
        return EBrevit_OK;
    }
    const EBrevit activated = activateTokens(e, scratch, className, text, t);
    if (activated != EBrevit_OK)
        return activated;
    if (!addPhraseAndMembers(e, className, text, t, phraseId))
        return EBrevit_OK;
    if (word(kBrevitParamIrShadowClass) != 0 && !addToCompanion(e, scratch, className, text, t, phraseId))
        return EBrevit_OK;
    *out = 1;
    return EBrevit_OK;
}

EBrevit Brevit_AddIRPhraseU(BrevitEngine* engine, const char* className, const uint16_t* text, int32_t phraseId,
                            int32_t* added)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (added == nullptr)
            return EBrevit_BadArgument;
        *added = 0;
        if (empty(className) || empty(text) || static_cast<uint32_t>(phraseId) == kAskOnly)
            return EBrevit_BadArgument;
        BrevitScratchScope scratch;
        return BrevitPriv_AddIRPhrase(e, className, foldedText(scratch, text), static_cast<uint32_t>(phraseId),
                                      added);
    });
}

EBrevit Brevit_IsIRPhraseInClass(BrevitEngine* engine, const char* className, const uint16_t* text,
                                 int32_t* contained)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (contained == nullptr)
            return EBrevit_BadArgument;
        *contained = 0;
        if (empty(className) || empty(text))
            return EBrevit_BadArgument;
        BrevitScratchScope scratch;
        return BrevitPriv_AddIRPhrase(e, className, foldedText(scratch, text), kAskOnly, contained);
    });
}

EBrevit Brevit_AddIRPhraseUWithIds(BrevitEngine* engine, const char* className, const uint16_t* text,
                                   int32_t wordCount, const VocId* wordIds, int32_t phraseId, int32_t* added)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (added == nullptr)
            return EBrevit_BadArgument;
        *added = 0;
        if (empty(className) || empty(text) || wordCount <= 0 || wordIds == nullptr)
            return EBrevit_BadArgument;
        bool ready = false;
        const EBrevit checked = phraseClassChecks(e, className, &ready);
        if (checked != EBrevit_OK || !ready)
            return checked;
        for (int32_t i = 0; i < wordCount; ++i)
            if (wordIds[i] == 0xFFFFFFFFu)
                return EBrevit_BadArgument;
        BrevitScratchScope scratch;
        Tokens t;
        t.count = wordCount;
        t.active = scratch.take<uint16_t>(wordCount);
        for (int32_t i = 0; i < wordCount; ++i) {
            const EBrevit r = BrevitPriv_MakeWordActive(e, wordIds[i], nullptr);
            if (r != EBrevit_OK)
                return r;
            t.active[i] = activeIdOf(e, wordIds[i]);
        }
        if (addPhraseAndMembers(e, className, text, t, static_cast<uint32_t>(phraseId)))
            *added = 1;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetIRMatchesFromText(BrevitEngine* engine, const char* className, const uint16_t* text,
                                    int32_t maxMatches, int32_t* phraseIds, int32_t* scores, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (count == nullptr)
            return EBrevit_BadArgument;
        *count = 0;
        if (empty(className) || empty(text) || maxMatches <= 0 || phraseIds == nullptr || scores == nullptr)
            return EBrevit_BadArgument;
        bool ready = false;
        const EBrevit checked = phraseClassChecks(e, className, &ready);
        if (checked != EBrevit_OK || !ready)
            return checked;
        BrevitScratchScope scratch;
        const uint16_t* folded = foldedText(scratch, text);
        Tokens t = tokenize(e, scratch, className, folded);
        if (t.count == 0)
            return EBrevit_OK;
        const EBrevit activated = activateTokens(e, scratch, className, folded, t);
        if (activated != EBrevit_OK)
            return activated;
        *count = IR_GetMatches(e->phraseIndex, className, t.count, t.active, maxMatches,
                               reinterpret_cast<uint32_t*>(phraseIds), scores);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetIRMatches(BrevitEngine* engine, const char* className, int32_t, const VocId* wordIds,
                            int32_t firstIndex, int32_t lastIndex, int32_t maxMatches, int32_t* phraseIds,
                            int32_t* scores, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (count == nullptr)
            return EBrevit_BadArgument;
        *count = 0;
        if (firstIndex < 0 || lastIndex < firstIndex)
            return EBrevit_BadArgument;
        if (empty(className) || wordIds == nullptr || maxMatches <= 0 || phraseIds == nullptr || scores == nullptr)
            return EBrevit_BadArgument;
        ClassLookup found;
        const EBrevit checked = commonChecks(e, className, &found);
        if (checked != EBrevit_OK)
            return checked;
        if (!found.exists || e->classManager == nullptr)
            return EBrevit_OK;
        const int32_t id = ClassManager_FindClass(e->classManager, className);
        if (IR_FindClass(e->phraseIndex, className) < 0 || id < 0)
            return EBrevit_BadArgument;
        void* irObject = nullptr;
        int32_t irSlot = -1;
        ClassManager_GetClassIRRange(e->classManager, static_cast<uint32_t>(id), &irObject, &irSlot);
        if (static_cast<uint32_t>(irSlot) == 0xFFFFFFFFu)
            return EBrevit_BadArgument;
        // Counted wide: a last index at the int limit overflows the count.
        const int64_t n = int64_t{lastIndex} - firstIndex + 1;
        // The ids are checked before room is taken for them, so a range
        // longer than the caller's ids ends at their end marker instead of
        // asking scratch memory for the whole range.
        const VocId* range = wordIds + firstIndex;
        for (int64_t i = 0; i < n; ++i) {
            const VocId w = range[i];
            if (w == 0xFFFFFFFFu || Voc_IsWordIdInUse(e->vocabulary, w) == 0 || activeIdOf(e, w) == kNoActiveId)
                return EBrevit_BadArgument;
        }
        BrevitScratchScope scratch;
        auto* active = scratch.take<uint16_t>(n);
        for (int64_t i = 0; i < n; ++i)
            active[i] = activeIdOf(e, range[i]);
        *count = IR_GetMatches(e->phraseIndex, className, static_cast<int32_t>(n), active, maxMatches,
                               reinterpret_cast<uint32_t*>(phraseIds), scores);
        return EBrevit_OK;
    });
}
