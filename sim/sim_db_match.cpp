/*
 * Decides whether a JSON record meets a query's clauses, how two values are ordered, and which
 * parts of a record are returned. clauses() converts the query's bounds to JSON up front;
 * matches() then collects the values at a clause's path and tests each against both bounds.
 * Equality and ordering both rest on compare(), so they agree on which values tie. project() works
 * apart from these: it builds a tree from the selected paths and cuts the record along it.
 */
#include "sim/sim_db_match.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace SimDbMatch {

namespace {

// Arrays are stepped through without using up a path segment: "phoneNumbers.value" on a person
// with two numbers yields two values, and an empty array yields none. The pointers refer into the
// record, which must outlive them.
void walk(const json& value, std::string_view path, std::vector<const json*>& out)
{
    if (value.is_array()) {
        for (const json& element : value)
            walk(element, path, out);
        return;
    }
    if (path.empty()) {
        out.push_back(&value);
        return;
    }
    if (!value.is_object())
        return;
    size_t dot = path.find('.');
    std::string head(path.substr(0, dot));
    auto it = value.find(head);
    if (it == value.end())
        return;
    walk(*it, dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1), out);
}

// The order between types: null, boolean, number, string, array, then the rest. The three number
// types share a rank so that 1 and 1.0 are compared by value.
int rank(const json& v)
{
    switch (v.type()) {
    case json::value_t::null: return 0;
    case json::value_t::boolean: return 1;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return 2;
    case json::value_t::string: return 3;
    case json::value_t::array: return 4;
    default: return 5;
    }
}

template <class T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An integer against a float, exactly: converted to double, integers past
// 2^53 would equal floats they differ from, and the order would stop being
// transitive (a sorted page walk could then skip or repeat records).
template <class Int>
int compareToFloat(Int i, double d)
{
    // For int64_t the maximum, 2^63 - 1, rounds to 2^63 as a double and adding 1 leaves it there;
    // for uint64_t the limit is 2^64. Floats outside the range must be settled before the cast
    // below, which is undefined for them.
    constexpr double kPast = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;  // a power of two
    if (std::isnan(d))
        return -1;  // no JSON text makes one; any fixed answer keeps the order whole
    if (d >= kPast)
        return -1;
    if (d < static_cast<double>(std::numeric_limits<Int>::min()))
        return 1;
    const double whole = std::trunc(d);
    const Int t = static_cast<Int>(whole);
    if (i != t)
        return order(i, t);
    // The whole parts are equal, so the fraction decides: 3 against 3.5 compares 0 with 0.5 and
    // gives -1, while -3 against -3.5 compares 0 with -0.5 and gives 1.
    return order(0.0, d - whole);
}

int compareNumbers(const json& a, const json& b)
{
    if (a.is_number_float() != b.is_number_float()) {
        const bool aFloat = a.is_number_float();
        const json& i = aFloat ? b : a;
        const double d = (aFloat ? a : b).get<double>();
        const int c = i.is_number_unsigned() ? compareToFloat(i.get<uint64_t>(), d) : compareToFloat(i.get<int64_t>(), d);
        // The helper takes the integer first, so the sign is turned when the float was the left
        // operand.
        return aFloat ? -c : c;
    }
    // is_number_integer() is true for unsigned values too, hence the further tests inside.
    if (a.is_number_integer() && b.is_number_integer()) {
        if (a.is_number_unsigned() || b.is_number_unsigned()) {
            if (a.is_number_unsigned() && b.is_number_unsigned())
                return order(a.get<uint64_t>(), b.get<uint64_t>());
            // An unsigned value above INT64_MAX exceeds every signed one; any other fits int64_t.
            // Converting the signed side instead would turn -1 into the largest unsigned number.
            if (a.is_number_unsigned())
                return a.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? 1 : order(a.get<int64_t>(), b.get<int64_t>());
            return b.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? -1 : order(a.get<int64_t>(), b.get<int64_t>());
        }
        return order(a.get<int64_t>(), b.get<int64_t>());
    }
    return order(a.get<double>(), b.get<double>());
}

bool equal(const json& a, const json& b, WexDbCollationStrength collation)
{
    return rank(a) == rank(b) && compare(a, b, collation) == 0;
}

bool anyEqual(const json& value, const json& wanted, WexDbCollationStrength collation)
{
    // An array of wanted values means any one of them: 2 meets [1, 2], and nothing meets an empty
    // array.
    if (!wanted.is_array())
        return equal(value, wanted, collation);
    for (const json& w : wanted)
        if (equal(value, w, collation))
            return true;
    return false;
}

bool hasPrefix(const json& value, const json& prefix, WexDbCollationStrength collation)
{
    if (prefix.is_array()) {
        for (const json& p : prefix)
            if (hasPrefix(value, p, collation))
                return true;
        return false;
    }
    if (!value.is_string() || !prefix.is_string())
        return false;
    std::string v = collationKey(value.get<std::string>(), collation);
    std::string p = collationKey(prefix.get<std::string>(), collation);
    // Comparing keys makes the prefix follow the clause's collation. compare() clips at the end of
    // the value, so one shorter than the prefix is simply unequal.
    return v.compare(0, p.size(), p) == 0;
}

