#include "sim/sim_vcard.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

struct Line {
    std::string text;
    size_t number = 0;  // of its first physical line, from 1
    // Longer than kSimVcardMaxLine: the text is dropped, the name kept
    // (lower case, group dropped) for the note, if it is one that is read.
    bool tooLong = false;
    std::string name;
};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The number of a tel URI's body ("+1-206-555-0199;ext=12"): its
// extension (" x12") and post-dial digits ("pp12") stay with it, as the
// dialler takes them; the other parameters are no part of what is dialled.
std::string telUriNumber(const std::string& body)
{
    size_t end = body.find(';');
    std::string number = body.substr(0, end);
    while (end != std::string::npos) {
        const size_t next = body.find(';', end + 1);
        const std::string parameter = body.substr(end + 1, next == std::string::npos ? next : next - end - 1);
        const std::string name = lower(parameter.substr(0, parameter.find('=')));
        const size_t equals = parameter.find('=');
        const std::string value = equals == std::string::npos ? std::string() : parameter.substr(equals + 1);
        if (name == "ext" && !value.empty())
            number += " x" + value;
        else if (name == "postd")
            number += value;
        end = next;
    }
    return number;
}

std::string trim(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// Splits on `separator` outside backslash escapes; the parts keep their
// escapes.
std::vector<std::string> splitUnescaped(std::string_view text, char separator)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// A text value's escapes: backslash-n is a line break (a blank in a name),
// a backslash before any other character keeps that character; control
// characters become blanks.
std::string unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            if (c == 'n' || c == 'N')
                c = ' ';
        }
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    return out;
}

// Blanks collapsed and trimmed.
std::string tidy(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The property name a content line begins with: lower case, its group
// dropped; empty when no name ends within the line's first bytes.
std::string propertyName(std::string_view line)
{
    const size_t end = line.substr(0, 256).find_first_of(";:");
    if (end == std::string_view::npos)
        return {};
    std::string name = lower(trim(line.substr(0, end)));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(0, dot + 1);
    return name;
}

// Whether a content line's parameters say its value is quoted-printable
// ("ENCODING=QUOTED-PRINTABLE", or 2.1's bare word).
bool quotedPrintable(std::string_view line)
{
    bool quoted = false;
    size_t colon = 0;
    while (colon < line.size() && (quoted || line[colon] != ':')) {
        if (line[colon] == '"')
            quoted = !quoted;
        ++colon;
    }
    return lower(line.substr(0, colon)).find("quoted-printable") != std::string::npos;
}

// A quoted-printable value whose line ends in "=" goes on, as it stands,
// on the next physical line: the "=" is dropped and the lines joined. A
// card's own BEGIN or END line is never taken in, so a stray "=" at the end
// of a damaged value cannot swallow the rest of the card.
bool softBreak(const std::string& line, std::string_view next)
{
    if (line.empty() || line.back() != '=' || !quotedPrintable(line))
        return false;
    const std::string word = lower(trim(next));
    return word != "end:vcard" && word != "begin:vcard";
}

// The logical lines: CRLF, LF or CR ends a line; a line beginning with a
// blank or tab continues the one before without that character, and a
// quoted-printable soft line break joins the next line whole. An overlong
// one is marked, not kept.
std::vector<Line> unfold(std::string_view text)
{
    std::vector<Line> lines;
    bool tooLong = false;
    size_t number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view physical = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
        ++number;
        const bool soft = !lines.empty() && !tooLong && softBreak(lines.back().text, physical);
        const bool continuation = soft || (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t'));
        if (continuation && !lines.empty()) {
            if (tooLong)
                continue;
            if (soft)
                lines.back().text.pop_back();  // the "=" of the soft break
            else
                physical.remove_prefix(1);
            if (lines.back().text.size() + physical.size() > kSimVcardMaxLine) {
                lines.back().name = propertyName(lines.back().text);
                lines.back().text.clear();
                lines.back().tooLong = true;
                tooLong = true;
                continue;
            }
            lines.back().text += physical;
            continue;
        }
        tooLong = physical.size() > kSimVcardMaxLine;
        if (tooLong) {
            lines.push_back({std::string(), number, true, propertyName(physical)});
            continue;
        }
        lines.push_back({std::string(physical), number, false, {}});
    }
    return lines;
}

struct Property {
    std::string name;                 // lower case, group dropped
    std::vector<std::string> params;  // lower case, as "key=value" or a bare word
    std::string value;                // raw, escapes kept
};

bool parseProperty(const std::string& line, Property& out)
{
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos)
        return false;
    std::vector<std::string> head;
    size_t start = 0;
    quoted = false;
    for (size_t i = 0; i <= colon; ++i) {
        if (i < colon && line[i] == '"') {
            quoted = !quoted;
        } else if (i == colon || (line[i] == ';' && !quoted)) {
            std::string part = line.substr(start, i - start);
            part.erase(std::remove(part.begin(), part.end(), '"'), part.end());
            head.push_back(std::move(part));
            start = i + 1;
        }
    }
    std::string name = lower(trim(head[0]));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(0, dot + 1);
    out.name = name;
    out.params.clear();
    for (size_t i = 1; i < head.size(); ++i)
        out.params.push_back(lower(trim(head[i])));
    out.value = line.substr(colon + 1);
    return true;
}

