// The address book the demo loads from a vCard file: what phones and mail
// programs write is read whole; damaged and hostile cards leave the rest
// loaded and are named in the notes.
#include "sim/sim_vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A contact as "given|family" and its numbers as "value/type" after it.
std::vector<std::string> shown(const SimVcardBook& book)
{
    std::vector<std::string> out;
    for (const SimVcardContact& c : book.contacts) {
        // The bar stands even when one side is empty, so a one-word name shows as "Cher|" and a
        // company without a name as "| @Acme Plumbing".
        std::string line = c.givenName + "|" + c.familyName;
        if (!c.company.empty())
            line += " @" + c.company;
        // The type carries a five-character prefix before its label, and substr(5) drops it to
        // leave "mobile", "home", "work" or "other". A type shorter than that would make substr
        // throw.
        for (const SimVcardNumber& n : c.numbers)
            line += " " + n.value + "/" + n.type.substr(5);
        out.push_back(line);
    }
    return out;
}

// One address book text and what reading it must give. Contacts are compared whole in the form
// shown() makes, notes by fragment, so a row need quote only the part of a note it is about.
struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> contacts;
    std::vector<std::string> notes;  // a fragment of each note, in order
};

// Reads one text and checks contacts first, then notes. A failed ASSERT returns from this helper
// alone, so the loops that call it carry on with their next row, and the trace says which row
// failed.
void expectRead(const Case& c)
{
    SCOPED_TRACE(c.what);
    const SimVcardBook book = simVcardParse(c.text);
    EXPECT_EQ(shown(book), c.contacts);
    // Equal counts are needed before indexing, and they also catch a note no row expects: an empty
    // list means that nothing was reported.
    ASSERT_EQ(book.notes.size(), c.notes.size()) << ::testing::PrintToString(book.notes);
    for (size_t i = 0; i < c.notes.size(); ++i)
        EXPECT_NE(book.notes[i].find(c.notes[i]), std::string::npos) << book.notes[i];
}

// N gives the family name first, so "Lee;Ann" is shown as "Ann|Lee". CELL becomes mobile,
// HOME,VOICE becomes home, and the blanks and brackets in the numbers are kept. It is defined
// above the table because statics in one file are initialised in order and the table copies it.
const std::string kCard30 = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                            "TEL;TYPE=CELL:+1 206 555 0101\r\nTEL;TYPE=HOME,VOICE:(206) 555-0102\r\nEND:VCARD\r\n";

