// `scripts/demo --contacts` loads any file it is given as an address book:
// parse any bytes; whatever is loaded is a contact the database can hold (a
// UTF-8 name or company with a letter, within its length, and numbers with a
// digit),
// and every card left out is said.
#include "sim/sim_vcard.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool utf8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// How many cards or numbers a note says were left out: the numbers past a
// contact's cap are said together at the note's end ("...: 4 numbers past
// its first 50: left out"), every other note says one. Only the end is
// read: a name or a number quoted earlier in a note may hold any words.
size_t leftOutSaid(const std::string& note)
{
    const std::string tail = " numbers past its first " + std::to_string(kSimVcardMaxNumbers) + ": left out";
    if (note.size() < tail.size() || note.compare(note.size() - tail.size(), tail.size(), tail) != 0)
        return 1;
    const size_t end = note.size() - tail.size();
    size_t start = end;
    while (start > 0 && note[start - 1] >= '0' && note[start - 1] <= '9')
        --start;
    if (start == end || start < 2 || note.compare(start - 2, 2, ": ") != 0)
        return 1;
    return std::stoul(note.substr(start, end - start));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SimVcardBook book = simVcardParse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const SimVcardContact& contact : book.contacts) {
        if (!utf8(contact.givenName) || !utf8(contact.familyName) || !utf8(contact.company) || contact.numbers.empty())
            std::abort();
        if (contact.givenName.empty() && contact.familyName.empty() && contact.company.empty())
            std::abort();
        if (g_utf8_strlen(contact.givenName.c_str(), -1) + g_utf8_strlen(contact.familyName.c_str(), -1) >
            static_cast<glong>(kSimVcardMaxName))
            std::abort();
        for (const SimVcardNumber& number : contact.numbers)
            if (!utf8(number.value) || number.value.find_first_of("0123456789") == std::string::npos ||
                number.type.rfind("type_", 0) != 0)
                std::abort();
    }
    size_t said = 0;
    for (const std::string& note : book.notes) {
        if (!utf8(note))
            std::abort();
        said += leftOutSaid(note);
    }
    if (said < book.skippedCards + book.skippedNumbers)
        std::abort();
    return 0;
}
