#include "bench/rejection/dialling_rules.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/search/grammar.h"
#include "core/constraints/dvk_constraints.h"
#include "oem/dvk_oem_settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMaxWords = 40;
constexpr int32_t kMaxExtra = 10;

bool refused(const std::string& what, EBrevit result, std::string& error)
{
    if (result == EBrevit_OK)
        return false;
    error = what + " refused (result " + std::to_string(result) + ")";
    return true;
}

// A class of the rules, named as the suite names it or with the prefix of
// the network it belongs to ("menu_digits1").
bool listed(const dvk_constraints_RuleSet& rules, const char* name)
{
    const char* bare = std::strrchr(name, '_');
    for (const char* const* n = rules.classNames; *n != nullptr; ++n)
        if (std::strcmp(*n, name) == 0 || (bare != nullptr && std::strcmp(*n, bare + 1) == 0))
            return true;
    return false;
}

// US English: the region the suite's settings give the demo phone.
int32_t english()
{
    return 5;
}

// The region's rule set, loaded into the engine's run-time grammar.
const dvk_constraints_RuleSet* loadRules(BrevitEngine* engine, std::string& error)
{
    dvkOemSettingsSetLanguageSource(english);
    const dvk_constraints_RuleSet* rules = dvk_constraints_getDigitRules();
    if (rules == nullptr) {
        error = "no dialling rules for the region";
        return nullptr;
    }
    if (refused("clearing the grammar", Brevit_GrammarClear(engine), error))
        return nullptr;
    for (const dvk_constraints_Rule* rule = rules->rules; rule->name != nullptr; ++rule)
        if (refused(std::string("rule ") + rule->name, Brevit_GrammarAddNonTerminal(engine, rule->name, rule->expansion),
                    error))
            return nullptr;
    return rules;
}

} // namespace

bool applyDiallingRules(BrevitEngine* engine, bool secondLook, int32_t& confidence, std::string& error)
{
    const dvk_constraints_RuleSet* rules = loadRules(engine, error);
    if (rules == nullptr)
        return false;
    int32_t count = 0;
    if (refused("the choice list", Brevit_PrepareChoiceList(engine, &count, &confidence), error))
        return false;
    // As the service: the first run of the rules' classes in each choice is
    // parsed; a choice that changed is looked at again in its place. A
    // dropped best leaves a list the service rates 0, a dropped runner-up no
    // more than the list was rated before.
    int32_t closest = 100;
    for (int32_t i = 0; i < count;) {
        const int32_t countBefore = count, confidenceBefore = confidence;
        VocId words[kMaxWords];
        const char* names[kMaxWords];
        int32_t first[kMaxWords], length[kMaxWords], zero1[kMaxWords], zero2[kMaxWords];
        int32_t extra1[kMaxExtra], extra2[kMaxExtra];
        int32_t wordCount = 0, score = 0, nonAcoustic = 0, groups = 0, constraint = -1;
        const EBrevit read = Brevit_GetChoiceAndScoreExtended(engine, i, kMaxWords, kMaxExtra, 0, words, &wordCount,
                                                              &score, &nonAcoustic, names, first, length, &groups,
                                                              &constraint, zero1, zero2, extra1, extra2);
        int32_t changed = 0;
        if (read != EBrevit_OK) {
            // Too many words to read: the service drops the choice.
            if (refused("dropping a choice", Brevit_DiscardChoice(engine, i), error))
                return false;
            changed = 1;
        } else {
            int32_t start = -1, run = 0;
            for (int32_t g = 0; g < groups && g < kMaxWords; ++g) {
                if (names[g] != nullptr && listed(*rules, names[g]) && (start < 0 || start + run == first[g])) {
                    if (start < 0)
                        start = first[g];
                    run += length[g];
                } else if (start >= 0) {
                    break;
                }
            }
            if (start >= 0 && run > 0 &&
                refused("parsing a choice", Brevit_ParseChoiceWords(engine, i, rules->startRule, start, run, &changed),
                        error))
                return false;
        }
        if (refused("the choice list", Brevit_PrepareChoiceList(engine, &count, &confidence), error))
            return false;
        if (count < countBefore && i == 0)
            closest = 0;
        else if (count < countBefore && i == 1)
            closest = std::min(closest, confidenceBefore);
        if (!changed)
            ++i;
    }
    // The service weighs what is left against each other once more (a
    // decoding of its own, which may reject the list).
    if (secondLook && count > 1 && (refused("re-recognition", Brevit_RerecognizeChoiceList(engine, count), error) ||
                      refused("the choice list", Brevit_PrepareChoiceList(engine, &count, &confidence), error)))
        return false;
    confidence = std::min(confidence, closest);
    return true;
}

bool diallingRulesTake(BrevitEngine* engine, const std::string& digits, bool& taken, std::string& error)
{
    taken = false;
    const dvk_constraints_RuleSet* rules = loadRules(engine, error);
    if (rules == nullptr)
        return false;
    std::vector<uint16_t> wide(digits.begin(), digits.end());
    wide.push_back(0);
    VocId ids[kMaxWords];
    int32_t count = 0;
    if (refused("\"" + digits + "\"", Brevit_MakePhraseActiveU(engine, wide.data(), kMaxWords, ids, &count), error))
        return false;
    // The service's first test of a choice's digits, in the engine's own
    // call frame (its scratch memory).
    const EBrevit parsed = BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        taken = Grammar_ParseExists(e->grammar, rules->startRule, count, ids) > 0;
        return EBrevit_OK;
    });
    return !refused("parsing \"" + digits + "\"", parsed, error);
}