const Case kCases[] = {
    {"3.0 with two numbers", kCard30, {"Ann|Lee +1 206 555 0101/mobile (206) 555-0102/home"}, {}},
    {"4.0: quoted types, a tel URI with an extension, a group, a fax left out",
     "BEGIN:VCARD\nVERSION:4.0\nFN:Omar Haddad\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-206-555-0199;ext=12\n"
     "item1.TEL;TYPE=fax:206 555 0198\nitem2.TEL;PREF=1;TYPE=home;TYPE=cell:555 0100\nEND:VCARD\n",
     {"Omar|Haddad +1-206-555-0199 x12/work 555 0100/mobile"},
     {"line 5: \"Omar Haddad\": number \"206 555 0198\" is a fax number: left out"}},
    {"a tel URI's post-dial digits stay and its other parameters go",
     "BEGIN:VCARD\nVERSION:4.0\nFN:Omar Haddad\nTEL;VALUE=uri:tel:+1-206-555-0199;phone-context=example.com;postd=pp12\n"
     "END:VCARD\n",
     {"Omar|Haddad +1-206-555-0199pp12/other"},
     {}},
    {"2.1's bare type words; a number of another type",
     "BEGIN:VCARD\nVERSION:2.1\nN:Smith;John\nTEL;WORK;VOICE:555 2000\nTEL;PAGER:555 2001\nEND:VCARD\n",
     {"John|Smith 555 2000/work 555 2001/other"},
     {}},
    {"folded lines and escapes",
     "BEGIN:VCARD\r\nFN:Mary-Jo\r\n  O'Neil\r\nN:O'Neil\\, Jr.;Mary-\r\n\tJo;;;\r\nTEL:555\r\n 0101\r\nEND:VCARD\r\n",
     {"Mary-Jo|O'Neil, Jr. 5550101/other"},
     {}},
    {"FN alone: its last word is the family name",
     "BEGIN:VCARD\nFN:  Anna  Maria   Garcia \nTEL:1\nEND:VCARD\nBEGIN:VCARD\nFN:Cher\nTEL:2\nEND:VCARD\n",
     {"Anna Maria|Garcia 1/other", "Cher| 2/other"},
     {}},
    {"a missing END ends at the next card and at the end of the file",
     "BEGIN:VCARD\nFN:Ann Lee\nTEL:1\nBEGIN:VCARD\nFN:Bo Ek\nTEL:2\n",
     {"Ann|Lee 1/other", "Bo|Ek 2/other"},
     {"line 1: \"Ann Lee\": no END:VCARD", "line 4: \"Bo Ek\": no END:VCARD"}},
    {"numbers with letters stay as written; one without a digit is left out",
     "BEGIN:VCARD\nFN:Flower Shop\nTEL:1-800-FLOWERS\nTEL:abc\nTEL:\nEND:VCARD\n",
     {"Flower|Shop 1-800-FLOWERS/other"},
     {"number \"abc\" has no digit", "number \"\" has no digit"}},
    {"a card without a number, a name or a letter is left out",
     "BEGIN:VCARD\nFN:No Number\nEND:VCARD\nBEGIN:VCARD\nTEL:5\nEND:VCARD\n"
     "BEGIN:VCARD\nFN:\xF0\x9F\x98\x80 \xF0\x9F\x8E\x89\nTEL:6\nEND:VCARD\n",
     {},
     {"\"No Number\": no phone number to call: left out", "line 4: a card: no name (FN or N) or company (ORG): left out",
      "a name without a letter: left out"}},
    {"emoji beside letters, right-to-left scripts and duplicate names are loaded",
     "BEGIN:VCARD\nFN:Zoë \xF0\x9F\x98\x80 Ångström\nTEL:1\nEND:VCARD\n"
     "BEGIN:VCARD\nN:\xD7\x9B\xD7\x94\xD7\x9F;\xD7\x93\xD7\x95\xD7\x93\nTEL:2\nEND:VCARD\n"
     "BEGIN:VCARD\nN:Smith;John\nTEL:3\nEND:VCARD\nBEGIN:VCARD\nN:Smith;John\nTEL:4\nEND:VCARD\n",
     {"Zoë \xF0\x9F\x98\x80|Ångström 1/other", "\xD7\x93\xD7\x95\xD7\x93|\xD7\x9B\xD7\x94\xD7\x9F 2/other",
      "John|Smith 3/other", "John|Smith 4/other"},
     {}},
    {"a company without a name is the company's; a name beside it keeps its company; a name without a letter "
     "gives way to its company",
     "BEGIN:VCARD\nVERSION:2.1\nN:;;;;\nORG:Acme Plumbing;Repairs\nTEL;WORK:555 0194\nEND:VCARD\n"
     "BEGIN:VCARD\nFN:Ann Lee\nORG:Birch Bakery\nTEL:1\nEND:VCARD\n"
     "BEGIN:VCARD\nFN:\xF0\x9F\x98\x80\nORG:Kiosk\\, Ltd\nTEL:2\nEND:VCARD\n"
     "BEGIN:VCARD\nORG:1234\nTEL:3\nEND:VCARD\n",
     {"| @Acme Plumbing 555 0194/work", "Ann|Lee @Birch Bakery 1/other", "| @Kiosk, Ltd 2/other"},
     {"line 17: a card: no name (FN or N) or company (ORG): left out"}},
    {"a name that is not UTF-8", "BEGIN:VCARD\nFN:Bad \xFF name\nTEL:1\nEND:VCARD\n", {}, {"not UTF-8"}},
    {"lines outside a card, without a colon, and a stray END are ignored",
     "junk\nEND:VCARD\nBEGIN:VCARD\nnonsense\nFN:Ann Lee\nTEL:1\nEND:VCARD\nmore junk\n",
     {"Ann|Lee 1/other"},
     {}},
    {"a card with a second FN, N or ORG (another script, a nickname) is known by the first",
     "BEGIN:VCARD\nVERSION:4.0\nFN:Carl O'Brien\nFN:Carlie\nTEL:1\nEND:VCARD\n"
     "BEGIN:VCARD\nN:Lee;Ann\nN:Li;An\nORG:Birch Bakery\nORG:Elm Inn\nTEL:2\nEND:VCARD\n",
     {"Carl|O'Brien 1/other", "Ann|Lee @Birch Bakery 2/other"},
     {}},
    {"a photo, logo or key longer than a line, as one line or folded, is no loss to name",
     "BEGIN:VCARD\nFN:Ann Lee\nPHOTO;ENCODING=b;TYPE=JPEG:" + std::string(kSimVcardMaxLine, 'A') +
         "\nTEL:1\nitem1.LOGO:" + std::string(kSimVcardMaxLine / 2, 'B') + "\n " +
         std::string(kSimVcardMaxLine / 2, 'B') + "\nKEY:x\nEND:VCARD\n",
     {"Ann|Lee 1/other"},
     {}},
    {"control characters become blanks; a byte-order mark is skipped",
     "\xEF\xBB\xBF" "BEGIN:VCARD\nFN:Ann\x01Lee\nTEL:1\nEND:VCARD\n",
     {"Ann|Lee 1/other"},
     {}},
};

