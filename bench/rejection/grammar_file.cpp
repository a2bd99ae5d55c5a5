/*
 * Reads a grammar from a text stream line by line and appends what it finds to the caller's
 * grammar; the first bad line ends the reading with its number in the error, and the items read
 * before it stay in the grammar.
 */
#include "bench/rejection/grammar_file.h"

#include <sstream>

bool parseGrammarFile(std::istream& in, GrammarFile& grammar, std::string& error)
{
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line);
        std::string kind, extra;
        words >> kind;
        const auto wrong = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (kind == "class" || kind == "names") {
            GrammarFile::Class c;
            // The second read has to fail: a word left over, as in "class A B", refuses the line.
            if (!(words >> c.name) || (words >> extra))
                return wrong("not \"class NAME\" or \"names NAME\"");
            c.names = kind == "names";
            grammar.classes.push_back(c);
        } else if (kind == "member") {
            std::string text;
            std::getline(words >> std::ws, text);
            if (grammar.classes.empty() || text.empty())
                return wrong("a member needs a class before it and a text");
            grammar.classes.back().members.push_back(text);
        } else if (kind == "next") {
            GrammarFile::Next t;
            int penalty = -1;
            // The penalty is read as an int because a stream reads a uint8_t as a single
            // character; checked before the cast, 256 is refused instead of wrapping to 0.
            if (!(words >> t.from >> t.to >> penalty) || penalty < 0 || penalty > 255 || (words >> extra))
                return wrong("not \"next FROM TO PENALTY\" (0-255)");
            t.penalty = static_cast<uint8_t>(penalty);
            grammar.transitions.push_back(t);
        } else if (!kind.empty() && kind[0] != '#') {
            return wrong("an unknown item");
        }
    }
    return true;
}
