/*
 * Builds, checks and converts database queries. where() and filter() fold their conditions into
 * one clause per property, with a lower and an upper slot; toObject() writes each filled slot as a
 * separate JSON clause, and fromObject() reads them back through the same two methods. Reading
 * fills a temporary query and replaces this one only on success. Rules that span several
 * properties are left to validate() and validateFind(), which have to be called separately.
 * Failures of the query's methods leave a text in m_errorText next to the returned code.
 */
#include "platform/db/wex_db_query.h"

#include <glib.h>

#include <new>
#include <utility>

namespace {

// Pairs an operator with its JSON text. Both conversions search the one table, so they cannot
// disagree. OpNone has no row: it marks an empty slot and cannot be written or read.
struct OpText {
    WexDbQuery::CompOp op;
    const char* text;
};

// Searched in this order.
const OpText s_ops[] = {
    {WexDbQuery::OpEq, "="},
    {WexDbQuery::OpNotEq, "!="},
    {WexDbQuery::OpLessThan, "<"},
    {WexDbQuery::OpLessThanEq, "<="},
    {WexDbQuery::OpGreaterThan, ">"},
    {WexDbQuery::OpGreaterThanEq, ">="},
    {WexDbQuery::OpPrefix, "%"},
    {WexDbQuery::OpSearch, "?"},
};

// Indexed directly by the enum's value, so the entries must stay in the enum's order; the first is
// the answer for values out of range.
const char* const s_collations[] = {"invalid", "primary", "secondary", "tertiary", "quaternary", "identical"};

// The property that includeDeleted() constrains, and the one validate() leaves out of its array
// rule.
const char* const DelProperty = "_del";

// Picks the slot: these two operators go into the upper one, all others, equality, prefix and
// search included, into the lower one.
bool isUpper(WexDbQuery::CompOp op)
{
    return op == WexDbQuery::OpLessThan || op == WexDbQuery::OpLessThanEq;
}

// Narrower than "stored in the lower slot": "=", "!=", "%" and "?" are stored there too, but they
// cannot be paired with an upper bound.
bool isLowerBound(WexDbQuery::CompOp op)
{
    return op == WexDbQuery::OpGreaterThan || op == WexDbQuery::OpGreaterThanEq;
}

// A plain equality on one value: the only clause that leaves an index's
// order free.
bool isPlainEq(const WexDbQuery::WhereClause& clause)
{
    return clause.lowerOp == WexDbQuery::OpEq && clause.upperOp == WexDbQuery::OpNone && !clause.lowerVal.isArray();
}

bool hasArrayValue(const WexDbQuery::WhereClause& clause)
{
    return clause.lowerVal.isArray() || clause.upperVal.isArray();
}

bool hasOp(const WexDbQuery::WhereClause& clause, WexDbQuery::CompOp op)
{
    return clause.lowerOp == op || clause.upperOp == op;
}

} // namespace

const char* collationToString(WexDbCollationStrength strength)
{
    // The range is checked before the value is used as an index.
    if (strength < WexDbCollationPrimary || strength > WexDbCollationIdentical)
        return s_collations[0];
    return s_collations[strength];
}

WexErr collationFromString(std::string_view text, WexDbCollationStrength& out)
{
    // The match is exact, case included, and `out` is set only on a hit.
    for (int i = WexDbCollationPrimary; i <= WexDbCollationIdentical; ++i) {
        if (text == s_collations[i]) {
            out = static_cast<WexDbCollationStrength>(i);
            return WexErrNone;
        }
    }
    return WexErrDbInvalidCollation;
}

std::string collationKey(const std::string& text, WexDbCollationStrength collation)
{
    // Other strengths do no folding here: the key is the text itself.
    if (collation != WexDbCollationPrimary && collation != WexDbCollationSecondary)
        return text;
    gchar* folded = nullptr;
    if (collation == WexDbCollationPrimary) {
        // NFD splits an accented letter into its base and its marks, so that the marks can be
        // dropped. "É" becomes "E" plus an accent, then "E", and folds to "e", the same key as
        // plain "e".
        gchar* decomposed = g_utf8_normalize(text.c_str(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD);
        if (decomposed == nullptr)
            return text;  // not UTF-8: the bytes themselves
        std::string bare;
        for (const gchar* p = decomposed; *p != '\0'; p = g_utf8_next_char(p)) {
            gunichar c = g_utf8_get_char(p);
            if (!g_unichar_ismark(c))
                bare.append(p, g_utf8_next_char(p) - p);
        }
        g_free(decomposed);
        folded = g_utf8_casefold(bare.c_str(), static_cast<gssize>(bare.size()));
    } else {
        // Case folding needs valid UTF-8, so it is checked here; the primary branch learns it from
        // the failed normalisation. Marks stay at this strength: "É" gives "é", which differs from
        // "e".
        if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr))
            return text;
        folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
    }
    std::string out = folded;
    g_free(folded);
    return out;
}

