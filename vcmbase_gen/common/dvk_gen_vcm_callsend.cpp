/*
 * Settles which contact, number or location a call or send command is about, and pushes a question
 * when that is still open. The command's state is a small block of flags on its module's context,
 * read through the module on top of the stack, so it must be fetched before another module is
 * pushed. When a question about contacts of one name is pushed, the answer arrives on a later call
 * as `choice`, and the flags tell it from a first attempt. Results pass through filter and
 * confirmation rules before they are confirmed or completed.
 */
#include "vcmbase_gen/common/dvk_gen_vcm_callsend.h"

#include "core/utils/dvk_array.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"

#include <cstring>

namespace {

const char kUnit[] = "common/dvk_gen_vcm_callsend.cpp";

enum : int32_t {
    NOLOCATIONS_FEATURE = 62,
    NOMATCH_FEATURE = 63,
    NOCONTACTS_FEATURE = 64,
    WHICH_NUMBER_PROMPT = 438,
};

// The entries are reached through the array, so they are freed before it. An array that was never
// made is accepted.
void destroyEntries(dvk_array** entries)
{
    if (*entries == nullptr)
        return;
    for (long i = 0; i < dvk_array_getCount(*entries); i++) {
        auto* entry = static_cast<dvk_pbook_Entry*>(dvk_array_getItem(*entries, i));
        dvk_pbook_destroyEntry(&entry);
    }
    dvk_array_destroy(entries);
}

// Every contact named exactly `name` that has a number of the call type,
// each its own entry, in phonebook order; NULL when memory is short.
dvk_array* namedContacts(const dvk_ucs2_Char* name, int32_t callType)
{
    dvk_array* entries = dvk_array_create();
    if (entries == nullptr)
        return nullptr;
    // An iterator of 0 means there is no entry. An empty phonebook therefore gives an empty array
    // and not NULL, which the caller takes as failure.
    const dvk_pbook_Iterator first = dvk_pbook_getFirstEntry();
    dvk_pbook_Iterator found = first != 0 ? dvk_pbook_findEntryByName(first, name, nullptr, nullptr) : 0;
    while (found != 0) {
        dvk_pbook_Entry* entry = dvk_pbook_getEntry(found);
        // The name search is wider than the name (case, accents, companies).
        if (entry != nullptr && dvk_ucs2_strcmp(dvk_pbook_getName(entry), name) == 0 &&
            dvk_pbook_countByCallType(entry, callType) > 0) {
            // Once added, the entry belongs to the array. If adding fails it is still held here,
            // so it is freed on its own before the entries already collected.
            if (dvk_array_addItem(entries, entry) == nullptr) {
                dvk_pbook_destroyEntry(&entry);
                destroyEntries(&entries);
                return nullptr;
            }
            // Cleared so that the destroy call below, which is there for entries passed over, does
            // not free one the array now holds.
            entry = nullptr;
        }
        dvk_pbook_destroyEntry(&entry);
        // The search goes on from the entry after the match; going on from the match itself could
        // find the same contact again without end.
        const dvk_pbook_Iterator after = dvk_pbook_getNextEntry(found);
        found = after != 0 ? dvk_pbook_findEntryByName(after, name, nullptr, nullptr) : 0;
    }
    return entries;
}

// How a contact is told from others of its name: "<name> (<company>)", or
// its first number of the call type formatted in place of the company.
dvk_ucs2_Char* contactItem(const dvk_pbook_Entry* entry, int32_t callType, bool byCompany = true)
{
    static const dvk_ucs2_Char kOpen[] = {u' ', u'(', 0};
    static const dvk_ucs2_Char kClose[] = {u')', 0};
    const dvk_ucs2_Char* company = dvk_pbook_getCompany(entry);
    // An empty company counts as none, so such a contact is shown by its number. Ann at Acme reads
    // "Ann (Acme)".
    if (byCompany && company != nullptr && company[0] != 0)
        return dvk_ucs2_createConcat(dvk_pbook_getName(entry), kOpen, company, kClose, nullptr);
    // Filtering changes an entry in place, so it is done on a copy and the caller's entry keeps
    // its other numbers. Index 0 is then the first number of the call type; namedContacts only
    // lets through contacts that have one.
    dvk_pbook_Entry* numbers = dvk_pbook_copyEntry(entry);
    if (numbers == nullptr)
        return nullptr;
    dvk_pbook_filterByCallType(numbers, callType);
    dvk_ucs2_Char* formatted = dvk_pbook_formatPhoneNumber(dvk_pbook_getPhoneNumberString(numbers, 0));
    dvk_ucs2_Char* item =
        formatted != nullptr ? dvk_ucs2_createConcat(dvk_pbook_getName(entry), kOpen, formatted, kClose, nullptr)
                             : nullptr;
    // The joined text is a string of its own, so the formatted number and the copy can go. The
    // caller owns the item returned.
    dvk_ucs2_destroy(&formatted);
    dvk_pbook_destroyEntry(&numbers);
    return item;
}

const dvk_ucs2_Char* textAt(dvk_array* items, long i)
{
    return static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(items, i));
}

