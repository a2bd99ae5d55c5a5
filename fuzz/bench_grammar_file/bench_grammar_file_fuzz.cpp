// The bench's class-pair grammar reader over any bytes: it accepts or
// refuses with a reason, and what it accepts, written out again, reads
// back the same.
#include "bench/rejection/grammar_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string written(const GrammarFile& g)
{
    std::string out;
    for (const GrammarFile::Class& c : g.classes) {
        out += (c.names ? "names " : "class ") + c.name + "\n";
        for (const std::string& m : c.members)
            out += "member " + m + "\n";
    }
    for (const GrammarFile::Next& t : g.transitions)
        out += "next " + t.from + " " + t.to + " " + std::to_string(t.penalty) + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    GrammarFile grammar;
    std::string error;
    const bool read = parseGrammarFile(in, grammar, error);
    if (read == !error.empty())
        std::abort();
    if (!read)
        return 0;
    std::istringstream again(written(grammar));
    GrammarFile second;
    if (!parseGrammarFile(again, second, error) || written(second) != written(grammar))
        std::abort();
    return 0;
}