// One value against one operator; values of different types never satisfy
// an ordering.
bool satisfies(const json& value, WexDbQuery::CompOp op, const json& wanted, WexDbCollationStrength collation)
{
    switch (op) {
    case WexDbQuery::OpNone: return true;
    case WexDbQuery::OpEq: return anyEqual(value, wanted, collation);
    case WexDbQuery::OpNotEq: return !equal(value, wanted, collation);
    case WexDbQuery::OpPrefix: return hasPrefix(value, wanted, collation);
    default: break;
    }
    // Without this test compare() would fall back on the type order, and the string "7" would
    // count as greater than the number 5.
    if (rank(value) != rank(wanted))
        return false;
    int c = compare(value, wanted, collation);
    switch (op) {
    case WexDbQuery::OpLessThan: return c < 0;
    case WexDbQuery::OpLessThanEq: return c <= 0;
    case WexDbQuery::OpGreaterThan: return c > 0;
    case WexDbQuery::OpGreaterThanEq: return c >= 0;
    default: return false;  // search is not a find
    }
}

json toJson(const WexObject& value)
{
    std::string text;
    // A value that cannot be written as text becomes null.
    if (value.toJson(text) != WexErrNone)
        return json();
    return json::parse(text, nullptr, false);
}

// One segment of the selected paths. A leaf takes the whole value found there, whatever children
// it also has.
struct Node {
    bool leaf = false;
    std::map<std::string, Node, std::less<>> children;
};

// No result means nothing selected was found, and the caller then leaves the key or element out.
// Array elements can therefore move up: selecting "value" from [{"type": "x"}, {"value": "1"}]
// leaves one element.
std::optional<json> cut(const json& value, const Node& node)
{
    // Tested first, so selecting both "name" and "name.givenName" returns all of "name".
    if (node.leaf)
        return value;
    if (value.is_array()) {
        json out = json::array();
        for (const json& element : value)
            if (auto part = cut(element, node))
                out.push_back(std::move(*part));
        if (out.empty())
            return std::nullopt;
        return out;
    }
    if (!value.is_object())
        return std::nullopt;
    json out = json::object();
    for (const auto& [key, child] : node.children) {
        auto it = value.find(key);
        if (it == value.end())
            continue;
        if (auto part = cut(*it, child))
            out[key] = std::move(*part);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace

void values(const json& record, std::string_view path, std::vector<const json*>& out)
{
    walk(record, path, out);
}

int compare(const json& a, const json& b, WexDbCollationStrength collation)
{
    int ra = rank(a);
    int rb = rank(b);
    if (ra != rb)
        return order(ra, rb);
    switch (ra) {
    case 0: return 0;
    case 1: return order(a.get<bool>(), b.get<bool>());
    case 2: return compareNumbers(a, b);
    case 3: {
        int c = order(collationKey(a.get<std::string>(), collation), collationKey(b.get<std::string>(), collation));
        return c;
    }
    // Arrays and objects are ordered by their JSON text, not element by element: [10] comes before
    // [9].
    default: return order(a.dump(), b.dump());
    }
}

std::vector<Clause> clauses(const WexDbQuery::ClauseMap& map)
{
    std::vector<Clause> out;
    for (const auto& [property, clause] : map) {
        Clause c;
        c.property = property;
        c.lowerOp = clause.lowerOp;
        c.lowerVal = toJson(clause.lowerVal);
        c.upperOp = clause.upperOp;
        c.upperVal = toJson(clause.upperVal);
        c.collation = clause.collation;
        out.push_back(std::move(c));
    }
    return out;
}

bool matches(const json& record, const Clause& clause)
{
    std::vector<const json*> found;
    values(record, clause.property, found);
    static const json notDeleted = false;
    // A record without the mark counts as not deleted, so a clause asking for "_del" false finds
    // it too. The constant is static because only its address is stored.
    if (found.empty() && clause.property == "_del")
        found.push_back(&notDeleted);
    for (const json* value : found) {
        // Both bounds must hold for the same value: above 3 and below 6 does not match [1, 9],
        // although each bound is met by one of them. A path with no value fails even a "not equal"
        // clause.
        if (satisfies(*value, clause.lowerOp, clause.lowerVal, clause.collation) &&
            satisfies(*value, clause.upperOp, clause.upperVal, clause.collation))
            return true;
    }
    return false;
}

json project(const json& record, const std::set<std::string>& selected)
{
    if (selected.empty())
        return record;
    Node root;
    for (const std::string& path : selected) {
        Node* node = &root;
        size_t start = 0;
        while (true) {
            size_t dot = path.find('.', start);
            // For the last segment dot is npos, and substr() clips the oversized length to the end
            // of the path. "name.givenName" becomes a node "name" with a leaf "givenName".
            node = &node->children[path.substr(start, dot - start)];
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        node->leaf = true;
    }
    auto out = cut(record, root);
    // A record holding none of the selected paths gives an empty object, not null.
    return out ? std::move(*out) : json::object();
}

} // namespace SimDbMatch