// vCard 2.1 as older phones export it: quoted-printable values, soft line
// breaks (which may split a character's bytes), and charsets other than
// UTF-8.
const Case kEncodedCases[] = {
    {"UTF-8 quoted-printable, N split by a soft line break",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=8E=8B;=E5=B0=\r\n"
     "=8F=E6=98=8E;;;\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=8E=8B=E5=B0=8F=E6=98=8E\r\n"
     "TEL;CELL:555 0101\r\nEND:VCARD\r\n",
     {"\xE5\xB0\x8F\xE6\x98\x8E|\xE7\x8E\x8B 555 0101/mobile"},
     {}},
    {"FN alone over three lines, lower-case hex, a continuation that starts with a blank",
     "BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=c3=b6rg=\n M=C3=\n=BCller\nTEL:1\n"
     "END:VCARD\n",
     {"J\xC3\xB6rg|M\xC3\xBCller 1/other"},
     {}},
    {"2.1's bare QUOTED-PRINTABLE word, also on a number",
     "BEGIN:VCARD\nN;QUOTED-PRINTABLE:Lee;Ann=20Marie\nTEL;CELL;QUOTED-PRINTABLE:555=200102\nEND:VCARD\n",
     {"Ann Marie|Lee 555 0102/mobile"},
     {}},
    {"ISO-8859-1 quoted-printable and windows-1252 bytes as they stand",
     "BEGIN:VCARD\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Ren=E9e Fran=E7ois\nTEL:1\nEND:VCARD\n"
     "BEGIN:VCARD\nN;CHARSET=WINDOWS-1252:M\xFCller;J\xFCrgen\nTEL:2\nEND:VCARD\n",
     {"Ren\xC3\xA9" "e|Fran\xC3\xA7ois 1/other", "J\xC3\xBCrgen|M\xC3\xBCller 2/other"},
     {}},
    {"Shift_JIS quoted-printable",
     "BEGIN:VCARD\nN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8E=52=93=63;=91=BE=98=59\nTEL:3\nEND:VCARD\n",
     {"\xE5\xA4\xAA\xE9\x83\x8E|\xE5\xB1\xB1\xE7\x94\xB0 3/other"},
     {}},
    {"an \"=\" that starts no byte is kept; a stray one at the end cannot swallow END",
     "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:A=ZZ Lee=\nEND:VCARD\nBEGIN:VCARD\nFN:Bo Ek\nTEL:2\nEND:VCARD\n",
     {"Bo|Ek 2/other"},
     {"line 1: \"A=ZZ Lee\": no phone number to call: left out"}},
    {"an unknown charset or bytes that are not text in theirs leave that value out, named",
     "BEGIN:VCARD\nFN;CHARSET=X-NO-SUCH-SET:Kor Kahless\nN:Kahless;Kor\nTEL:1\nEND:VCARD\n"
     "BEGIN:VCARD\nFN;CHARSET=SHIFT_JIS:\x81\nTEL:2\nEND:VCARD\n"
     "BEGIN:VCARD\nFN:Bo Ek\nTEL;CHARSET=../../etc/x:3\nTEL:4\nEND:VCARD\n",
     {"Kor|Kahless 1/other", "Bo|Ek 4/other"},
     {"line 2: FN is in the unknown charset \"x-no-such-set\": left out",
      "line 7: FN is not text in the charset \"shift_jis\": left out", "line 6: a card: no name (FN or N) or company (ORG): left out",
      "line 12: TEL is in an unknown charset: left out"}},
};