// Whether another item reads as item i.
bool sharesText(dvk_array* items, long i)
{
    // Item i itself is skipped, since it equals itself and would make each text look shared.
    for (long j = 0; j < dvk_array_getCount(items); j++)
        if (j != i && dvk_ucs2_strcmp(textAt(items, j), textAt(items, i)) == 0)
            return true;
    return false;
}

// The items of the contact question, one per entry; NULL when memory is short.
// A touched item is found again by its text, so contacts of one name at one
// company are told apart by their numbers instead.
dvk_array* contactItems(dvk_array* entries, int32_t callType)
{
    dvk_array* items = dvk_array_create();
    // A failure destroys the list and leaves items NULL, which ends this loop and skips the ones
    // below.
    for (long i = 0; items != nullptr && i < dvk_array_getCount(entries); i++) {
        dvk_ucs2_Char* item = contactItem(static_cast<const dvk_pbook_Entry*>(dvk_array_getItem(entries, i)), callType);
        if (item == nullptr || dvk_array_addItem(items, item) == nullptr) {
            dvk_ucs2_destroy(&item);
            dvk_gen_vcm_destroyTexts(&items);
        }
    }
    // One element more than needed keeps the size above zero when there are no items.
    bool* shared = items != nullptr ? static_cast<bool*>(dvk_mem_alloc(sizeof(bool) * static_cast<size_t>(
                                                                           dvk_array_getCount(items) + 1)))
                                    : nullptr;
    if (items != nullptr && shared == nullptr)
        dvk_gen_vcm_destroyTexts(&items);
    // The marks are settled before a text is replaced. With two items "Ann (Acme)", replacing the
    // first at once would make the second look unique, and it would keep the company while its
    // namesake shows a number.
    for (long i = 0; items != nullptr && i < dvk_array_getCount(items); i++)
        shared[i] = sharesText(items, i);
    for (long i = 0; items != nullptr && i < dvk_array_getCount(items); i++) {
        if (!shared[i])
            continue;
        dvk_ucs2_Char* item =
            contactItem(static_cast<const dvk_pbook_Entry*>(dvk_array_getItem(entries, i)), callType, false);
        if (item == nullptr) {
            dvk_gen_vcm_destroyTexts(&items);
            break;
        }
        // The old text is freed only once its replacement exists, so after a failure above the
        // list still holds a valid string in each place when it is destroyed.
        auto* old = static_cast<dvk_ucs2_Char*>(dvk_array_getItem(items, i));
        dvk_ucs2_destroy(&old);
        dvk_array_setItem(items, i, item);
    }
    dvk_mem_dealloc(&shared);
    return items;
}

// The place in the list the answer names: an item's own text (touched) or
// its place counted from 1 (said); -1 when it names none.
long chosenPlace(dvk_array* items, const dvk_ucs2_Char* choice)
{
    const long count = dvk_array_getCount(items);
    for (long i = 0; i < count; i++)
        if (dvk_ucs2_strcmp(static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(items, i)), choice) == 0)
            return i;
    long place = 0;
    for (const dvk_ucs2_Char* c = choice; *c != 0; c++) {
        // Stopping once place exceeds count keeps the multiplication from overflowing on a long
        // row of digits. With 3 items, "2" gives index 1, "12" ends as 12 and is refused, and
        // "125" stops at the 5. An empty text or "0" leaves 0, which is refused too.
        if (*c < u'0' || *c > u'9' || place > count)
            return -1;
        place = place * 10 + (*c - u'0');
    }
    return place >= 1 && place <= count ? place - 1 : -1;
}

}  // namespace

