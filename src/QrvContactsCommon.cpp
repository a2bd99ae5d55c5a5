/*
 * Decides which persons can be spoken to by name and what every query must fetch for that
 * decision. The fields selected by fillDefaultQueryFields are the ones contactIsValid reads back,
 * so a check on a further field needs that field selected as well, or it would find it missing in
 * each person. hasLetter does the script-independent part of the check for given, family and
 * company names alike. Nothing here changes after start-up; the functions share only constants.
 */
#include "src/QrvContactsCommon.h"

#include "oem/dvk_oem_pbook_location.h"
#include "platform/db/wex_db_query.h"
#include "src/QrvLog.h"
#include "src/QrvResourceBundle.h"

#include <glib.h>

#include <cctype>
#include <string_view>

namespace {

WexLogger& log()
{
    return QrvLog::VRthread::qrvLogContacts;
}

// The result of the read is dropped on purpose: an absent name part is no error, and
// contactIsValid treats it as an empty one.
std::string text(const WexObject& object, const char* key)
{
    std::string value;
    object.getOptional(key, value);
    return value;
}

} // namespace

const char* const QrvContactsCommon::PERSONS_KIND = "com.orvel.person:1";
const char* const QrvContactsCommon::organizationName = "organization.name";
const WexString QrvContactsCommon::nameSeparator(" \t");

void QrvContactsCommon::fillDefaultQueryFields(WexDbQuery& query)
{
    query.from(PERSONS_KIND);
    // "_rev" plays no part in validity: the walk in QrvContactV2Sem raises the watermark from it
    // and can only log a warning when it is missing.
    for (const char* property : {"_rev", "name.familyName", "name.givenName", "phoneNumbers.value",
                                 "phoneNumbers.type", "organization.name", "next"})
        query.select(property);
}

bool QrvContactsCommon::hasLetter(const std::string& whole)
{
    // Only the text before a NUL counts: the entry's name and the suite's
    // copies of it end there, and a name shown empty costs the whole
    // names grammar its build.
    const std::string_view text(whole.c_str());
    // Names in any script count, not only Latin ones: the grammar serves
    // Greek, Russian, Korean, Japanese and Chinese too.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Stepping by character is defined only for valid UTF-8, hence the check first; the
        // terminating NUL ends the loop.
        for (const char* p = text.data(); *p != '\0'; p = g_utf8_next_char(p))
            if (g_unichar_isalpha(g_utf8_get_char(p)))
                return true;
        return false;
    }
    // Text that is not valid UTF-8 still counts if it holds an ASCII letter; higher bytes are
    // skipped because they cannot be assigned to a character.
    for (unsigned char c : text)
        if (c < 0x80 && std::isalpha(c))
            return true;
    return false;
}

bool QrvContactsCommon::contactIsValid(WexObject& person)
{
    WexObject name;
    if (person.get("name", name) != WexErrNone || !name.isObject()) {
        log().log(WexLogDebug, "invalid contact: name not present");
        return false;
    }
    std::string nameText;
    if (name.toJson(nameText) != WexErrNone) {
        log().log(WexLogDebug, "invalid contact: nameString extraction problem");
        return false;
    }
    const std::string given = text(name, "givenName");
    const std::string family = text(name, "familyName");
    const bool personal = hasLetter(given) || hasLetter(family);
    if (!personal) {
        WexObject organization;
        std::string company;
        const bool hasCompany = person.get("organization", organization) == WexErrNone &&
                                organization.get("name", company) == WexErrNone && hasLetter(company);
        if (!hasCompany)
            return false;
        // A company stands in only for a wholly empty name: "Acme" with no name parts passes,
        // "Acme" with given name "123" does not, while "123" with family name "Bo" never gets
        // here.
        if (!given.empty() || !family.empty()) {
            log().log(WexLogDebug, "%s: bogus entry.  Reason: weird case garbage in first/last name", __func__);
            return false;
        }
    }
    WexObject numbers;
    if (person.get("phoneNumbers", numbers) != WexErrNone) {
        log().log(WexLogDebug, "invalid contact: no phone numbers");
        return false;
    }
    // A bad number is skipped without rejecting the person: of three numbers, one without a type,
    // one at location 9 and one good, usable ends at 1 and the person is valid.
    int usable = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        WexObject number;
        if (numbers.at(i, number) != WexErrNone) {
            log().log(WexLogWarning, "cannot access Phone number #%d\n", static_cast<int>(i));
            continue;
        }
        std::string numberText;
        if (number.toJson(numberText) != WexErrNone) {
            log().log(WexLogDebug, "phone number string extraction problem");
            continue;
        }
        std::string type;
        if (number.get("type", type) != WexErrNone) {
            log().log(WexLogDebug, "invalid contact: type not present (2)");
            continue;
        }
        const dvk_oem_pbook_LocationType location = QrvLocationGet(type.c_str());
        if (location == 7 || location == 9 || location == 11) {
            log().log(WexLogDebug, "ignoring unused/unrecognized phone number of type");
            continue;
        }
        std::string value;
        if (number.get("value", value) != WexErrNone) {
            log().log(WexLogDebug, "invalid contact: value not present");
            continue;
        }
        ++usable;
    }
    if (usable == 0) {
        log().log(WexLogDebug, "invalid contact: no phone numbers");
        return false;
    }
    return true;
}

std::string QrvContactsCommon::getVoicemailNumber()
{
    std::shared_ptr<const icu::ResourceBundle> bundle = QrvResourceBundleNS::QrvGetResourceBundle();
    if (!bundle)
        return "VOICE MAIL";
    // ICU calls do nothing when handed a failed status, so it has to start as success.
    UErrorCode status = U_ZERO_ERROR;
    return QrvResourceBundleNS::LOCALIZED(*bundle, "VOICEMAIL", "Voice Mail", status);
}