WexErr WexDbQuery::opToString(CompOp op, const char*& out)
{
    for (const OpText& entry : s_ops) {
        if (entry.op == op) {
            out = entry.text;
            return WexErrNone;
        }
    }
    return WexErrDbInvalidOperator;
}

WexErr WexDbQuery::stringToOp(std::string_view text, CompOp& out)
{
    // Whole texts are compared, so "<=" is not taken for "<" although that row comes first.
    for (const OpText& entry : s_ops) {
        if (text == entry.text) {
            out = entry.op;
            return WexErrNone;
        }
    }
    return WexErrDbInvalidOperator;
}

WexErr WexDbQuery::Page::toObject(WexObject& out) const
{
    WexString text;
    // The key may hold any bytes, which JSON text cannot, so it travels as base64: the bytes "ab"
    // go out as "YWI=".
    if (WexErr err = WexString::base64Encode(m_key.view(), text))
        return err;
    try {
        out = WexObject(text);
    } catch (const std::bad_alloc&) {
        return WexErrNoMemory;
    }
    return WexErrNone;
}

WexErr WexDbQuery::Page::fromObject(const WexObject& object)
{
    WexString text;
    if (WexErr err = object.value(text))
        return err;
    WexString key;
    if (WexErr err = text.base64Decode(key))
        return err;
    // Set only after both steps have succeeded, so a malformed page leaves the old key in place.
    m_key = std::move(key);
    return WexErrNone;
}

// Records the text for the error and hands the code back, so callers can fail in one return
// statement. A null text stands for the general wording of the code. It is const so that
// validate() and toObject() can use it as well.
WexErr WexDbQuery::fail(WexErr err, const char* text) const
{
    m_errorText = text != nullptr ? text : wexErrText(err);
    return err;
}

void WexDbQuery::select(const WexString& property)
{
    m_select.insert(property.str());
}

WexErr WexDbQuery::limit(int32_t count)
{
    // NoLimit itself is accepted and takes the limit off again.
    if (count < NoLimit)
        return fail(WexErrDbInvalidQuery, "db: negative query limit");
    m_limit = count;
    return WexErrNone;
}

WexErr WexDbQuery::where(const WexString& property, CompOp op, const WexObject& value,
                         WexDbCollationStrength collation)
{
    return addClause(m_where, property, op, value, collation);
}

WexErr WexDbQuery::filter(const WexString& property, CompOp op, const WexObject& value)
{
    // Filters take no collation, but otherwise obey the same rules for combining operators as
    // where().
    return addClause(m_filter, property, op, value, WexDbCollationNone);
}

WexErr WexDbQuery::includeDeleted(bool flag)
{
    // False adds nothing, and it does not remove a clause that an earlier call added.
    if (!flag)
        return WexErrNone;
    WexObject both = WexObject::array();
    if (both.append(false) != WexErrNone || both.append(true) != WexErrNone)
        return fail(WexErrNoMemory, nullptr);
    // Asking twice (or reading a query that already carries the clause) is
    // the same request, not a conflict.
    auto it = m_where.find(DelProperty);
    // Only the exact same clause counts as a repeat. Any other clause on this property goes on to
    // where(), which refuses it, because an equality cannot join an existing clause.
    if (it != m_where.end() && it->second.lowerOp == OpEq && it->second.upperOp == OpNone &&
        it->second.lowerVal == both && it->second.collation == WexDbCollationNone)
        return WexErrNone;
    return where(DelProperty, OpEq, both);
}

// Assigns a fresh query instead of resetting members one by one, so a member added later is
// covered too.
void WexDbQuery::clear()
{
    *this = WexDbQuery();
}

