#include "oem/dvk_oem_phonebook.h"

#include "oem/dvk_oem_copy_field.h"
#include "oem/dvk_oem_file.h"
#include "oem/dvk_oem_pbook_ui.h"
#include "sdk/common/dvk_assert.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvContactV2Sem.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvLog.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvResourceBundle.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvStringConv.h"
#include "src/QrvWatchdog.h"
#include "src/QrvWorkQueues.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

WexLogger& log()
{
    return QrvLog::VRthread::qrvLogContacts;
}

// The update protocol's flags and the filler's counter: process-wide.
bool FullUpdateRequiredCalled = false;
bool ResetFullUpdateRequiredCalled = false;
bool ResetModifiedContactListCalled = false;
bool successfullyUsingPreviousFullUpdate = false;
int sl_callCount = 0;

std::string s_locations_Localized[9];
bool s_locations_Localized_Initialized = false;

std::atomic<DvkOemPbookPersonSource> s_personSource{nullptr};

const char* const kNonsenseName = "goauiwegkuzkuzkuzfoiugw kzkaeofiwoaiueg";

void clearText(dvk_ucs2_Char* text)
{
    text[0] = 0;
}

void fillInBogusContactEntry(dvk_oem_pbook_Entry* entry, bool withNumbers)
{
    clearText(entry->name);
    clearText(entry->name2);
    clearText(entry->organisation);
    entry->count = -1;
    if (!withNumbers)
        return;
    for (int i = 0; i < DVK_OEM_PBOOK_NUMBER_COUNT; ++i) {
        clearText(entry->numbers[i]);
        entry->locTypes[i] = 0;
    }
    clearText(entry->name4);
}

// The string of `key`, "" when absent; `found` says which.
std::string optionalText(const WexObject& object, const char* key, bool& found)
{
    std::string text;
    found = false;
    if (object.getOptional(key, text, &found) != WexErrNone)
        found = false;
    return found ? text : std::string();
}

// The longest dial string a number slot holds, its terminator aside.
constexpr size_t kDialStringMax = DVK_OEM_PBOOK_TEXT_LENGTH - 1;

// The keypad digit of a letter (ITU E.161: ABC 2, DEF 3 ... WXYZ 9).
char keypadDigit(char letter)
{
    static const char kKeys[] = "22233344455566677778889999";
    return kKeys[std::tolower(static_cast<unsigned char>(letter)) - 'a'];
}

// What a run of letters in a number stands for: t, w and p alone, or in a
// run of them only ("pp", "pw"), are the dialler's tone, wait and pause; an
// extension marker waits like t; any other word is spelt on the keypad, as
// "1-800-FLOWERS" is dialled 1800 3569377.
std::string dialLetters(const std::string& run)
{
    std::string lower;
    for (char c : run)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::all_of(lower.begin(), lower.end(), [](char c) { return c == 't' || c == 'w' || c == 'p'; }))
        return lower;
    if (lower == "x" || lower == "ext" || lower == "extn" || lower == "extension")
        return "t";
    std::string digits;
    for (char c : run)
        digits += keypadDigit(c);
    return digits;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The number as the dialler's ASCII: a decimal digit of any script is its
// digit, a full-width form (the plus, digits and letters an East Asian input
// method types) its ASCII character, and any other character outside ASCII a
// blank. Dropped, such digits or the "+" in front of them left a number that
// called someone else.
std::string foldToAscii(const std::string& value)
{
    std::string folded;
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const int32_t length = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && c < 0x80)
            folded += static_cast<char>(c);
        else if (c >= 0xFF01 && c <= 0xFF5E)
            folded += static_cast<char>(c - 0xFEE0);
        else if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            folded += static_cast<char>('0' + u_charDigitValue(c));
        else
            folded += ' ';
    }
    return folded;
}