// The flags are attached only after both allocations have succeeded, and then belong to the
// module. If the module cannot be made they are freed here, as nothing else refers to them.
dvk_vcm_Module* dvk_gen_vcm_newFlagsCommand(dvk_vcm_Session* vcms, const dvk_vcm_Vtable* vtable,
                                            const dvk_vcm_Etable* etable)
{
    DVK_GEN_VCM_ASSERT(kUnit, vcms != DVK_NULL);
    auto* flags = static_cast<dvk_gen_vcm_CommandFlags*>(dvk_mem_alloc(sizeof(dvk_gen_vcm_CommandFlags)));
    if (flags == nullptr)
        return nullptr;
    std::memset(flags, 0, sizeof *flags);
    dvk_vcm_Module* module = dvk_vcm_newVCM(vcms, vtable, etable);
    if (module == nullptr) {
        dvk_mem_dealloc(&flags);
        return nullptr;
    }
    module->context = flags;
    return module;
}

// A byte copy is enough because the flags are plain integers; a pointer added to the struct would
// need its own handling here. Gives NULL when memory is short.
void* dvk_gen_vcm_copyCommandFlags(void* context)
{
    DVK_GEN_VCM_ASSERT(kUnit, context != DVK_NULL);
    void* copy = dvk_mem_alloc(sizeof(dvk_gen_vcm_CommandFlags));
    if (copy != nullptr)
        std::memcpy(copy, context, sizeof(dvk_gen_vcm_CommandFlags));
    return copy;
}

// The context is cast without a check of its type, so the module on top must be one made by
// dvk_gen_vcm_newFlagsCommand.
dvk_gen_vcm_CommandFlags* dvk_gen_vcm_commandFlags(dvk_vcm_Session* vcms)
{
    auto* flags = static_cast<dvk_gen_vcm_CommandFlags*>(dvk_vcm_currentContext(vcms));
    DVK_GEN_VCM_ASSERT(dvk_vcm_getCurrentName(vcms), flags != DVK_NULL);
    return flags;
}

// The flag is set before the push, because afterwards the module on top is the question and no
// longer the command.
int dvk_gen_vcm_askNameOrNumber(dvk_vcm_Session* vcms)
{
    dvk_gen_vcm_commandFlags(vcms)->askedAgain = 1;
    return dvk_vcm_pushAndSave(vcms, dvk_gen_vcm_newNameOrNumber(vcms));
}

// The new module is built while the old stack still stands; only then is the stack cleared.
int dvk_gen_vcm_noLocations(dvk_vcm_Session* vcms, const dvk_ucs2_Char* name, const uint32_t* wordIds,
                            int32_t wordIdCount)
{
    dvk_vcm_Module* next = dvk_gen_vcm_featureOn(NOLOCATIONS_FEATURE) == 1
                               ? dvk_gen_vcm_newNoLocationsNonListening(vcms, name, wordIds, wordIdCount)
                               : dvk_gen_vcm_newNoLocations(vcms, name, wordIds, wordIdCount);
    return dvk_gen_vcm_replaceStack(vcms, next, false);
}

// Unlike dvk_gen_vcm_noLocations, this leaves the command on the stack beneath the new state.
int dvk_gen_vcm_pushNoContacts(dvk_vcm_Session* vcms)
{
    return dvk_vcm_push(vcms, dvk_gen_vcm_featureOn(NOCONTACTS_FEATURE) == 1 ? dvk_gen_vcm_newNoContactsNonListening(vcms)
                                                                           : dvk_gen_vcm_newNoContactsAvailable(vcms));
}

int dvk_gen_vcm_contactEntry(const dvk_ucs2_Char* name, int32_t callType, dvk_pbook_Entry** entry)
{
    *entry = nullptr;
    // Only a negative result is a failure. A lookup that finds nobody still gives 0, so callers
    // must check *entry as well.
    if (dvk_pbook_getMergedEntry(name, nullptr, nullptr, entry) < 0)
        return 1;
    if (*entry != nullptr && callType != 0)
        dvk_pbook_filterByCallType(*entry, callType);
    return 0;
}

