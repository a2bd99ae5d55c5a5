// The desktop database matches, orders and cuts records a peer has put by a
// query a peer has sent: {"query": QUERY, "records": [RECORD...]}. Any shape
// is matched and cut without harm, and the value order the finds sort and
// page by is a strict weak order (a page walk skips or repeats nothing).
#include "sim/sim_db_match.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using SimDbMatch::json;

constexpr size_t kMostValues = 12;  // triples checked per input: at most 1728

int sign(int c)
{
    return (c > 0) - (c < 0);
}

void checkOrder(const std::vector<const json*>& values, WexDbCollationStrength collation)
{
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i) {
        if (SimDbMatch::compare(*values[i], *values[i], collation) != 0)
            std::abort();
        for (size_t j = 0; j < n; ++j) {
            const int ij = sign(SimDbMatch::compare(*values[i], *values[j], collation));
            if (ij != -sign(SimDbMatch::compare(*values[j], *values[i], collation)))
                std::abort();
            for (size_t k = 0; k < n; ++k) {
                const int jk = sign(SimDbMatch::compare(*values[j], *values[k], collation));
                const int ik = sign(SimDbMatch::compare(*values[i], *values[k], collation));
                // Less and equal both carry over: a < b <= c gives a < c, and
                // a == b == c gives a == c.
                if (ij <= 0 && jk <= 0 && ik > std::min(ij, jk))
                    std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const json input = json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (!input.is_object())
        return 0;
    WexDbQuery query;
    auto queryIt = input.find("query");
    if (queryIt != input.end()) {
        WexObject object;
        if (WexObject::parse(queryIt->dump(), object) == WexErrNone)
            (void)query.fromObject(object);
    }
    auto recordsIt = input.find("records");
    if (recordsIt == input.end() || !recordsIt->is_array())
        return 0;
    const json& records = *recordsIt;

    const std::vector<SimDbMatch::Clause> clauses = SimDbMatch::clauses(query.whereClauses());
    std::vector<const json*> ordered;
    for (const SimDbMatch::Clause& clause : clauses) {
        ordered.push_back(&clause.lowerVal);
        ordered.push_back(&clause.upperVal);
    }
    for (const json& record : records) {
        for (const SimDbMatch::Clause& clause : clauses)
            (void)SimDbMatch::matches(record, clause);
        SimDbMatch::values(record, query.order().str(), ordered);

        // A cut keeps only what was selected: cut again, it stays as it is.
        const json cut = SimDbMatch::project(record, query.selected());
        if (!query.selected().empty() && (!cut.is_object() || SimDbMatch::project(cut, query.selected()) != cut))
            std::abort();
    }
    if (ordered.size() > kMostValues)
        ordered.resize(kMostValues);
    WexDbCollationStrength collation = WexDbCollationNone;
    auto orderClause = query.whereClauses().find(query.order().str());
    if (orderClause != query.whereClauses().end())
        collation = orderClause->second.collation;
    checkOrder(ordered, collation);
    return 0;
}
