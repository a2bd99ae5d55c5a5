// An address book from a vCard file (3.0 or 4.0, as phones and mail
// programs export it; 2.1's bare type words are read too), for the desktop
// database's persons. The loader keeps what is sound and says what it left
// out: a damaged or hostile file never stops the rest from loading.
//
// Read: FN and N (N's family and given parts win over a split FN; the first
// of each), ORG's company name (a card with no name but a company is that
// company's), TEL with
// its types (cell/mobile/iphone, home, work; fax numbers are left out, any
// other type is "other"), up to 50 numbers a contact; a note names a
// loaded name or number the phone itself cuts or never offers. Folded lines,
// escapes, property groups ("item1.TEL"), quoted parameter values and
// "tel:" URIs are understood; a card without END:VCARD ends at the next
// BEGIN:VCARD or the end of the file. 2.1's quoted-printable values (with
// their soft line breaks) are decoded and a CHARSET other than UTF-8 is
// converted; a value in a charset that cannot be read is left out and
// named.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct SimVcardNumber {
    std::string value;  // as written, trimmed
    std::string type;   // the database's type: "type_mobile", "type_home", ...
};

struct SimVcardContact {
    std::string givenName;
    std::string familyName;
    std::string company;  // ORG's name; a card without a name is its company's
    std::vector<SimVcardNumber> numbers;
    size_t line = 0;  // where its BEGIN:VCARD is, from 1
};

struct SimVcardBook {
    std::vector<SimVcardContact> contacts;
    // One sentence for each card or number left out, and for each card
    // loaded despite a fault, in file order ("line 12: ...").
    std::vector<std::string> notes;
    size_t skippedCards = 0;
    size_t skippedNumbers = 0;
};

// Longest name (given and family together) and number a contact may have,
// in characters: longer ones are no name a person says or a number a phone
// dials.
inline constexpr size_t kSimVcardMaxName = 100;
inline constexpr size_t kSimVcardMaxNumber = 40;
// What the phone's phonebook keeps of a contact: a name's first 63 UTF-16
// units (given and family apart by a blank and a tab) and its first 8
// numbers. A contact beyond them loads whole and gets a note.
inline constexpr size_t kSimPhoneMaxName = 63;
inline constexpr size_t kSimPhoneMaxNumbers = 8;
// Most numbers a contact keeps; the rest are left out. The phone calls only
// its first 8, and its database hands a page of contacts over the bus whole:
// one with thousands (a damaged export) made that page, and so every
// contact on it, unreadable.
inline constexpr size_t kSimVcardMaxNumbers = 50;
// Longest content line once unfolded; a longer one is left out, named
// when it is a name or a number.
inline constexpr size_t kSimVcardMaxLine = 16384;

SimVcardBook simVcardParse(std::string_view text);