// Keeps what a dialler takes: digits, "*", "#", letters as above, and a "+"
// only in front. A comma or semicolon after the number proper is the pause
// or wait an address book writes before the digits dialled once the call is
// answered ("555-1234,12"): dropped, those digits would join the number and
// call someone else. A text without a single digit is no number at all (""
// for it), so no letters alone ever make one.
std::string filterNumber(const std::string& text)
{
    const std::string value = foldToAscii(text);
    if (std::none_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string();
    std::string kept;
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (isAsciiLetter(c)) {
            size_t end = i;
            while (end < value.size() && isAsciiLetter(value[end]))
                ++end;
            kept += dialLetters(value.substr(i, end - i));
            i = end;
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            kept += c;
        else if (c == '+' && kept.empty())
            kept += c;
        else if ((c == ',' || c == ';') && !kept.empty())
            kept += c == ',' ? 'p' : 'w';
        ++i;
    }
    return kept;
}

// The dial string of a phone number's value, or "" when it must not be
// offered: no digit in it, or longer than a number slot holds (cut, it would
// call someone else).
std::string dialString(const std::string& value, const std::string& voicemail)
{
    if (!voicemail.empty() && value == voicemail)
        return value;
    std::string dial = filterNumber(value);
    if (dial.size() > kDialStringMax) {
        log().log(WexLogWarning, "%s: a number of %zu characters is longer than a dial string (%zu): not offered",
                  __func__, dial.size(), kDialStringMax);
        return std::string();
    }
    return dial;
}

// How many numbers of a location type the suite can label: one per position
// of the type in the location walk; none for a type without a location.
int positionsOf(dvk_oem_pbook_LocationType type)
{
    for (const QrvLocationRow& row : s_locations)
        if (row.type == type)
            return row.numbered ? 3 : 1;
    return 0;
}

void fillNumbers(const WexObject& person, dvk_oem_pbook_Entry* entry)
{
    WexObject numbers;
    if (person.get("phoneNumbers", numbers) != WexErrNone || !numbers.isArray()) {
        entry->count = 0;
        return;
    }
    std::string voicemail;
    bool voicemailKnown = false;
    // Every callable number in the contact's order; the slots are filled
    // from them below.
    std::vector<std::pair<dvk_oem_pbook_LocationType, std::string>> callable;
    std::set<std::pair<dvk_oem_pbook_LocationType, std::string>> offered;
    for (size_t i = 0; i < numbers.size(); ++i) {
        WexObject element;
        if (numbers.at(i, element) != WexErrNone || !element.isObject()) {
            log().log(WexLogError, "cannot access Phone number #%d", static_cast<int>(i));
            continue;
        }
        bool hasType = false;
        const std::string type = optionalText(element, "type", hasType);
        dvk_oem_pbook_LocationType locType = 0;
        if (hasType) {
            locType = QrvLocationGet(type.c_str());
            if (locType == 7 || locType == 9) {
                log().log(WexLogDebug, "ignoring unused/unrecognized phone number of type %s", type.c_str());
                continue;
            }
        }
        bool hasValue = false;
        const std::string value = optionalText(element, "value", hasValue);
        if (!hasValue)
            continue;
        if (!voicemailKnown) {
            voicemail = QrvContactsCommon::getVoicemailNumber();
            voicemailKnown = true;
        }
        std::string dial = dialString(value, voicemail);
        if (dial.empty())
            continue;
        // The same number twice under one kind (two synced accounts, or
        // written once with blanks and once without) is one choice: offered
        // twice, it asked the user to pick between equals and took the
        // place of another number of that kind.
        std::pair<dvk_oem_pbook_LocationType, std::string> number(locType, std::move(dial));
        if (offered.insert(number).second)
            callable.push_back(std::move(number));
    }
    // The suite keeps no more numbers of a type than the type has locations
    // and drops the rest. Taken in plain order, the eight slots could fill
    // with mobile numbers it drops while a home number after them was never
    // offered: when they do not all fit, the numbers each type can be offered
    // go first, in order, and the others only fill the slots left over.
    std::vector<const std::pair<dvk_oem_pbook_LocationType, std::string>*> order;
    std::vector<const std::pair<dvk_oem_pbook_LocationType, std::string>*> beyond;
    std::map<dvk_oem_pbook_LocationType, int> taken;
    const bool allFit = callable.size() <= DVK_OEM_PBOOK_NUMBER_COUNT;
    for (const auto& number : callable)
        (allFit || taken[number.first]++ < positionsOf(number.first) ? order : beyond).push_back(&number);
    order.insert(order.end(), beyond.begin(), beyond.end());
    int n = 0;
    for (size_t k = 0; k < order.size() && n < DVK_OEM_PBOOK_NUMBER_COUNT; ++k, ++n) {
        entry->locTypes[n] = order[k]->first;
        copyField(entry->numbers[n], order[k]->second);
    }
    if (n > 0) {
        entry->count = n;
        return;
    }
    log().log(WexLogError,
              "Implementation needs to be modified.  Don't  give the contact to VR if there's no location stored");
    fillInBogusContactEntry(entry, true);
}

// A display name cut after a blank keeps the blank last. The recogniser
// gives a name back without blanks at its ends, and the name is looked up
// by what it gives back: the grammar's name goes without them too.
void trimCutName(dvk_ucs2_Char* name, const std::string& display)
{
    if (utf16Units(display) < DVK_OEM_PBOOK_TEXT_LENGTH)
        return;
    size_t length = 0;
    while (name[length] != 0)
        ++length;
    while (length > 0 && name[length - 1] == ' ')
        name[--length] = 0;
}

void dvk_oem_pbook_getContactEntryCommon(dvk_oem_pbook_ContactIterator iterator, dvk_oem_pbook_Entry* entry,
                                         bool withNumbers)
{
    DVK_ASSERT(entry != DVK_NULL);
    // A long contact walk keeps the service alive.
    if (++sl_callCount > 80) {
        sl_callCount = 0;
        QrvWatchdog::iAmAlive();
    }
    clearText(entry->name);
    clearText(entry->name2);
    clearText(entry->organisation);

    DvkOemPbookPersonSource source = s_personSource.load();
    std::shared_ptr<WexObject> person = source != nullptr ? source(iterator) : QrvContactV2Sem::getCurrent(iterator);
    if (!person) {
        // No spoken name matches this one.
        fillInBogusContactEntry(entry, withNumbers);
        copyField(entry->name, kNonsenseName);
        return;
    }
    WexObject name;
    if (person->get("name", name) != WexErrNone || !name.isObject()) {
        log().log(WexLogInfo, "%s: no name found", __func__);
        fillInBogusContactEntry(entry, withNumbers);
        return;
    }
    bool hasGiven = false, hasFamily = false;
    const std::string given = optionalText(name, "givenName", hasGiven);
    const std::string family = optionalText(name, "familyName", hasFamily);
    // Letters of any script count: a Cyrillic or Chinese name is a name.
    const bool hasLetters = QrvContactsCommon::hasLetter(given) || QrvContactsCommon::hasLetter(family);

    std::string company;
    WexObject organization;
    if (person->get("organization", organization) == WexErrNone && organization.isObject()) {
        bool hasCompany = false;
        company = optionalText(organization, "name", hasCompany);
        if (hasCompany)
            copyField(entry->organisation, company);
    }

    std::string display;
    if (!hasLetters) {
        if (QrvContactsCommon::hasLetter(company) && given.empty() && family.empty()) {
            display.assign(1, '\t').append(company);
        } else if (QrvContactsCommon::hasLetter(company)) {
            log().log(WexLogInfo, "%s: bogus entry.  Reason: weird case garbage in first/last name", __func__);
            fillInBogusContactEntry(entry, withNumbers);
            return;
        } else {
            log().log(WexLogInfo, "%s: no alphas found", __func__);
            fillInBogusContactEntry(entry, withNumbers);
            return;
        }
    } else {
        if (hasGiven)
            display = given;
        if (hasFamily)
            display.append(QrvContactsCommon::nameSeparator.c_str()).append(family);
    }
    copyField(entry->name, display);
    trimCutName(entry->name, display);
    W2Ch back(entry->name);
    if (back.c_str() == nullptr || display != back.c_str())
        log().log(WexLogWarning, "%s: name comparison mismatch.", __func__);

    if (!withNumbers) {
        entry->count = 0;
        return;
    }
    fillNumbers(*person, entry);
}

void locationInit()
{
    if (s_locations_Localized_Initialized)
        return;
    std::shared_ptr<const icu::ResourceBundle> bundle = QrvResourceBundleNS::QrvGetResourceBundle();
    for (size_t row = 0; row < 9; ++row) {
        UErrorCode status = U_ZERO_ERROR;
        s_locations_Localized[row] =
            bundle ? QrvResourceBundleNS::LOCALIZED(*bundle, s_locations[row].resourceKey, s_locations[row].key, status)
                   : s_locations[row].key;
    }
    s_locations_Localized_Initialized = true;
}

int32_t& positionOf(dvk_oem_pbook_LocationIterator iterator)
{
    return *static_cast<int32_t*>(iterator);
}

bool modifiedWalkAllowed()
{
    return ResetFullUpdateRequiredCalled || successfullyUsingPreviousFullUpdate;
}

} // namespace

