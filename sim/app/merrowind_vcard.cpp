// merrowind-vcard: an address book from a vCard file as the desktop
// database's persons.
//
//   merrowind-vcard FILE OUT
//
// Writes OUT as the database's file of the kind "com.orvel.person:1" (see
// sim/sim_db_store.h), one person a loadable card, and prints what it
// loaded and each card or number it left out, and why; a loaded name or
// number the phone itself cuts or never offers is named too. Exit status: 0 with
// at least one contact, 1 with none, 2 when FILE cannot be read or OUT
// written.
#include "platform/core/wex_object.h"
#include "sim/sim_vcard.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace {

// A file larger than this is no address book.
constexpr gsize kMaxFile = 256u << 20;
// Notes printed before the rest are only counted.
constexpr size_t kShownNotes = 30;

WexObject persons(const SimVcardBook& book)
{
    WexObject records = WexObject::array();
    int64_t id = 0;
    for (const SimVcardContact& contact : book.contacts) {
        ++id;
        // A family name the card does not have is left out, not written
        // empty: the phone puts a blank and a tab before any family name it
        // finds, and "Zelda" became "Zelda " with them. A company's card
        // keeps both parts, empty: the phone finds it by them.
        WexObject name = WexObject::object();
        name.put("givenName", contact.givenName);
        if (!contact.familyName.empty() || contact.givenName.empty())
            name.put("familyName", contact.familyName);
        WexObject names = WexObject::array();
        names.append(name);
        WexObject numbers = WexObject::array();
        for (const SimVcardNumber& number : contact.numbers) {
            WexObject entry = WexObject::object();
            entry.put("value", number.value);
            entry.put("type", number.type);
            numbers.append(entry);
        }
        WexObject person = WexObject::object();
        person.put("_id", "p" + std::to_string(id));
        person.put("_rev", id);
        person.put("name", name);
        person.put("names", names);
        if (!contact.company.empty()) {
            WexObject organization = WexObject::object();
            organization.put("name", contact.company);
            person.put("organization", organization);
        }
        person.put("phoneNumbers", numbers);
        records.append(person);
    }
    WexObject kind = WexObject::object();
    kind.put("id", "com.orvel.person:1");
    kind.put("owner", "com.orvel.contacts");
    WexObject file = WexObject::object();
    file.put("kind", kind);
    file.put("records", records);
    return file;
}

// "1 card", "2 cards".
std::string counted(size_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: merrowind-vcard FILE OUT\n");
        return 2;
    }
    gchar* contents = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(argv[1], &contents, &size, &error)) {
        std::fprintf(stderr, "merrowind-vcard: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    if (size > kMaxFile) {
        std::fprintf(stderr, "merrowind-vcard: %s: larger than %zu MiB, no address book\n", argv[1],
                     static_cast<size_t>(kMaxFile >> 20));
        g_free(contents);
        return 2;
    }
    const SimVcardBook book = simVcardParse(std::string_view(contents, size));
    g_free(contents);

    std::string text;
    if (WexErr err = persons(book).toJson(text)) {
        std::fprintf(stderr, "merrowind-vcard: cannot write the contacts: %s\n", wexErrText(err));
        return 2;
    }
    if (!g_file_set_contents(argv[2], text.c_str(), static_cast<gssize>(text.size()), &error)) {
        std::fprintf(stderr, "merrowind-vcard: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    std::printf("%s: %s loaded", argv[1], counted(book.contacts.size(), "contact").c_str());
    // Only what was left out is counted: "left out: 1 card", not "..., 0 numbers".
    std::string leftOut;
    if (book.skippedCards > 0)
        leftOut = counted(book.skippedCards, "card");
    if (book.skippedNumbers > 0)
        leftOut += (leftOut.empty() ? "" : ", ") + counted(book.skippedNumbers, "number");
    if (!leftOut.empty())
        std::printf("; left out: %s", leftOut.c_str());
    std::printf(".\n");
    for (size_t i = 0; i < book.notes.size() && i < kShownNotes; ++i)
        std::printf("  %s\n", book.notes[i].c_str());
    if (book.notes.size() > kShownNotes)
        std::printf("  ... and %zu more notes like these.\n", book.notes.size() - kShownNotes);
    return book.contacts.empty() ? 1 : 0;
}
