/*
 * Turns the four text files of a description into checked entries. readDescription loads each file
 * whole and hands it to its parser; the parsers share records to split lines into fields, and
 * number, numbers and latin1 to convert them. A field that cannot be converted raises a
 * DescriptionError, so parsing stops at the first bad line and no partial Description is returned.
 * The checks here stay within one file: whether the string ids a gate names have texts is settled
 * later, in configFileBytes.
 */
#include "tools/voice_data/description.h"

#include <fstream>
#include <set>
#include <sstream>

namespace {

// "\r" is in the set because the files are read in binary mode, so a line ending in CR LF still
// carries it after getline. A string of nothing but blanks gives an empty one.
std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The fields of each line that is neither blank nor a comment, with its
// line number.
std::vector<std::pair<int, std::vector<std::string>>> records(const std::string& content)
{
    std::vector<std::pair<int, std::vector<std::string>>> out;
    std::istringstream in(content);
    std::string line;
    // Skipped lines are counted too, so the number in a message is the line's place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string body = trim(line);
        if (body.empty() || body[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            // The separator needs both its spaces, so a "|" without them stays in its field. The
            // line was trimmed before, so its last field can't be empty: "5 | role | " becomes "5
            // | role |" and splits into "5" and "role |", two fields, which the parsers refuse by
            // their count.
            const size_t bar = body.find(" | ", start);
            fields.push_back(trim(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 3;
        }
        out.emplace_back(number, fields);
    }
    return out;
}

[[noreturn]] void fail(const std::string& name, int line, const std::string& why)
{
    throw DescriptionError(name + ":" + std::to_string(line) + ": " + why);
}

int32_t number(const std::string& name, int line, const std::string& field)
{
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(field, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // std::stol stops at the first character that doesn't belong to a number, so used has to reach
    // the end of the field: "12x" gives 2 of 3 and is refused. An empty field, or a value too
    // large for long, throws and arrives here with used at 0. The range test matters where long is
    // wider than 32 bits.
    if (used == 0 || used != field.size() || value < INT32_MIN || value > INT32_MAX)
        fail(name, line, "not a number: \"" + field + "\"");
    return static_cast<int32_t>(value);
}

// An empty field gives an empty list, not an error, so callers that need a certain count check the
// size themselves.
std::vector<int32_t> numbers(const std::string& name, int line, const std::string& field)
{
    std::vector<int32_t> out;
    std::istringstream in(field);
    std::string word;
    while (in >> word)
        out.push_back(number(name, line, word));
    return out;
}

// UTF-8 to Latin-1 bytes, "\n" to a line break; a character above U+00FF
// or a malformed sequence is refused.
std::string latin1(const std::string& name, int line, const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The only escape: a backslash before another character is kept as it stands.
        if (c == '\\' && i + 1 < utf8.size() && utf8[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // The lead byte's low two bits become the top two of the result: C3 A9 gives 0xC0 |
            // 0x29 = 0xE9. Leads other than C2 and C3 would go above U+00FF or be malformed.
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            ++i;
        } else {
            fail(name, line, "not a Latin-1 text");
        }
    }
    return out;
}

} // namespace

std::vector<TextEntry> parseTexts(const std::string& name, const std::string& content)
{
    std::vector<TextEntry> out;
    std::set<int32_t> seen;
    for (const auto& [line, fields] : records(content)) {
        if (fields.size() != 3)
            fail(name, line, "want \"id | role | text\"");
        TextEntry entry;
        entry.id = number(name, line, fields[0]);
        entry.role = fields[1];
        entry.text = latin1(name, line, fields[2]);
        // Later steps key texts and clips by id, where a second entry would silently replace the
        // first.
        if (!seen.insert(entry.id).second)
            fail(name, line, "id " + fields[0] + " given twice");
        if (entry.text.find('\0') != std::string::npos)
            fail(name, line, "a text holds no zero character");
        out.push_back(entry);
    }
    return out;
}

std::vector<GateEntry> parseGates(const std::string& name, const std::string& content)
{
    std::vector<GateEntry> out;
    for (const auto& [line, fields] : records(content)) {
        if (fields.size() != 6)
            fail(name, line, "want \"command | display | phrases | shared | feature | members\"");
        GateEntry gate;
        gate.commandId = number(name, line, fields[0]);
        gate.display = number(name, line, fields[1]);
        gate.phrases = numbers(name, line, fields[2]);
        gate.shared = number(name, line, fields[3]);
        gate.feature = number(name, line, fields[4]);
        // A line's last field can't be left empty, so "-" marks a gate without members.
        gate.members = fields[5] == "-" ? std::vector<int32_t>{} : numbers(name, line, fields[5]);
        if (gate.phrases.empty())
            fail(name, line, "a gate needs a phrase");
        out.push_back(gate);
    }
    return out;
}

std::vector<ImageEntry> parseImages(const std::string& name, const std::string& content)
{
    std::vector<ImageEntry> out;
    for (const auto& [line, fields] : records(content)) {
        if (fields.size() != 4)
            fail(name, line, "want \"id | role | width height | drawing\"");
        ImageEntry image;
        image.id = number(name, line, fields[0]);
        image.role = fields[1];
        const std::vector<int32_t> size = numbers(name, line, fields[2]);
        // The upper bound lets imageFileBytes narrow both sides to uint16_t without loss.
        if (size.size() != 2 || size[0] < 1 || size[1] < 1 || size[0] > 0xFFFF || size[1] > 0xFFFF)
            fail(name, line, "want a width and a height");
        image.width = size[0];
        image.height = size[1];
        image.drawing = fields[3];
        out.push_back(image);
    }
    return out;
}

Description readDescription(const std::string& directory)
{
    // An unreadable file is reported with its path, a bad line with the bare file name passed to
    // the parser.
    auto content = [&](const char* file) {
        const std::string path = directory + "/" + file;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw DescriptionError(path + ": cannot be read");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Description d;
    d.strings = parseTexts("strings.txt", content("strings.txt"));
    d.prompts = parseTexts("prompts.txt", content("prompts.txt"));
    d.gates = parseGates("gates.txt", content("gates.txt"));
    d.images = parseImages("images.txt", content("images.txt"));
    return d;
}
