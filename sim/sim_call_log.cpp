#include "sim/sim_call_log.h"

#include <vector>

namespace {

using json = nlohmann::json;

std::string digits(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

// How closely two numbers' digits agree: 2 the same digits, 1 the same but
// for a country or trunk prefix one leaves out (at least seven digits in
// common), 0 not one number.
int sameNumber(const std::string& a, const std::string& b)
{
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    if (shorter == longer)
        return shorter.empty() ? 0 : 2;
    return shorter.size() >= 7 && longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0 ? 1
                                                                                                             : 0;
}

std::string text(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "Given Family", either alone, or the company's name for a person without one.
std::string displayName(const json& person)
{
    std::string name;
    if (auto it = person.find("name"); it != person.end() && it->is_object()) {
        name = text(*it, "givenName");
        const std::string family = text(*it, "familyName");
        if (!family.empty())
            name += (name.empty() ? "" : " ") + family;
    }
    if (name.empty())
        if (auto it = person.find("organization"); it != person.end() && it->is_object())
            name = text(*it, "name");
    return name;
}

} // namespace

json SimCallLog::outgoingCall(const SimDbStore& store, const std::string& number, int64_t timestampMs)
{
    json to = {{"addr", number}, {"service", "phone"}};
    const std::string wanted = digits(number);
    const std::vector<json>* persons = store.records("com.orvel.person:1");
    // The contact with the very digits dialled, else the first whose number
    // differs only by a prefix: "555-0142" dialled is the contact who has
    // it, not one with "650-555-0142" listed before.
    const json* bestPerson = nullptr;
    const json* bestEntry = nullptr;
    int best = 0;
    for (size_t i = 0; persons != nullptr && !wanted.empty() && best < 2 && i < persons->size(); ++i) {
        const json& person = (*persons)[i];
        // Live as the contact list's queries see it: no mark, or false. A
        // mark of another type (a hand-edited file) is read, not converted,
        // which would throw and end the peers.
        if (auto del = person.find("_del"); del != person.end() && *del != false)
            continue;
        auto numbers = person.find("phoneNumbers");
        if (numbers == person.end() || !numbers->is_array())
            continue;
        for (const json& entry : *numbers) {
            const int match = entry.is_object() ? sameNumber(digits(text(entry, "value")), wanted) : 0;
            if (match > best) {
                best = match;
                bestPerson = &person;
                bestEntry = &entry;
            }
        }
    }
    if (bestPerson != nullptr) {
        if (const std::string name = displayName(*bestPerson); !name.empty())
            to["name"] = name;
        if (const std::string type = text(*bestEntry, "type"); !type.empty())
            to["personAddressType"] = type;
    }
    return {{"_kind", Kind},
            {"type", "outgoing"},
            {"timestamp", timestampMs},
            {"from", json::array({{{"addr", ""}, {"service", "phone"}}})},
            {"to", json::array({to})}};
}