// The candidates are collected afresh on each call, so an answer's place refers to a list rebuilt
// in phonebook order. Fewer than two candidates need no question and go to the merged entry.
// Candidates are picked by askType but the entry returned is filtered by keepType, so it may hold
// other numbers than those that made it a candidate.
int dvk_gen_vcm_chooseContact(dvk_vcm_Session* vcms, const dvk_ucs2_Char* name, const dvk_ucs2_Char* choice,
                              int32_t askType, int32_t keepType, dvk_pbook_Entry** entry)
{
    *entry = nullptr;
    dvk_array* entries = namedContacts(name, askType);
    if (entries == nullptr)
        return 1;
    if (dvk_array_getCount(entries) < 2) {
        destroyEntries(&entries);
        return dvk_gen_vcm_contactEntry(name, keepType, entry);
    }
    dvk_array* items = contactItems(entries, askType);
    if (items == nullptr) {
        destroyEntries(&entries);
        return 1;
    }
    dvk_gen_vcm_CommandFlags* flags = dvk_gen_vcm_commandFlags(vcms);
    // Both conditions are needed: digits count as an answer only after this question was put, so
    // digits that come with a first request are not taken for a place.
    const bool answered = flags->contactChoice != 0 && choice != nullptr;
    const long place = answered ? chosenPlace(items, choice) : -1;
    if (place >= 0) {
        // The chosen entry is taken out of the array before the rest is destroyed, and so becomes
        // the caller's to free.
        dvk_gen_vcm_destroyTexts(&items);
        *entry = static_cast<dvk_pbook_Entry*>(dvk_array_removeItem(entries, place));
        destroyEntries(&entries);
        if (keepType != 0)
            dvk_pbook_filterByCallType(*entry, keepType);
        flags->contactMisses = 0;
        return 0;
    }
    destroyEntries(&entries);
    // An answer naming none of them is one not understood: the question is
    // asked again with the retry lead-in, and the second in a row leads to
    // the no-match state, as the question's own count of answers not heard does.
    const int32_t misses = answered ? flags->contactMisses + 1 : 0;
    // misses is 0 when the question is first put, 1 after one answer that names no contact and 2
    // after the next, which takes the branch below.
    flags->contactChoice = 1;
    flags->askedAgain = 1;
    if (misses >= 2) {
        dvk_gen_vcm_destroyTexts(&items);
        flags->contactMisses = 0;
        dvk_vcm_Module* noMatch = dvk_gen_vcm_featureOn(NOMATCH_FEATURE) == 1 ? dvk_gen_vcm_newNoMatchNonListening(vcms)
                                                                             : dvk_gen_vcm_newNoMatchFound(vcms);
        return dvk_vcm_push(vcms, noMatch) == 0 ? 2 : 1;
    }
    const dvk_gen_vcm_GateRow* ids = dvk_gen_vcm_forGate(vcms, dvk_gen_vcm_locationChoiceIds);
    // The selection takes the items over, even when it cannot be made.
    dvk_vcm_Module* question =
        dvk_gen_vcm_newSelectItem(vcms, dvk_gen_vcm_locationChoiceScreen(vcms, false), ids->values[0],
                                  WHICH_NUMBER_PROMPT, items, &digits_constraint, DVK_GEN_SLOT_DIGITS);
    // Its count of answers not understood goes on from here; a return to it
    // (yes at the no-match state) counts afresh, as its saved copy does.
    if (question != nullptr)
        question->state = misses;
    const int pushed = dvk_vcm_pushAndSave(vcms, question);
    // Written through the pointer fetched before the push; dvk_gen_vcm_commandFlags would now look
    // at the question's context.
    flags->contactMisses = misses;
    return pushed == 0 ? 2 : 1;
}

void dvk_gen_vcm_noteFreshName(dvk_vcm_Session* vcms, dvk_nbest_List* list, int32_t index)
{
    // With contactChoice left at 1, dvk_gen_vcm_chooseContact could read digits as an answer about
    // the earlier name. A result without a name, such as the answer itself, leaves both fields
    // alone.
    if (dvk_gen_vcm_has(list, index, DVK_GEN_SLOT_NAME)) {
        dvk_gen_vcm_commandFlags(vcms)->contactChoice = 0;
        dvk_gen_vcm_commandFlags(vcms)->contactMisses = 0;
    }
}