void dvkOemPbookSetPersonSource(DvkOemPbookPersonSource source)
{
    s_personSource.store(source);
}

void oemPbookUnitTestInit()
{
    FullUpdateRequiredCalled = false;
    ResetFullUpdateRequiredCalled = false;
    ResetModifiedContactListCalled = false;
    successfullyUsingPreviousFullUpdate = false;
    sl_callCount = 0;
    for (std::string& text : s_locations_Localized)
        text.clear();
    s_locations_Localized_Initialized = false;
}

dvk_oem_pbook_ContactIterator dvk_oem_pbook_getFirstContact()
{
    return QrvContactV2Sem::getFirst(false);
}

dvk_oem_pbook_ContactIterator dvk_oem_pbook_getNextContact(dvk_oem_pbook_ContactIterator iterator)
{
    return QrvContactV2Sem::getNext(iterator, false);
}

dvk_oem_pbook_ContactIterator dvk_oem_pbook_findContactByName(dvk_oem_pbook_ContactIterator iterator,
                                                              const dvk_ucs2_Char* name, const dvk_ucs2_Char*,
                                                              const dvk_ucs2_Char*)
{
    if (iterator == nullptr)
        return nullptr;
    W2Ch utf8(name);
    return QrvContactV2Sem::findByName(iterator, utf8.c_str() != nullptr ? utf8.c_str() : "");
}