// Keeps one clause per property. "age > 5" followed by "age < 10" becomes a single clause with ">"
// and 5 in the lower slot and "<" and 10 in the upper one; the reverse order gives the same
// result.
WexErr WexDbQuery::addClause(ClauseMap& clauses, const WexString& property, CompOp op, const WexObject& value,
                             WexDbCollationStrength collation)
{
    // The test depends on OpEq staying the first and OpSearch the last operator of the enum.
    if (op < OpEq || op > OpSearch)
        return fail(WexErrDbInvalidQuery, "db: invalid query op");
    // Arrays go with "=" and "%" only; an ordering or search against a list is refused.
    if (value.isArray() && op != OpEq && op != OpPrefix)
        return fail(WexErrDbInvalidQuery, "db: query contains array value for non-eq op");
    if (collation < WexDbCollationNone || collation > WexDbCollationIdentical)
        return fail(WexErrDbInvalidCollation, nullptr);

    auto it = clauses.find(property.str());
    if (it == clauses.end()) {
        WhereClause clause;
        // A new clause fills one slot, and the other keeps its default, OpNone.
        if (isUpper(op)) {
            clause.upperOp = op;
            clause.upperVal = value;
        } else {
            clause.lowerOp = op;
            clause.lowerVal = value;
        }
        clause.collation = collation;
        clauses.emplace(property.str(), std::move(clause));
        return WexErrNone;
    }

    // Every check before the change, so a refused clause leaves the old one.
    WhereClause& clause = it->second;
    // An existing clause can gain only the opposite bound. With "> 5" present, "< 10" is taken as
    // the upper bound. With "= 5" present it is refused, and so is "<= 8" after "< 10", since that
    // slot is filled.
    bool asUpper;
    if (isUpper(op) && (clause.lowerOp == OpNone || isLowerBound(clause.lowerOp)) && clause.upperOp == OpNone)
        asUpper = true;
    else if (isLowerBound(op) && (clause.upperOp == OpNone || isUpper(clause.upperOp)) && clause.lowerOp == OpNone)
        asUpper = false;
    else
        return fail(WexErrDbConflictingOperators, nullptr);
    // Both bounds share one collation. If the first bound had none, the second one's is taken over
    // for the clause; if the first was primary, a second without collation is refused.
    if (clause.collation != WexDbCollationNone && clause.collation != collation)
        return fail(WexErrDbCollationMismatch, nullptr);

    if (asUpper) {
        clause.upperOp = op;
        clause.upperVal = value;
    } else {
        clause.lowerOp = op;
        clause.lowerVal = value;
    }
    clause.collation = collation;
    return WexErrNone;
}

// Writes one array element per filled slot, so a range comes out as two elements for the same
// property, lower bound first. The error text is left to the caller, which passes the code to
// fail().
WexErr WexDbQuery::writeClauses(WexObjectVisitor& writer, const ClauseMap& clauses)
{
    if (WexErr err = writer.beginArray())
        return err;
    for (const auto& [property, clause] : clauses) {
        // Holds pointers to the values, so they are not copied just to be looped over.
        const std::pair<CompOp, const WexObject*> bounds[] = {{clause.lowerOp, &clause.lowerVal},
                                                              {clause.upperOp, &clause.upperVal}};
        for (const auto& [op, value] : bounds) {
            if (op == OpNone)
                continue;
            const char* text = nullptr;
            if (WexErr err = opToString(op, text))
                return err;
            writer.beginObject();
            writer.put("prop", property);
            writer.put("op", text);
            writer.put("val", *value);
            // Repeated for both bounds of a range: when the query is read back, a second bound
            // without the first one's collation would be refused.
            if (clause.collation != WexDbCollationNone)
                writer.put("collate", collationToString(clause.collation));
            if (WexErr err = writer.endObject())
                return err;
        }
    }
    return writer.endArray();
}

// "from" is written in every case, the other members only when they differ from an empty query.
// Included deleted objects have no member of their own here: they go out as the "_del" clause in
// "where".
WexErr WexDbQuery::toObject(WexObjectVisitor& writer) const
{
    writer.beginObject();
    // An empty selection must be left out, because fromObject() refuses an empty "select" array.
    if (!m_select.empty()) {
        writer.key("select");
        writer.beginArray();
        for (const std::string& property : m_select)
            writer.value(property);
        writer.endArray();
    }
    writer.put("from", m_from);
    if (!m_where.empty()) {
        writer.key("where");
        if (WexErr err = writeClauses(writer, m_where))
            return fail(err, nullptr);
    }
    if (!m_filter.empty()) {
        writer.key("filter");
        if (WexErr err = writeClauses(writer, m_filter))
            return fail(err, nullptr);
    }
    if (!m_order.empty())
        writer.put("orderBy", m_order);
    if (m_desc)
        writer.put("desc", true);
    if (m_limit != NoLimit)
        writer.put("limit", m_limit);
    if (!m_page.empty()) {
        WexObject key;
        if (WexErr err = m_page.toObject(key))
            return fail(err, nullptr);
        writer.put("page", key);
    }
    if (WexErr err = writer.endObject())
        return fail(err, nullptr);
    return WexErrNone;
}