int32_t dvk_gen_vcm_touchedNumber(dvk_nbest_List* own, const dvk_pbook_Entry* entry)
{
    const char* wordClass = dvk_nbest_getWordClass(own, 0, DVK_GEN_SLOT_LOCATION);
    const dvk_ucs2_Char* location = dvk_nbest_getStr(own, 0, DVK_GEN_SLOT_LOCATION);
    if (wordClass == nullptr || location == nullptr || std::strcmp(wordClass, dvk_gen_vcm_touchedClass) != 0)
        return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < dvk_pbook_getCount(entry); i++) {
        const dvk_ucs2_Char* label = dvk_pbook_getLocationString(entry, i);
        if (label == nullptr || dvk_ucs2_strcmp(label, location) != 0)
            continue;
        // Two numbers with the same label cannot be told apart by the touched text, so neither is
        // picked.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

int dvk_gen_vcm_offerLocations(dvk_vcm_Session* vcms, dvk_pbook_Entry* entry, const dvk_ucs2_Char* saidLocation,
                               const uint32_t* wordIds, int32_t wordIdCount, int32_t noSuchType,
                               int32_t severalAtLocation)
{
    dvk_gen_vcm_CommandFlags* flags = dvk_gen_vcm_commandFlags(vcms);
    flags->locationChoice = 1;
    flags->askedAgain = 1;
    // With a location said, one number left leads to the single form and two or more to the list.
    // Without one, even a lone number goes to the list form.
    dvk_vcm_Module* next =
        saidLocation != nullptr && dvk_pbook_getCount(entry) < 2
            ? dvk_gen_vcm_newWhichLocationSingle(vcms, entry, saidLocation, wordIds, wordIdCount, noSuchType)
            : dvk_gen_vcm_newWhichLocationMulti(vcms, entry, saidLocation, wordIds, wordIdCount, noSuchType,
                                                severalAtLocation);
    return dvk_vcm_pushAndSave(vcms, next);
}

bool dvk_gen_vcm_applyResultRules(dvk_nbest_List* list, const dvk_gen_vcm_ResultRules* rules)
{
    for (const dvk_gen_vcm_FilterRule* rule = rules->filters; rule->firstHolds[0] != 0; rule++) {
        bool holds = false;
        // Slot 0 marks an unused place in firstHolds; one held slot is enough for the rule to
        // apply.
        for (int32_t slot : rule->firstHolds)
            holds = holds || (slot != 0 && dvk_gen_vcm_has(list, 0, slot));
        if (holds) {
            // The const is cast away only to fit the filter's untyped argument, which it just
            // reads. The break makes the rules alternatives: once one applies, later ones are not
            // looked at, so their order matters.
            dvk_nbest_filter(list, dvk_gen_vcm_laterHoldingFilter, const_cast<dvk_gen_vcm_SlotSet*>(&rule->drop));
            break;
        }
    }
    dvk_nbest_log(list);
    // The cut comes after the filter, so the places kept go to entries that survived it. The log
    // shows the list in between.
    if (rules->keep > 0)
        dvk_nbest_chop(list, rules->keep);
    // A need of 0 does not settle the matter: the next rule is still tried, and the first nonzero
    // one decides.
    for (const dvk_gen_vcm_ConfirmRule* rule = rules->confirms; rule->slot != 0; rule++)
        if (dvk_gen_vcm_has(list, 0, rule->slot) && rule->need(list) != 0)
            return true;
    return false;
}

// Takes over the list, which the caller must not use afterwards. It is destroyed only after the
// push or completion has returned, since both paths are given it.
int dvk_gen_vcm_confirmOrComplete(dvk_vcm_Session* vcms, dvk_nbest_List* list, bool confirm,
                                  dvk_msg_Message** message)
{
    const int result = confirm ? dvk_vcm_pushAndSave(vcms, dvk_gen_vcm_newConfirmListening(vcms, list))
                               : dvk_vcm_completion(vcms, list, 0, message);
    dvk_nbest_destroy(&list);
    return result;
}