void dvk_oem_pbook_getContactNameEntry(dvk_oem_pbook_ContactIterator iterator, dvk_oem_pbook_Entry* entry)
{
    dvk_oem_pbook_getContactEntryCommon(iterator, entry, false);
}

void dvk_oem_pbook_getContactEntry(dvk_oem_pbook_ContactIterator iterator, dvk_oem_pbook_Entry* entry)
{
    dvk_oem_pbook_getContactEntryCommon(iterator, entry, true);
}

int32_t dvk_oem_pbook_fullUpdateRequired()
{
    FullUpdateRequiredCalled = true;
    QrvExecuteInUiThread(dvkOemPbookToNeither, nullptr, QRV_THREAD_ALWAYS_POST);
    long long watermark = QrvMetaDbInfo::getMetaDbInfoWatermark();
    // The watermark says which contacts the stored voice data covers. Voice
    // data gone since it was read (the recogniser removes a file it cannot
    // read) covers none: a walk of the changed contacts alone over a grammar
    // built from scratch would add those twice and build it wrong.
    if (watermark >= 0 && !dvk_oem_file_fexist(QrvMetaDbInfo::voiceDataPath().c_str())) {
        log().log(WexLogWarning, "%s: the voice data is gone.  Its watermark is void.", __func__);
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        watermark = -1;
    }
    if (watermark < 0) {
        log().log(WexLogInfo, "%s: saved _rev is < 0.  Doing full update...", __func__);
        QrvMetaDbInfo::deleteMetaDbInfoFile();
        QrvLangSettingGetter::removeOldVoiceData();
        return 1;
    }
    log().log(WexLogInfo, "%s: Using previous full update.  Watermark=%lld", __func__, watermark);
    successfullyUsingPreviousFullUpdate = true;
    return 0;
}

void dvk_oem_pbook_resetFullUpdateRequired()
{
    ResetFullUpdateRequiredCalled = true;
    if (QrvContactV2Sem::walkFailed()) {
        // The grammar holds only the persons read before the failure: the
        // update is not recorded, so the next one is a full one again.
        log().log(WexLogError, "%s: the persons could not all be read.  The update is not recorded.", __func__);
        QrvMetaDbInfo::deleteMetaDbInfoFile();
        if (QrvSettings::getBackgroundProcessingFlag())
            QrVoiceCmdServiceApp::setExitFailure();
    } else if (!successfullyUsingPreviousFullUpdate) {
        QrvMetaDbInfo::writeMetaDbInfoFile();
    }
    // Background processing exists only to rebuild the grammar; the closing
    // sequence is posted to "UI" after the write, so the record goes out first.
    if (QrvSettings::getBackgroundProcessingFlag())
        QrvServiceEnd::get().closingSequence();
}

dvk_oem_pbook_ContactIterator dvk_oem_pbook_getFirstModifiedContact()
{
    log().log(WexLogInfo, "%s: FullUpdateRequiredCalled=%d ResetFullUpdateRequiredCalled=%d "
                          "successfullyUsingPreviousFullUpdate=%d",
              __func__, FullUpdateRequiredCalled, ResetFullUpdateRequiredCalled, successfullyUsingPreviousFullUpdate);
    return modifiedWalkAllowed() ? QrvContactV2Sem::getFirst(true) : nullptr;
}

dvk_oem_pbook_ContactIterator dvk_oem_pbook_getNextModifiedContact(dvk_oem_pbook_ContactIterator iterator)
{
    if (modifiedWalkAllowed())
        return QrvContactV2Sem::getNext(iterator, true);
    log().log(WexLogWarning, "unexpected call to %s", __func__);
    return nullptr;
}

void dvk_oem_pbook_resetModifiedContactList()
{
    ResetModifiedContactListCalled = true;
}

dvk_oem_pbook_SimCardIterator dvk_oem_pbook_getFirstSimCard()
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

dvk_oem_pbook_SimCardIterator dvk_oem_pbook_getNextSimCard(dvk_oem_pbook_SimCardIterator)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