WexErr WexDbQuery::toObject(WexObject& out) const
{
    WexObjectVisitor writer;
    // The other overload has already recorded the error text, so the code is passed on as it is.
    if (WexErr err = toObject(writer))
        return err;
    if (WexErr err = writer.toObject(out))
        return fail(err, nullptr);
    return WexErrNone;
}

WexErr WexDbQuery::readClauses(const WexObject& object, const char* key, bool isWhere)
{
    bool found = false;
    WexObject clauses;
    if (WexErr err = object.getOptional(key, clauses, &found))
        return fail(err, nullptr);
    // A missing list is fine and leaves the query without such clauses; one that is present but is
    // not an array is an error.
    if (!found)
        return WexErrNone;
    if (!clauses.isArray())
        return fail(WexErrMissingProperty, nullptr);
    for (size_t i = 0; i < clauses.size(); ++i) {
        WexObject clause;
        WexString property;
        WexString opText;
        WexObject value;
        if (WexErr err = clauses.at(i, clause))
            return fail(err, nullptr);
        if (WexErr err = clause.get("prop", property))
            return fail(err, nullptr);
        if (WexErr err = clause.get("op", opText))
            return fail(err, nullptr);
        // Presence is tested separately, so a clause without a value is refused before the value
        // is read.
        if (!clause.hasKey("val"))
            return fail(WexErrMissingProperty, nullptr);
        if (WexErr err = clause.get("val", value))
            return fail(err, nullptr);
        bool hasCollation = false;
        WexString collationText;
        if (WexErr err = clause.getOptional("collate", collationText, &hasCollation))
            return fail(err, nullptr);
        CompOp op = OpNone;
        if (WexErr err = stringToOp(opText.view(), op))
            return fail(err, nullptr);
        WexDbCollationStrength collation = WexDbCollationNone;
        // Without "collate" the strength stays WexDbCollationNone; an unknown name is an error,
        // not a fallback to that default.
        if (hasCollation) {
            if (WexErr err = collationFromString(collationText.view(), collation))
                return fail(err, nullptr);
        }
        // Goes through the same methods as a query built in code, so both meet the same checks.
        // They have recorded their own text, which another fail() with a null text would replace
        // by the general one.
        if (WexErr err = isWhere ? where(property, op, value, collation) : filter(property, op, value))
            return err;
    }
    return WexErrNone;
}