// A file saved as UTF-16 with its byte-order mark, in either byte order,
// reads as the same file in UTF-8 would.
std::string utf16(const std::string& ascii, bool little)
{
    // The byte-order mark comes first, FF FE for little-endian and FE FF for big-endian, written
    // as bytes and not converted like the text after it.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // Widens each character to two bytes by adding a zero, so "A" becomes 41 00 or 00 41; that is
    // right for ASCII input only. The braces matter: they build a string of two characters, while
    // parentheses would mean a count and a fill character.
    for (char c : ascii)
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

TEST(SimVcard, ReadsUtf16FilesAndNamesAFileWithoutACard)
{
    const std::string card = "BEGIN:VCARD\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:555 0101\r\nEND:VCARD\r\n";
    // The odd byte at the end is dropped without a note. The text that does not convert holds the
    // unit DC00 after its mark, the second half of a surrogate pair with no first half; its length
    // is given because it contains zero bytes. An empty file is no error and gets no note, while
    // text without a card gets one.
    const Case cases[] = {
        {"UTF-16, little-endian", utf16(card, true), {"Ann|Lee 555 0101/mobile"}, {}},
        {"UTF-16, big-endian, with an odd byte at the end", utf16(card, false) + "x", {"Ann|Lee 555 0101/mobile"}, {}},
        {"UTF-16 that does not convert", std::string("\xFF\xFE\x00\xDC\x41\x00", 6), {}, {"UTF-16 text that does not convert"}},
        {"text without a card", "nothing here\n", {}, {"no line BEGIN:VCARD"}},
        {"an empty file", "", {}, {}},
    };
    for (const Case& c : cases)
        expectRead(c);
}

TEST(SimVcard, DecodesQuotedPrintableAndOtherCharsets)
{
    // In the first row a soft break falls inside a character: "=E5=B0=" and "=8F" on the next line
    // must be joined before the charset is applied, giving the three bytes E5 B0 8F. Converting
    // line by line would see broken UTF-8.
    for (const Case& c : kEncodedCases)
        expectRead(c);
}

TEST(SimVcard, LoadsWhatIsSoundAndNamesWhatItLeavesOut)
{
    // Rows share nothing, as each parses its own text into a new book, so they can be added or
    // reordered freely.
    for (const Case& c : kCases)
        expectRead(c);
}

TEST(SimVcard, NamesAndNumbersBeyondTheirLengthAreLeftOut)
{
    // One character past the limit, the smallest length that must be refused. The number below is
    // built the same way.
    const std::string longName(kSimVcardMaxName + 1, 'a');
    const std::string longNumber(kSimVcardMaxNumber + 1, '5');
    // Over the line limit by itself, and used twice below as a line and its folded continuation.
    // Both parts must count as one lost number, and the TEL:4 after them must still be read.
    const std::string longLine(kSimVcardMaxLine + 10, 'x');
    // The name's limit counts characters, not bytes: 100 two-byte letters fit.
    std::string wide;
    // Comes to 200 bytes for 100 characters, so a limit counted in bytes would refuse it.
    for (size_t i = 0; i < kSimVcardMaxName; ++i)
        wide += "\xC3\xA9";
    const SimVcardBook book = simVcardParse("BEGIN:VCARD\nFN:" + longName + "\nTEL:1\nEND:VCARD\n" +
                                            "BEGIN:VCARD\nFN:Ann Lee\nTEL:" + longNumber + "\nTEL:2\nEND:VCARD\n" +
                                            "BEGIN:VCARD\nFN:" + wide + "\nTEL:3\nEND:VCARD\n" +
                                            "BEGIN:VCARD\nFN:Bo Ek\nTEL:" + longLine + "\n " + longLine +
                                            "\nTEL:4\nEND:VCARD\n");
    // The first card is missing as a whole, since its name was its only one; the others lose a
    // number at most.
    EXPECT_EQ(shown(book), (std::vector<std::string>{"Ann|Lee 2/other", wide + "| 3/other", "Bo|Ek 4/other"}));
    // In file order, the overlong line named by what it held.
    ASSERT_EQ(book.notes.size(), 4u) << ::testing::PrintToString(book.notes);
    // The 100 and 40 are written out here, unlike the line limit further down, so a change to
    // either limit and its note has to be made in this test too.
    EXPECT_NE(book.notes[0].find("a name longer than 100 characters"), std::string::npos) << book.notes[0];
    EXPECT_NE(book.notes[1].find("is longer than 40 characters"), std::string::npos) << book.notes[1];
    // Loaded, the wide name is still too long for the phone.
    EXPECT_NE(book.notes[2].find("the phone keeps the first 63 characters"), std::string::npos) << book.notes[2];
    // Compared whole, and it names TEL: the property must still be known although its value was
    // too long to keep.
    EXPECT_EQ(book.notes[3], "line 16: TEL is longer than " + std::to_string(kSimVcardMaxLine) + " bytes: left out");
    EXPECT_EQ(book.skippedCards, 1u);
    // The overlong number and the overlong line. TEL:1 of the refused card is not counted, as the
    // card itself is.
    EXPECT_EQ(book.skippedNumbers, 2u);
}

// The file keeps what the phone cannot: a name past its 63 characters (a
// blank and a tab stand between given and family name there) and numbers
// past the 8 it offers, or past the labels of their type, load whole but
// are named.
TEST(SimVcard, WhatThePhoneCutsIsNamed)
{
    const std::string given(40, 'a');
    const std::string family = std::string(21, 'b') + "cd";  // 40 + 2 + 21 = 63: "cd" is cut
    std::string tels;
    // The digit is the number's place in the card. An entry such as ":4" yields "TEL;TYPE=:4", a
    // number with an empty type, which counts as "other".
    for (const char* t : {"CELL:1", "HOME:2", "CELL:3", ":4", "CELL:5", ":6", "CELL:7", "WORK:8", "HOME:9"})
        tels += std::string("TEL;TYPE=") + t + "\n";
    // The second card's name has 40 + 2 + 21 = 63 characters and just fits. That it causes no note
    // is checked by the count of two below, both about the first card.
    const SimVcardBook book = simVcardParse("BEGIN:VCARD\nN:" + family + ";" + given + "\n" + tels + "END:VCARD\n" +
                                            "BEGIN:VCARD\nN:" + std::string(21, 'b') + ";" + given +
                                            "\nTEL:1\nEND:VCARD\n");
    ASSERT_EQ(book.contacts.size(), 2u);
    // All nine are kept in the book although the phone offers fewer.
    EXPECT_EQ(book.contacts[0].numbers.size(), 9u);
    ASSERT_EQ(book.notes.size(), 2u) << ::testing::PrintToString(book.notes);
    // The note shows the shortened name with one blank between its parts, ending before "cd".
    EXPECT_NE(book.notes[0].find("as \"" + given + " " + std::string(21, 'b') + "\" only"), std::string::npos)
        << book.notes[0];
    // The second untyped number (one "other" label), the fourth mobile one,
    // and the ninth number are never offered.
    EXPECT_NE(book.notes[1].find("it never calls \"6\", \"7\", \"9\""), std::string::npos) << book.notes[1];
    // What the phone cuts is reported but not skipped: both counts stay 0 because the book lost
    // nothing.
    EXPECT_EQ(book.skippedCards, 0u);
    EXPECT_EQ(book.skippedNumbers, 0u);
}

// A card with thousands of numbers (a damaged export) keeps its first 50:
// the database serves a page of contacts whole, and such a card made the
// page, and with it every contact on it, unreadable.
TEST(SimVcard, NumbersPastTheFiftiethAreLeftOut)
{
    std::string tels;
    // Starting at 10000 keeps every number five digits long, so no number's text is contained in
    // another's and the searches in the notes below are exact. They run from 10000 to 12999.
    for (int i = 0; i < 3000; ++i)
        tels += "TEL;TYPE=HOME:555 " + std::to_string(10000 + i) + "\n";
    const SimVcardBook book =
        simVcardParse("BEGIN:VCARD\nFN:Ann Lee\n" + tels + "END:VCARD\nBEGIN:VCARD\nFN:Bo Ek\nTEL:2\nEND:VCARD\n");
    ASSERT_EQ(book.contacts.size(), 2u);
    // Also guards the use of back() below, which needs a number to be there.
    ASSERT_EQ(book.contacts[0].numbers.size(), kSimVcardMaxNumbers);
    // The first 50 are 10000 to 10049, so the last kept shows that the cut takes the end of the
    // card and not its start.
    EXPECT_EQ(book.contacts[0].numbers.back().value, "555 10049");
    // 3000 - 50 = 2950. They count as skipped, yet share one note, so a damaged card cannot flood
    // the list of notes.
    EXPECT_EQ(book.skippedNumbers, 2950u);
    ASSERT_EQ(book.notes.size(), 2u) << ::testing::PrintToString(book.notes);
    EXPECT_EQ(book.notes[0], "line 1: \"Ann Lee\": 2950 numbers past its first 50: left out");
    // The phone's own limits are named for the numbers kept only.
    EXPECT_NE(book.notes[1].find("it never calls \"555 10003\""), std::string::npos) << book.notes[1];
    EXPECT_NE(book.notes[1].find("\"555 10049\""), std::string::npos) << book.notes[1];
    // Expects npos, that is, no mention: 10050 is the first number left out of the book, so it
    // belongs to the other note.
    EXPECT_EQ(book.notes[1].find("\"555 10050\""), std::string::npos) << book.notes[1];
}

TEST(SimVcard, TenThousandContactsLoadInFileOrder)
{
    std::string text;
    // Every card is five lines long, BEGIN, VERSION, N, TEL and END, a figure the check of the
    // last contact's line relies on.
    for (int i = 0; i < 10000; ++i)
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family" + std::to_string(i) + ";Given;;;\r\nTEL;TYPE=cell:555" +
                std::to_string(i) + "\r\nEND:VCARD\r\n";
    const SimVcardBook book = simVcardParse(text);
    ASSERT_EQ(book.contacts.size(), 10000u);
    // No limit on the number of cards is reached, and family name alone differs between them, so
    // repeated given names raise no note.
    EXPECT_TRUE(book.notes.empty());
    EXPECT_EQ(book.contacts[9999].familyName, "Family9999");
    EXPECT_EQ(book.contacts[9999].numbers[0].value, "5559999");
    EXPECT_EQ(book.contacts[9999].line, 9999u * 5 + 1);
}

} // namespace