dvk_oem_pbook_SimCardIterator dvk_oem_pbook_findSimCardByName(dvk_oem_pbook_SimCardIterator, const dvk_ucs2_Char*,
                                                              const dvk_ucs2_Char*, const dvk_ucs2_Char*)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

void dvk_oem_pbook_getSimCardEntry(dvk_oem_pbook_SimCardIterator, dvk_oem_pbook_Entry*)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
}

void dvk_oem_pbook_getSimCardNameEntry(dvk_oem_pbook_SimCardIterator, dvk_oem_pbook_Entry*)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
}

dvk_oem_pbook_SimCardIterator dvk_oem_pbook_getFirstModifiedSimCard()
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

dvk_oem_pbook_SimCardIterator dvk_oem_pbook_getNextModifiedSimCard(dvk_oem_pbook_SimCardIterator iterator)
{
    DVK_ASSERT(iterator != DVK_NULL);
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

void dvk_oem_pbook_resetModifiedSimCardList()
{
    log().log(WexLogDebug, "%s: not supported", __func__);
}

dvk_oem_pbook_GroupIterator dvk_oem_pbook_getFirstGroup()
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

dvk_oem_pbook_GroupIterator dvk_oem_pbook_getNextGroup(dvk_oem_pbook_GroupIterator)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
    return nullptr;
}

void dvk_oem_pbook_getGroup(dvk_oem_pbook_GroupIterator, dvk_ucs2_Char*)
{
    log().log(WexLogDebug, "%s: not supported", __func__);
}

void dvk_oem_pbook_getVoicemailNumber(dvk_ucs2_Char* number)
{
    DVK_ASSERT(number != DVK_NULL);
    copyField(number, QrvContactsCommon::getVoicemailNumber().c_str());
}

void dvk_oem_pbook_getLastDialedNumber(dvk_ucs2_Char* name, dvk_ucs2_Char* number, dvk_ucs2_Char* location)
{
    const QrvSettings::OutgoingCall& call = QrvSettings::getLastOutgoingCall();
    copyField(name, call.name);
    // Redial dials the number as given: cut to its slot it would call
    // someone else, so one that does not fit is not offered.
    const size_t units = utf16Units(call.addr.view());
    if (units > kDialStringMax) {
        log().log(WexLogWarning, "%s: a last number of %zu characters is longer than a dial string (%zu): not offered",
                  __func__, units, kDialStringMax);
        DVK_ASSERT(number != DVK_NULL);
        number[0] = 0;
    } else {
        copyField(number, call.addr);
    }
    copyField(location, call.personAddressType);
}

void dvk_oem_pbook_getLastNumber(dvk_ucs2_Char*, dvk_ucs2_Char* number, dvk_ucs2_Char*)
{
    DVK_ASSERT(number != DVK_NULL);
    number[0] = 0;
}

dvk_oem_pbook_LocationType dvk_oem_pbook_getDefaultSendLocType()
{
    return 1;
}

dvk_oem_pbook_LocationType dvk_oem_pbook_getDefaultSendEmailLocType()
{
    return 5;
}

dvk_oem_pbook_LocationIterator dvk_oem_pbook_getFirstLocation(int32_t language)
{
    DVK_ASSERT(language >= 0 && language < 30);
    return new int32_t(0);
}

dvk_oem_pbook_LocationIterator dvk_oem_pbook_getNextLocation(dvk_oem_pbook_LocationIterator iterator)
{
    DVK_ASSERT(iterator != DVK_NULL);
    int32_t& position = positionOf(iterator);
    position += s_locations[position / 3].numbered ? 1 : 3;
    if (position >= 27) {
        delete static_cast<int32_t*>(iterator);
        return nullptr;
    }
    return iterator;
}

void dvk_oem_pbook_getLocation(dvk_oem_pbook_LocationIterator iterator, dvk_oem_pbook_Location* location)
{
    DVK_ASSERT(iterator != DVK_NULL);
    DVK_ASSERT(location != DVK_NULL);
    locationInit();
    const int32_t position = positionOf(iterator);
    const QrvLocationRow& row = s_locations[position / 3];
    // The text is bounded by the field alone: a fixed byte buffer would cut
    // localized names inside a character.
    std::string text = s_locations_Localized[position / 3];
    if (row.numbered) {
        const char number[3] = {' ', static_cast<char>('1' + position % 3), 0};
        text.append(number);
    }
    log().log(WexLogDebug, "%s: locText=%s", __func__, text.c_str());
    copyField(location->name, text.c_str());
    clearText(location->synonym);
    location->type = row.type;
    location->capability = row.capability;
}