// The type words of a property: "TYPE=a,b", repeated TYPE parameters and
// 2.1's bare words.
std::vector<std::string> types(const Property& property)
{
    std::vector<std::string> out;
    for (const std::string& param : property.params) {
        std::string_view words = param;
        const size_t equals = param.find('=');
        if (equals != std::string::npos) {
            if (param.compare(0, equals, "type") != 0)
                continue;
            words = std::string_view(param).substr(equals + 1);
        }
        size_t start = 0;
        while (start <= words.size()) {
            size_t comma = words.find(',', start);
            if (comma == std::string_view::npos)
                comma = words.size();
            std::string word = trim(words.substr(start, comma - start));
            if (!word.empty())
                out.push_back(word);
            start = comma + 1;
        }
    }
    return out;
}

size_t characters(const std::string& text)
{
    return static_cast<size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

bool hasLetter(const std::string& text)
{
    for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        if (g_unichar_isalpha(g_utf8_get_char(p)))
            return true;
    return false;
}

bool validUtf8(const std::string& text)
{
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// A quoted fragment of outside text for a note: valid UTF-8, short.
std::string shown(const std::string& text)
{
    std::string out;
    const char* end = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
    const std::string valid(text.data(), static_cast<size_t>(end - text.data()));
    glong count = 0;
    for (const char* p = valid.c_str(); *p != '\0' && count < 40; p = g_utf8_next_char(p), ++count)
        out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    if (out.size() < text.size())
        out += "...";
    return "\"" + out + "\"";
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=XX" is the byte XX; an "=" that starts no such pair is kept as written
// (exporters do write bare "="), and one left at the very end was a soft
// break with nothing after it.
std::string decodeQuotedPrintable(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 1 == text.size())
            break;
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The value of a parameter "key=value", or empty.
std::string parameter(const std::vector<std::string>& params, std::string_view key)
{
    for (const std::string& param : params) {
        const size_t equals = param.find('=');
        if (equals != std::string::npos && std::string_view(param).substr(0, equals) == key)
            return trim(std::string_view(param).substr(equals + 1));
    }
    return {};
}

// A charset name as the converter may be asked for it: letters, digits and
// the punctuation of registered names, and not absurdly long.
bool plausibleCharset(const std::string& name)
{
    return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// The value as UTF-8 text: quoted-printable undone, then the CHARSET's
// bytes converted. False, with the reason, when the charset is unknown or
// the bytes are not text in it.
bool decodeValue(Property& property, std::string& why)
{
    const bool qp = std::find(property.params.begin(), property.params.end(), "quoted-printable") !=
                        property.params.end() ||
                    parameter(property.params, "encoding") == "quoted-printable";
    if (qp)
        property.value = decodeQuotedPrintable(property.value);
    const std::string charset = parameter(property.params, "charset");
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return true;
    if (!plausibleCharset(charset)) {
        why = "is in an unknown charset";
        return false;
    }
    const GIConv converter = g_iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<GIConv>(-1)) {
        why = "is in the unknown charset \"" + charset + "\"";
        return false;
    }
    gsize written = 0;
    GError* error = nullptr;
    gchar* converted = g_convert_with_iconv(property.value.data(), static_cast<gssize>(property.value.size()),
                                            converter, nullptr, &written, &error);
    g_iconv_close(converter);
    if (converted == nullptr) {
        why = "is not text in the charset \"" + charset + "\"";
        g_clear_error(&error);
        return false;
    }
    property.value.assign(converted, written);
    g_free(converted);
    return true;
}

// One card as read, before it is judged.
struct Card {
    size_t line = 0;
    std::string formatted;  // FN
    std::string company;    // ORG's first part
    std::string family;     // N
    std::string given;
    bool hasN = false;
    struct Tel {
        std::string value;
        std::vector<std::string> types;
        size_t line = 0;
    };
    std::vector<Tel> tels;
    bool open = false;
};

std::string numberType(const std::vector<std::string>& words)
{
    std::string type = "type_other";
    for (const std::string& word : words) {
        if (word == "cell" || word == "mobile" || word == "iphone")
            return "type_mobile";
        if (word == "home" && type == "type_other")
            type = "type_home";
        if (word == "work" && type == "type_other")
            type = "type_work";
    }
    return type;
}

// The name the phone's phonebook makes of a contact: the given name, then a
// blank and a tab before the family name; a company alone after a tab.
std::u16string phoneName(const SimVcardContact& contact)
{
    const std::string name = contact.givenName.empty() && contact.familyName.empty()
                                 ? "\t" + contact.company
                                 : contact.givenName + (contact.familyName.empty() ? "" : " \t" + contact.familyName);
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(name.c_str(), static_cast<glong>(name.size()), nullptr, &units, nullptr);
    std::u16string out = utf16 != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(utf16), units) : u"";
    g_free(utf16);
    return out;
}

// What the phone does not keep of a loaded contact, said in the notes: the
// file keeps it all, but the phone cuts a long name (it then answers only
// to the cut one) and offers a few numbers of each type.
void notePhoneLimits(const SimVcardContact& contact, const std::string& where, const std::string& label,
                     SimVcardBook& book)
{
    std::u16string name = phoneName(contact);
    if (name.size() > kSimPhoneMaxName) {
        name.resize(kSimPhoneMaxName);
        if (!name.empty() && name.back() >= 0xD800 && name.back() < 0xDC00)
            name.pop_back();  // half a character
        gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(name.data()), static_cast<glong>(name.size()),
                                      nullptr, nullptr, nullptr);
        const std::string cut = utf8 != nullptr ? tidy(utf8) : std::string();
        g_free(utf8);
        book.notes.push_back(where + label + ": the phone keeps the first " + std::to_string(kSimPhoneMaxName) +
                             " characters of a name and knows this one as \"" + cut + "\" only");
    }
    struct Limit {
        const char* type;
        size_t most;
    };
    static const Limit kLimits[] = {{"type_mobile", 3}, {"type_home", 3}, {"type_work", 3}, {"type_other", 1}};
    size_t taken[std::size(kLimits)] = {};
    std::string unused;
    for (size_t i = 0; i < contact.numbers.size(); ++i) {
        size_t t = 0;
        while (t + 1 < std::size(kLimits) && contact.numbers[i].type != kLimits[t].type)
            ++t;
        if (i < kSimPhoneMaxNumbers && taken[t] < kLimits[t].most) {
            ++taken[t];
            continue;
        }
        unused += (unused.empty() ? "" : ", ") + shown(contact.numbers[i].value);
    }
    if (!unused.empty())
        book.notes.push_back(where + label + ": the phone offers the first " + std::to_string(kSimPhoneMaxNumbers) +
                             " numbers of a contact, at most 3 mobile, 3 home, 3 work and 1 other: it never calls " +
                             unused);
}

void finish(Card& card, bool ended, SimVcardBook& book)
{
    card.open = false;
    const std::string where = "line " + std::to_string(card.line) + ": ";
    std::string given = card.given;
    std::string family = card.family;
    if (!card.hasN || (given.empty() && family.empty())) {
        // FN alone: its last word is the family name.
        const std::string full = card.formatted;
        const size_t blank = full.rfind(' ');
        given = blank == std::string::npos ? full : full.substr(0, blank);
        family = blank == std::string::npos ? std::string() : full.substr(blank + 1);
    }
    std::string name = tidy(given + " " + family);
    const std::string company = validUtf8(card.company) && characters(card.company) <= kSimVcardMaxName &&
                                        hasLetter(card.company)
                                    ? card.company
                                    : std::string();
    if (!company.empty() && validUtf8(name) && !hasLetter(name)) {
        // No name to say but a company's: the contact is the company.
        given.clear();
        family.clear();
        name.clear();
    }
    const std::string label = !name.empty() ? shown(name) : !company.empty() ? shown(company) : "a card";
    auto skip = [&](const std::string& why) {
        book.notes.push_back(where + label + ": " + why + ": left out");
        ++book.skippedCards;
    };
    if (!validUtf8(given) || !validUtf8(family))
        return skip("the name is not UTF-8");
    if (name.empty() && company.empty())
        return skip("no name (FN or N) or company (ORG)");
    if (characters(name) > kSimVcardMaxName)
        return skip("a name longer than " + std::to_string(kSimVcardMaxName) + " characters");
    if (!name.empty() && !hasLetter(name))
        return skip("a name without a letter");

    SimVcardContact contact;
    contact.givenName = given;
    contact.familyName = family;
    contact.company = company;
    contact.line = card.line;
    for (const Card::Tel& tel : card.tels) {
        const std::string at = "line " + std::to_string(tel.line) + ": " + label + ": ";
        auto drop = [&](const std::string& why) {
            book.notes.push_back(at + "number " + shown(tel.value) + " " + why + ": left out");
            ++book.skippedNumbers;
        };
        if (std::find(tel.types.begin(), tel.types.end(), "fax") != tel.types.end()) {
            drop("is a fax number");
            continue;
        }
        if (!validUtf8(tel.value)) {
            drop("is not UTF-8");
            continue;
        }
        if (std::none_of(tel.value.begin(), tel.value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            drop("has no digit");
            continue;
        }
        if (characters(tel.value) > kSimVcardMaxNumber) {
            drop("is longer than " + std::to_string(kSimVcardMaxNumber) + " characters");
            continue;
        }
        contact.numbers.push_back({tel.value, numberType(tel.types)});
    }
    if (contact.numbers.size() > kSimVcardMaxNumbers) {
        const size_t extra = contact.numbers.size() - kSimVcardMaxNumbers;
        contact.numbers.resize(kSimVcardMaxNumbers);
        book.notes.push_back(where + label + ": " + std::to_string(extra) + (extra == 1 ? " number" : " numbers") +
                             " past its first " + std::to_string(kSimVcardMaxNumbers) + ": left out");
        book.skippedNumbers += extra;
    }
    if (contact.numbers.empty())
        return skip("no phone number to call");
    if (!ended)
        book.notes.push_back(where + label + ": no END:VCARD; loaded as far as it went");
    notePhoneLimits(contact, where, label, book);
    book.contacts.push_back(std::move(contact));
}

} // namespace

SimVcardBook simVcardParse(std::string_view text)
{
    SimVcardBook book;
    // Some desktop programs save their vCards as UTF-16 with a byte-order
    // mark; read as bytes, such a file holds no card at all.
    if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
        const char* from = text[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        // An odd last byte is half a character, cut off.
        const size_t length = (text.size() - 2) & ~size_t{1};
        gsize written = 0;
        gchar* utf8 = g_convert(text.data() + 2, static_cast<gssize>(length), "UTF-8", from, nullptr, &written, nullptr);
        if (utf8 == nullptr) {
            book.notes.push_back("the file is UTF-16 text that does not convert to UTF-8: nothing loaded");
            return book;
        }
        const std::string converted(utf8, written);
        g_free(utf8);
        return simVcardParse(converted);
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);  // a byte-order mark
    bool begun = false;
    Card card;
    for (const Line& line : unfold(text)) {
        // Only what is read is missed: a photo or a key of that size is
        // common and no loss to the address book.
        if (line.tooLong) {
            if (card.open && (line.name == "fn" || line.name == "n" || line.name == "org" || line.name == "tel")) {
                book.notes.push_back("line " + std::to_string(line.number) + ": " + upper(line.name) + " is longer than " +
                                     std::to_string(kSimVcardMaxLine) + " bytes: left out");
                if (line.name == "tel")
                    ++book.skippedNumbers;
            }
            continue;
        }
        Property property;
        if (line.text.empty() || !parseProperty(line.text, property))
            continue;
        const std::string value = lower(trim(property.value));
        if (property.name == "begin" && value == "vcard") {
            if (card.open)
                finish(card, false, book);
            card = Card();
            card.open = true;
            card.line = line.number;
            begun = true;
            continue;
        }
        if (!card.open)
            continue;  // outside a card
        if (property.name == "end" && value == "vcard") {
            finish(card, true, book);
            continue;
        }
        if (property.name != "fn" && property.name != "n" && property.name != "org" && property.name != "tel")
            continue;
        std::string why;
        if (!decodeValue(property, why)) {
            book.notes.push_back("line " + std::to_string(line.number) + ": " + upper(property.name) + " " + why +
                                 ": left out");
            continue;
        }
        // A second FN, N or ORG is another form of the first (another
        // script, a nickname): the first is the name the user knows.
        if (property.name == "fn") {
            if (card.formatted.empty())
                card.formatted = tidy(unescape(property.value));
        } else if (property.name == "org") {
            // The company, then its units: only the company is said.
            if (card.company.empty())
                card.company = tidy(unescape(splitUnescaped(property.value, ';')[0]));
        } else if (property.name == "n" && !card.hasN) {
            const std::vector<std::string> parts = splitUnescaped(property.value, ';');
            // Several values of a part are apart by commas: said one after another.
            auto part = [&](size_t i) {
                if (i >= parts.size())
                    return std::string();
                std::string joined;
                for (const std::string& word : splitUnescaped(parts[i], ','))
                    joined += unescape(word) + " ";
                return tidy(joined);
            };
            card.family = part(0);
            card.given = part(1);
            card.hasN = true;
        } else if (property.name == "tel") {
            std::string number = trim(unescape(property.value));
            if (lower(number.substr(0, 4)) == "tel:")
                number = telUriNumber(number.substr(4));
            card.tels.push_back({trim(number), types(property), line.number});
        }
    }
    if (card.open)
        finish(card, false, book);
    if (!begun && !text.empty())
        book.notes.push_back("no line BEGIN:VCARD: the file holds no vCard");
    return book;
}