WexErr WexDbQuery::fromObject(const WexObject& object)
{
    try {
        // Everything is read into this separate query, so on failure the present one keeps all its
        // clauses and settings and only its error text changes.
        WexDbQuery read;
        // The lambda brings every early return to one place, where the error text is copied before
        // `read` goes away.
        WexErr err = [&]() -> WexErr {
            bool found = false;
            WexObject select;
            if (WexErr e = object.getOptional("select", select, &found))
                return read.fail(e, nullptr);
            if (found) {
                if (!select.isArray() || select.size() == 0)
                    return read.fail(WexErrDbInvalidQuery, "db: select clause but no selected properties");
                for (size_t i = 0; i < select.size(); ++i) {
                    WexString property;
                    if (WexErr e = select.at(i, property))
                        return read.fail(e, nullptr);
                    read.select(property);
                }
            }
            if (WexErr e = object.get("from", read.m_from))
                return read.fail(e, nullptr);
            if (WexErr e = read.readClauses(object, "where", true))
                return e;
            if (WexErr e = read.readClauses(object, "filter", false))
                return e;
            if (WexErr e = object.getOptional("orderBy", read.m_order))
                return read.fail(e, nullptr);
            if (WexErr e = object.getOptional("desc", read.m_desc))
                return read.fail(e, nullptr);
            int32_t count = NoLimit;
            // Reset so that the answer for an earlier member cannot be taken for this one.
            found = false;
            if (WexErr e = object.getOptional("limit", count, &found))
                return read.fail(e, nullptr);
            // Only a limit that was present is tested, since the default NoLimit must pass. In
            // JSON each negative count is refused; to have no limit, the member is left out.
            if (found && count < 0)
                return read.fail(WexErrDbInvalidQuery, "db: negative query limit");
            read.m_limit = count;
            WexObject page;
            found = false;
            if (WexErr e = object.getOptional("page", page, &found))
                return read.fail(e, nullptr);
            if (found) {
                if (WexErr e = read.m_page.fromObject(page))
                    return read.fail(e, nullptr);
            }
            bool incDel = false;
            if (WexErr e = object.getOptional("incDel", incDel))
                return read.fail(e, nullptr);
            // Comes after "where" has been read, so a "_del" clause from there is seen. One that
            // compares with [false, true] is accepted as the same request, while one that compares
            // with true alone fails as a conflict.
            return read.includeDeleted(incDel);
        }();
        if (err != WexErrNone) {
            // `read` is about to be destroyed, so its text moves to the object the caller can ask.
            m_errorText = read.m_errorText;
            return err;
        }
        *this = std::move(read);
        return WexErrNone;
    } catch (const std::bad_alloc&) {
        return fail(WexErrNoMemory, nullptr);
    }
}

// Checks what addClause() cannot see because it looks at one property at a time. It changes no
// clause, and it stops at the first broken rule.
WexErr WexDbQuery::validate() const
{
    const std::string* inequality = nullptr;
    const std::string* arrays = nullptr;
    for (const auto& [property, clause] : m_where) {
        // Everything but a lone "=" counts as an inequality here, "!=", "%" and "?" included. "age
        // > 5" with "age < 10" is one clause and passes; "age > 5" with "size < 3" covers two
        // properties and fails.
        if (clause.lowerOp != OpEq || clause.upperOp != OpNone) {
            if (inequality != nullptr)
                return fail(WexErrDbInvalidQuery, "db: query contains inequality operations on multiple properties");
            inequality = &property;
        }
        // "_del" is exempt, so a query that includes deleted objects can still compare one other
        // property with an array.
        if (hasArrayValue(clause) && property != DelProperty) {
            if (arrays != nullptr)
                return fail(WexErrDbInvalidQuery, "db: query contains array values on multiple properties");
            arrays = &property;
        }
    }
    // Filters may use inequalities on several properties; just these two operators are barred.
    for (const auto& [property, clause] : m_filter) {
        if (hasOp(clause, OpPrefix))
            return fail(WexErrDbInvalidQuery, "db: query contains prefix operator in filter");
        if (hasOp(clause, OpSearch))
            return fail(WexErrDbInvalidQuery, "db: query contains search operator in filter");
    }
    return WexErrNone;
}

WexErr WexDbQuery::validateFind() const
{
    // The general rules come first; those below are the extra ones for find.
    if (WexErr err = validate())
        return err;
    if (!m_order.empty()) {
        for (const auto& [property, clause] : m_where) {
            // Any number of plain equalities may stand beside the order, but another kind of
            // clause must be on the ordered property. With name = "x" and age > 5, ordering by
            // "age" passes and ordering by "name" fails.
            if (!isPlainEq(clause) && property != m_order.view())
                return fail(WexErrDbInvalidQuery, "db: query order not compatible with where clause");
        }
    }
    for (const auto& [property, clause] : m_where) {
        // validate() lets the search operator through in "where", so it has to be refused here;
        // the same goes for filters below.
        if (hasOp(clause, OpSearch))
            return fail(WexErrDbInvalidQuery, "db: search operator not allowed in find");
    }
    if (!m_filter.empty())
        return fail(WexErrDbInvalidQuery, "db: filter not allowed in find");
    return WexErrNone;
}

bool operator==(const WexDbQuery& a, const WexDbQuery& b)
{
    // The error text is left out on purpose of comparing content: two queries with the same
    // clauses and settings are equal even if a call on one of them has failed.
    return a.m_from == b.m_from && a.m_select == b.m_select && a.m_where == b.m_where && a.m_filter == b.m_filter &&
           a.m_page == b.m_page && a.m_order == b.m_order && a.m_limit == b.m_limit && a.m_desc == b.m_desc;
}
