#include "tools/brevit_train/letter_to_sound.h"

#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/runtime/dvk_utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

constexpr int32_t kLetters = 26;
constexpr int32_t kMaxReach = 6;
constexpr int32_t kMaxWidth = 2 * kMaxReach + 1;   // the letter in the middle
// Question 0 asks for the word's edge: the generator answers it yes for
// code 0 alone, and every other question no for code 0. Questions 1-26 ask
// for one letter, the rest for a class of letters.
constexpr int32_t kEdgeSet = 0;
constexpr const char* kLetterClasses[] = {"aeiouy", "aeiou", "lmnr", "csxz", "bdgvz", "ptk", "fv", "hw", "ei", "ou"};
// The last question asks for the stress separator, the letter code after z.
constexpr uint16_t kSeparator = kLetters + 1;
constexpr int32_t kSeparatorSet = kLetters + 1 + static_cast<int32_t>(std::size(kLetterClasses));
constexpr int32_t kSets = kSeparatorSet + 1;
constexpr int32_t kMaxAlternatives = 4;
// A leaf stores the end of its alternatives in the tree's leaf data in 15
// bits, so all leaves' alternatives together must stay within this.
constexpr size_t kMaxLeafData = 0x7FFF;
constexpr int32_t kStressSets = 16;     // rule sets for 0 to 15 nuclei
constexpr size_t kLongestEnding = 6;    // letters a stress rule's ending may have

using Output = std::vector<uint16_t>;   // a letter's phones

bool spelt(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The characters the generator reads and their letter codes: a-z in either
// case, and the Latin-1 and Latin Extended-A letters a name may be written
// with, each read as the letter it carries its marks on (a few as two
// letters), so "José" is read as "Jose" rather than losing its last letter.
std::map<char16_t, Output> graphemeLetters()
{
    static constexpr std::pair<const char*, const char16_t*> kRead[] = {
        {"a", u"ÀÁÂÃÄÅàáâãäåĀāĂăĄą"}, {"c", u"ÇçĆćĈĉĊċČč"}, {"d", u"ĎďĐđÐð"},
        {"e", u"ÈÉÊËèéêëĒēĔĕĖėĘęĚě"}, {"g", u"ĜĝĞğĠġĢģ"}, {"h", u"ĤĥĦħ"},
        {"i", u"ÌÍÎÏìíîïĨĩĪīĬĭĮįİı"}, {"j", u"Ĵĵ"}, {"k", u"Ķķĸ"}, {"l", u"ĹĺĻļĽľĿŀŁł"},
        {"n", u"ÑñŃńŅņŇňŉ"}, {"o", u"ÒÓÔÕÖØòóôõöøŌōŎŏŐő"}, {"r", u"ŔŕŖŗŘř"},
        {"s", u"ŚśŜŝŞşŠšſ"}, {"t", u"ŢţŤťŦŧ"}, {"u", u"ÙÚÛÜùúûüŨũŪūŬŭŮůŰűŲų"},
        {"w", u"Ŵŵ"}, {"y", u"ÝýÿŶŷŸ"}, {"z", u"ŹźŻżŽž"},
        {"ae", u"Ææ"}, {"oe", u"Œœ"}, {"ss", u"ß"}, {"th", u"Þþ"}, {"ij", u"Ĳĳ"}, {"ng", u"Ŋŋ"},
    };
    std::map<char16_t, Output> read;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        read[c] = read[static_cast<char16_t>(c - u'a' + u'A')] = {static_cast<uint16_t>(c - u'a' + 1)};
    for (const auto& [letters, marked] : kRead)
        for (const char16_t* c = marked; *c != 0; ++c)
            for (const char* l = letters; *l != 0; ++l)
                read[*c].push_back(static_cast<uint16_t>(*l - 'a' + 1));
    return read;
}

// The cost of a letter's output never seen yet: one phone is likeliest,
// none or two less so, and a vowel phone from a consonant letter (or a
// consonant phone from a vowel letter) less still ("y" and "w" go either
// way), so the first alignment puts vowels on vowel letters rather than
// wherever the first path found happens to put them.
double unseenCost(char letter, const Output& out, const std::set<uint16_t>& vowels)
{
    double cost = 8.0 + 2.0 * std::abs(static_cast<double>(out.size()) - 1);
    if (!vowels.empty() && letter != 'y' && letter != 'w') {
        const bool vowelLetter = std::strchr("aeiou", letter) != nullptr;
        for (uint16_t p : out)
            if ((vowels.count(p) > 0) != vowelLetter) {
                cost += 4.0;
                break;
            }
    }
    return cost;
}

// The phones each letter yields on the cheapest path; costs per letter and
// output, lengths 0 to 2.
std::vector<Output> align(const std::string& word, const Output& pron,
                          const std::map<std::pair<char, Output>, double>& costs, const std::set<uint16_t>& vowels)
{
    const size_t n = word.size(), m = pron.size();
    constexpr double kInf = 1e30;
    std::vector<std::vector<double>> best(n + 1, std::vector<double>(m + 1, kInf));
    std::vector<std::vector<int>> step(n + 1, std::vector<int>(m + 1, -1));
    best[0][0] = 0;
    auto cost = [&](char letter, const Output& out) {
        const auto it = costs.find({letter, out});
        return it != costs.end() ? it->second : unseenCost(letter, out, vowels);
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= m; ++j) {
            if (best[i][j] >= kInf)
                continue;
            for (int k = 0; k <= 2 && j + static_cast<size_t>(k) <= m; ++k) {
                const Output out(pron.begin() + static_cast<std::ptrdiff_t>(j),
                                 pron.begin() + static_cast<std::ptrdiff_t>(j) + k);
                const double c = best[i][j] + cost(word[i], out);
                if (c < best[i + 1][j + static_cast<size_t>(k)]) {
                    best[i + 1][j + static_cast<size_t>(k)] = c;
                    step[i + 1][j + static_cast<size_t>(k)] = k;
                }
            }
        }
    if (best[n][m] >= kInf)
        return {};
    std::vector<Output> outs(n);
    for (size_t i = n, j = m; i > 0; --i) {
        const int k = step[i][j];
        outs[i - 1].assign(pron.begin() + static_cast<std::ptrdiff_t>(j) - k,
                           pron.begin() + static_cast<std::ptrdiff_t>(j));
        j -= static_cast<size_t>(k);
    }
    return outs;
}

// A vowel letter as runs of them are read: "y" after a vowel letter ("ay",
// "reyes") or before none ("lynn", "amy"), not where it starts a syllable
// ("yolanda", "ryan"); "w" after a vowel letter ("few", "law", "owen").
bool vowelLetterAt(const std::string& word, size_t k)
{
    const auto plain = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
    const bool vowelBefore = k > 0 && plain(word[k - 1]);
    if (word[k] == 'y')
        return vowelBefore || k + 1 == word.size() || !plain(word[k + 1]);
    if (word[k] == 'w')
        return vowelBefore;
    return plain(word[k]);
}

// Every run of vowel letters aligned one way, whatever it says: its phones
// on its first letter, two a letter from there when there are more; a run
// left without a vowel first takes the vowels the consonant letter after
// it starts with ("earl": the r's ER). Left to the costs, the same run puts
// one vowel on its first letter and another on its second ("neil" on the
// e, "heist" on the i), or its one phone here and its two there ("few",
// "law"), and the tree, learning each letter apart, may leave the vowel to
// the other letter on both or say it on both. So one letter says it all.
void alignRuns(const std::string& word, std::vector<Output>& outs, const std::set<uint16_t>& vowels)
{
    if (outs.size() != word.size())
        return;
    const auto vowel = [&](uint16_t p) { return vowels.count(p) > 0; };
    for (size_t k = 0; k < word.size();) {
        if (!vowelLetterAt(word, k)) {
            ++k;
            continue;
        }
        size_t e = k;
        while (e < word.size() && vowelLetterAt(word, e))
            ++e;
        const size_t letters = e - k;
        Output phones;
        for (size_t i = k; i < e; ++i)
            phones.insert(phones.end(), outs[i].begin(), outs[i].end());
        if (e < word.size() && std::none_of(phones.begin(), phones.end(), vowel)) {
            Output& next = outs[e];
            size_t lead = 0;
            while (lead < next.size() && vowel(next[lead]))
                ++lead;
            if (phones.size() + lead <= 2 * letters) {
                phones.insert(phones.end(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(lead));
                next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(lead));
            }
        }
        for (size_t i = k, at = 0; i < e; ++i) {
            const size_t n = std::min(phones.size() - at, size_t{2});
            outs[i].assign(phones.begin() + static_cast<std::ptrdiff_t>(at),
                           phones.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        k = e;
    }
}

// The costs of soft EM: each round counts every letter's outputs over all
// alignments of each word, weighted by their probability under the last
// costs (forward-backward over the same lattice as align).
std::map<std::pair<char, Output>, double> softCosts(const std::vector<LexiconEntry>& lexicon,
                                                    const std::vector<size_t>& training, int32_t rounds,
                                                    const std::set<uint16_t>& vowels)
{
    std::map<std::pair<char, Output>, double> costs;
    auto weight = [&](char letter, const Output& out) {
        const auto it = costs.find({letter, out});
        return std::exp(-(it != costs.end() ? it->second : unseenCost(letter, out, vowels)));
    };
    for (int32_t round = 0; round < rounds; ++round) {
        std::map<std::pair<char, Output>, double> counts;
        std::map<char, double> letters;
        for (size_t i : training) {
            const std::string& w = lexicon[i].word;
            const Output& pron = lexicon[i].pron;
            const size_t n = w.size(), m = pron.size();
            auto out = [&](size_t j, size_t k) {
                return Output(pron.begin() + static_cast<std::ptrdiff_t>(j),
                              pron.begin() + static_cast<std::ptrdiff_t>(j + k));
            };
            // edge[i][j][k]: letter i yields pron[j, j + k).
            std::vector<double> edge(n * (m + 1) * 3, 0.0);
            auto at = [&](size_t a, size_t j, size_t k) -> double& { return edge[(a * (m + 1) + j) * 3 + k]; };
            for (size_t a = 0; a < n; ++a)
                for (size_t j = 0; j <= m; ++j)
                    for (size_t k = 0; k <= 2 && j + k <= m; ++k)
                        at(a, j, k) = weight(w[a], out(j, k));
            std::vector<std::vector<double>> fwd(n + 1, std::vector<double>(m + 1, 0.0)), bwd = fwd;
            fwd[0][0] = 1;
            for (size_t a = 0; a < n; ++a)
                for (size_t j = 0; j <= m; ++j)
                    for (size_t k = 0; k <= 2 && j + k <= m; ++k)
                        fwd[a + 1][j + k] += fwd[a][j] * at(a, j, k);
            bwd[n][m] = 1;
            for (size_t a = n; a-- > 0;)
                for (size_t j = 0; j <= m; ++j)
                    for (size_t k = 0; k <= 2 && j + k <= m; ++k)
                        bwd[a][j] += at(a, j, k) * bwd[a + 1][j + k];
            const double total = fwd[n][m];
            if (!(total > 0) || !std::isfinite(total))
                continue;
            for (size_t a = 0; a < n; ++a)
                for (size_t j = 0; j <= m; ++j)
                    for (size_t k = 0; k <= 2 && j + k <= m; ++k) {
                        const double p = fwd[a][j] * at(a, j, k) * bwd[a + 1][j + k] / total;
                        if (p > 1e-4) {
                            counts[{w[a], out(j, k)}] += p;
                            letters[w[a]] += p;
                        }
                    }
        }
        costs.clear();
        for (const auto& [key, n] : counts)
            costs[key] = -std::log(n / letters[key.first]);
    }
    return costs;
}

struct Sample {
    std::array<uint16_t, kMaxWidth> context;   // the first 2 * reach + 1 used
    uint16_t target;   // output id
};

bool inSet(int32_t set, uint16_t code)
{
    if (set == kEdgeSet)
        return code == 0;
    if (set == kSeparatorSet)
        return code == kSeparator;
    if (set > kLetters)
        return code != 0 && code <= kLetters &&
               std::strchr(kLetterClasses[set - kLetters - 1], 'a' + code - 1) != nullptr;
    return code == set;
}

using Codes = std::vector<uint16_t>;

Codes codesOf(const std::string& word)
{
    Codes out;
    for (char c : word)
        out.push_back(static_cast<uint16_t>(c - 'a' + 1));
    return out;
}

bool vowelLetter(uint16_t code)
{
    return code >= 1 && code <= kLetters && std::strchr("aeiouy", 'a' + code - 1) != nullptr;
}

// Where a word's main stress falls, told from its letters alone as the
// generator tells it: the nuclei are runs of vowel letters (the longest
// listed pattern at each letter); the stressed one is the default for their
// number unless the longest listed ending of the word says otherwise.
struct StressModel {
    std::set<Codes> nuclei;
    std::array<int32_t, kStressSets> defaults{};   // 1-based nucleus; [0] beyond 15
    // Per number of nuclei: endings and the nucleus they stress, longest first.
    std::array<std::vector<std::pair<Codes, int32_t>>, kStressSets> rules;
    double right = 0;   // share of the learnt words whose stressed nucleus it finds
};

std::vector<int32_t> nucleusStarts(const StressModel& m, const Codes& codes, std::vector<int32_t>* lengths = nullptr)
{
    std::vector<int32_t> starts;
    for (size_t i = 0; i < codes.size();) {
        size_t longest = 0;
        for (auto it = m.nuclei.lower_bound(Codes{codes[i]}); it != m.nuclei.end() && (*it)[0] == codes[i]; ++it)
            if (it->size() > longest && i + it->size() <= codes.size() &&
                std::equal(it->begin(), it->end(), codes.begin() + static_cast<std::ptrdiff_t>(i)))
                longest = it->size();
        if (longest > 0) {
            starts.push_back(static_cast<int32_t>(i));
            if (lengths != nullptr)
                lengths->push_back(static_cast<int32_t>(longest));
            i += longest;
        } else {
            ++i;
        }
    }
    return starts;
}

// The letter index the separator goes before, or -1 (no nucleus).
int32_t stressAt(const StressModel& m, const Codes& codes)
{
    const std::vector<int32_t> starts = nucleusStarts(m, codes);
    const auto n = static_cast<int32_t>(starts.size());
    if (n == 0)
        return -1;
    int32_t p = m.defaults[n < kStressSets ? static_cast<size_t>(n) : 0];
    if (n < kStressSets)
        for (const auto& [ending, position] : m.rules[static_cast<size_t>(n)])
            if (ending.size() <= codes.size() && std::equal(ending.rbegin(), ending.rend(), codes.rbegin())) {
                p = position;
                break;
            }
    return starts[static_cast<size_t>(std::clamp(p, 1, n) - 1)];
}

Codes withSeparator(const StressModel& m, const Codes& codes)
{
    const int32_t at = stressAt(m, codes);
    Codes out = codes;
    if (at >= 0)
        out.insert(out.begin() + at, kSeparator);
    return out;
}

// The stressed nucleus of each learnt word from where its stressed vowel's
// letter stands; endings then get a rule where their words' commonest
// nucleus differs from what a shorter ending (or the default) gives, by at
// least minGain words.
StressModel learnStress(const std::vector<LexiconEntry>& lexicon, const std::vector<size_t>& training,
                        const std::vector<std::vector<Output>>& aligned, int32_t minGain)
{
    StressModel m;
    std::map<Codes, int32_t> runs;
    for (size_t i : training) {
        const Codes codes = codesOf(lexicon[i].word);
        for (size_t k = 0; k < codes.size();) {
            size_t e = k;
            while (e < codes.size() && vowelLetter(codes[e]))
                ++e;
            if (e > k)
                ++runs[Codes(codes.begin() + static_cast<std::ptrdiff_t>(k), codes.begin() + static_cast<std::ptrdiff_t>(e))];
            k = e > k ? e : k + 1;
        }
    }
    for (uint16_t c = 1; c <= kLetters; ++c)
        if (vowelLetter(c))
            m.nuclei.insert(Codes{c});
    for (const auto& [run, n] : runs)
        if (run.size() <= 3 && n >= 20)
            m.nuclei.insert(run);
    // Per number of nuclei: each ending's words by stressed nucleus.
    using Counts = std::map<int32_t, int32_t>;
    std::array<std::map<Codes, Counts>, kStressSets> endings;   // ending read backwards
    std::vector<std::pair<Codes, int32_t>> truth;
    for (size_t i : training) {
        const LexiconEntry& e = lexicon[i];
        if (e.stressed < 0 || aligned[i].size() != e.word.size())
            continue;
        int32_t letter = -1;
        for (size_t k = 0, phones = 0; k < aligned[i].size() && letter < 0; ++k) {
            phones += aligned[i][k].size();
            if (phones > static_cast<size_t>(e.stressed))
                letter = static_cast<int32_t>(k);
        }
        const Codes codes = codesOf(e.word);
        std::vector<int32_t> lengths;
        const std::vector<int32_t> starts = nucleusStarts(m, codes, &lengths);
        const auto n = static_cast<int32_t>(starts.size());
        int32_t nucleus = 0;
        for (int32_t k = 0; k < n; ++k)
            if (letter >= starts[static_cast<size_t>(k)] && letter < starts[static_cast<size_t>(k)] + lengths[static_cast<size_t>(k)])
                nucleus = k + 1;
        if (nucleus == 0 || n >= kStressSets)
            continue;
        truth.push_back({codes, starts[static_cast<size_t>(nucleus - 1)]});
        Codes backwards;
        ++endings[static_cast<size_t>(n)][backwards][nucleus];
        for (size_t k = 0; k < kLongestEnding && k < codes.size(); ++k) {
            backwards.push_back(codes[codes.size() - 1 - k]);
            ++endings[static_cast<size_t>(n)][backwards][nucleus];
        }
    }
    auto best = [](const Counts& c) {
        int32_t most = -1, at = 1;
        for (const auto& [nucleus, n] : c)
            if (n > most) {
                most = n;
                at = nucleus;
            }
        return at;
    };
    auto count = [](const Counts& c, int32_t nucleus) {
        const auto it = c.find(nucleus);
        return it == c.end() ? 0 : it->second;
    };
    m.defaults.fill(1);
    for (size_t n = 1; n < static_cast<size_t>(kStressSets); ++n) {
        const auto root = endings[n].find(Codes{});
        if (root == endings[n].end())
            continue;
        m.defaults[n] = best(root->second);
        // Depth first from the empty ending: a rule where an ending's words
        // are stressed otherwise than its parent says.
        std::vector<std::pair<Codes, int32_t>> rules;
        std::vector<std::pair<Codes, int32_t>> open{{Codes{}, m.defaults[n]}};
        while (!open.empty()) {
            const auto [ending, inherited] = open.back();
            open.pop_back();
            if (ending.size() >= kLongestEnding)
                continue;
            Codes child = ending;
            child.push_back(0);
            for (auto it = endings[n].lower_bound(child); it != endings[n].end() && it->first.size() > ending.size() &&
                                                          std::equal(ending.begin(), ending.end(), it->first.begin());
                 ++it) {
                if (it->first.size() != ending.size() + 1)
                    continue;
                const int32_t own = best(it->second);
                if (own != inherited && count(it->second, own) - count(it->second, inherited) >= minGain) {
                    rules.push_back({Codes(it->first.rbegin(), it->first.rend()), own});
                    open.push_back({it->first, own});
                } else {
                    open.push_back({it->first, inherited});
                }
            }
        }
        std::stable_sort(rules.begin(), rules.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        m.rules[n] = std::move(rules);
    }
    size_t right = 0;
    for (const auto& [codes, at] : truth)
        right += stressAt(m, codes) == at;
    m.right = truth.empty() ? 0 : static_cast<double>(right) / static_cast<double>(truth.size());
    return m;
}

void writeStress(const StressModel& m, pron_generator::Fields& f)
{
    f.nucleusIndex.assign(kLetters + 1, 0xFFFF);
    f.nucleusPatterns.clear();
    for (uint16_t c = 1; c <= kLetters; ++c) {
        auto it = m.nuclei.lower_bound(Codes{c});
        if (it == m.nuclei.end() || (*it)[0] != c)
            continue;
        f.nucleusIndex[c] = static_cast<uint16_t>(f.nucleusPatterns.size());
        for (; it != m.nuclei.end() && (*it)[0] == c; ++it) {
            f.nucleusPatterns.insert(f.nucleusPatterns.end(), it->begin(), it->end());
            f.nucleusPatterns.push_back(0);
        }
        f.nucleusPatterns.push_back(0);
    }
    f.nucleusPatternCount = static_cast<int32_t>(f.nucleusPatterns.size());
    f.defaultStress.assign(m.defaults.begin(), m.defaults.end());
    f.defaultStressCount = kStressSets - 1;
    std::map<Codes, uint16_t> offsets;
    f.stressRules.clear();
    f.stressStrings.clear();
    for (size_t n = 0; n < static_cast<size_t>(kStressSets); ++n) {
        f.stressSets[n] = m.rules[n].empty() ? -1 : static_cast<int32_t>(f.stressRules.size());
        f.stressSetSizes[n] = static_cast<int32_t>(m.rules[n].size());
        for (const auto& [ending, position] : m.rules[n]) {
            const auto [it, added] = offsets.emplace(ending, static_cast<uint16_t>(f.stressStrings.size()));
            if (added) {
                f.stressStrings.insert(f.stressStrings.end(), ending.begin(), ending.end());
                f.stressStrings.push_back(0);
            }
            f.stressRules.push_back({it->second, 1, static_cast<int8_t>(position)});
        }
    }
    f.stressRuleCount = static_cast<int32_t>(f.stressRules.size());
    f.stressStringCount = static_cast<int32_t>(f.stressStrings.size());
}

double entropy(const std::map<uint16_t, int32_t>& counts, int32_t total)
{
    double h = 0;
    for (const auto& [id, n] : counts)
        h -= n * std::log(static_cast<double>(n) / total);
    return h;
}

search_tables::TreeNode leafOf(const std::vector<const Sample*>& samples)
{
    std::map<uint16_t, int32_t> counts;
    for (const Sample* s : samples)
        ++counts[s->target];
    // Most samples first; on a tie an output before none (id 1), so a
    // letter split evenly between saying a vowel and leaving it to its
    // neighbour says it.
    std::vector<std::tuple<int32_t, bool, uint16_t>> order;
    for (const auto& [id, n] : counts)
        order.push_back({-n, id == 1, id});
    std::sort(order.begin(), order.end());
    std::vector<std::pair<int32_t, uint16_t>> ranked;
    for (const auto& [n, none, id] : order)
        ranked.push_back({n, id});
    std::vector<std::pair<uint16_t, uint8_t>> pairs;
    for (size_t k = 0; k < ranked.size() && k < static_cast<size_t>(kMaxAlternatives); ++k) {
        const double ratio = static_cast<double>(ranked[0].first) / ranked[k].first;
        pairs.push_back({ranked[k].second, static_cast<uint8_t>(std::min(255.0, std::round(20 * std::log(ratio))))});
    }
    return search_tables::pairLeaf(pairs);
}

search_tables::TreeNode grow(const std::vector<const Sample*>& samples, int32_t depth,
                             const LetterToSoundOptions& options)
{
    std::map<uint16_t, int32_t> all;
    for (const Sample* s : samples)
        ++all[s->target];
    const auto total = static_cast<int32_t>(samples.size());
    if (all.size() < 2 || total < options.minSamples || depth >= 24)
        return leafOf(samples);
    const double before = entropy(all, total);
    double bestGain = options.minGain;   // nats: less is noise
    int32_t bestSet = -1, bestPosition = 0;
    // Nearest positions first (left before right), so ties go to the closer letter.
    std::vector<int32_t> positions{options.reach};
    for (int32_t d = 1; d <= options.reach; ++d) {
        positions.push_back(options.reach - d);
        positions.push_back(options.reach + d);
    }
    for (int32_t p : positions)
        for (int32_t set = 0; set < kSets; ++set) {
            std::map<uint16_t, int32_t> yes, no;
            int32_t ny = 0;
            for (const Sample* s : samples) {
                if (inSet(set, s->context[static_cast<size_t>(p)])) {
                    ++yes[s->target];
                    ++ny;
                } else {
                    ++no[s->target];
                }
            }
            if (ny == 0 || ny == total)
                continue;
            const double gain = before - entropy(yes, ny) - entropy(no, total - ny);
            if (gain > bestGain) {
                bestGain = gain;
                bestSet = set;
                bestPosition = p;
            }
        }
    if (bestSet < 0)
        return leafOf(samples);
    std::vector<const Sample*> yes, no;
    for (const Sample* s : samples)
        (inSet(bestSet, s->context[static_cast<size_t>(bestPosition)]) ? yes : no).push_back(s);
    return search_tables::ask(bestSet, bestPosition, grow(yes, depth + 1, options),
                              grow(no, depth + 1, options));
}

// The leaf data the tree takes with at most `most` alternatives a leaf.
size_t leafData(const search_tables::TreeNode& node, size_t most)
{
    if (node.leaf())
        return std::min(node.pairs.size(), most);
    size_t n = 0;
    for (const search_tables::TreeNode& child : node.children)
        n += leafData(child, most);
    return n;
}

void keepAlternatives(search_tables::TreeNode& node, size_t most)
{
    if (node.leaf() && node.pairs.size() > most)
        node.pairs.resize(most);
    for (search_tables::TreeNode& child : node.children)
        keepAlternatives(child, most);
}

} // namespace

void fitLeafData(search_tables::TreeNode& root, size_t limit)
{
    size_t most = kMaxAlternatives;
    while (most > 1 && leafData(root, most) > limit)
        --most;
    keepAlternatives(root, most);
}

LetterToSoundResult trainLetterToSound(const std::vector<LexiconEntry>& words, int32_t heldBackEvery,
                                       const std::vector<LexiconEntry>& extra, const LetterToSoundOptions& options)
{
    LetterToSoundOptions grown = options;
    grown.reach = std::clamp(options.reach, 1, kMaxReach);
    const int32_t width = 2 * grown.reach + 1;
    LetterToSoundResult result;
    std::vector<size_t> training;
    size_t seen = 0;
    std::set<std::string> heldBackWords;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!spelt(words[i].word))
            continue;
        if (heldBackEvery > 0 && ++seen % static_cast<size_t>(heldBackEvery) == 0) {
            result.heldBack.push_back(i);
            heldBackWords.insert(words[i].word);
        } else {
            training.push_back(i);
        }
    }
    // The extra words learn alongside, never a held-back one.
    std::vector<LexiconEntry> lexicon = words;
    for (const LexiconEntry& e : extra)
        if (spelt(e.word) && !e.pron.empty() && !heldBackWords.count(e.word)) {
            training.push_back(lexicon.size());
            lexicon.push_back(e);
        }
    // Alignment by hard EM: the cheapest alignment under the last counts.
    const std::set<uint16_t> vowels(options.vowelPhones.begin(), options.vowelPhones.end());
    std::map<std::pair<char, Output>, double> costs;
    std::vector<std::vector<Output>> aligned(lexicon.size());
    if (options.softRounds > 0) {
        // Or by soft EM, then the cheapest alignment under its costs.
        costs = softCosts(lexicon, training, options.softRounds, vowels);
        for (size_t i : training) {
            aligned[i] = align(lexicon[i].word, lexicon[i].pron, costs, vowels);
            alignRuns(lexicon[i].word, aligned[i], vowels);
        }
    }
    for (int32_t round = 0; round < (options.softRounds > 0 ? 0 : 4); ++round) {
        std::map<std::pair<char, Output>, int32_t> counts;
        std::map<char, int32_t> letters;
        for (size_t i : training) {
            aligned[i] = align(lexicon[i].word, lexicon[i].pron, costs, vowels);
            alignRuns(lexicon[i].word, aligned[i], vowels);
            for (size_t k = 0; k < aligned[i].size(); ++k) {
                ++counts[{lexicon[i].word[k], aligned[i][k]}];
                ++letters[lexicon[i].word[k]];
            }
        }
        costs.clear();
        for (const auto& [key, n] : counts)
            costs[key] = -std::log(n / static_cast<double>(letters[key.first]));
    }
    // Output ids: 1 for none, then each distinct output in sorted order.
    std::map<Output, uint16_t> ids{{Output{}, 1}};
    for (size_t i : training)
        for (const Output& out : aligned[i])
            ids.emplace(out, 0);
    std::vector<search_tables::Alternatives> main(ids.size() + 1);
    uint16_t next = 2;
    for (auto& [out, id] : ids) {
        if (!out.empty())
            id = next++;
        main[id] = out.empty() ? search_tables::Alternatives{} : search_tables::Alternatives{out};
    }
    std::optional<StressModel> stress;
    if (options.stressMinGain > 0)
        stress = learnStress(lexicon, training, aligned, options.stressMinGain);
    std::vector<Sample> samples;
    std::array<std::map<Output, int32_t>, kLetters + 1> perLetter;
    for (size_t i : training) {
        const std::string& w = lexicon[i].word;
        if (aligned[i].size() != w.size())
            continue;
        ++result.trained;
        // The letters as the tree sees them: with the separator before the
        // stressed nucleus when the generator places one.
        const Codes seen = stress ? withSeparator(*stress, codesOf(w)) : codesOf(w);
        for (size_t k = 0, letter = 0; k < seen.size(); ++k) {
            if (seen[k] == kSeparator)
                continue;
            Sample s{};
            for (int32_t p = 0; p < width; ++p) {
                const auto j = static_cast<int64_t>(k) - width / 2 + p;
                s.context[static_cast<size_t>(p)] =
                    j >= 0 && j < static_cast<int64_t>(seen.size()) ? seen[static_cast<size_t>(j)] : 0;
            }
            s.target = ids[aligned[i][letter]];
            samples.push_back(s);
            ++perLetter[seen[k]][aligned[i][letter]];
            ++letter;
        }
    }
    std::vector<const Sample*> all;
    for (const Sample& s : samples)
        all.push_back(&s);
    search_tables::TreeNode root = all.empty() ? search_tables::pairLeaf({{1, 0}}) : grow(all, 0, grown);
    fitLeafData(root, kMaxLeafData);

    pron_generator::Fields& f = result.fields;
    f.common.stressId = 0;      // no stress or syllable marks: phoneme 0 is dropped
    f.common.syllableId = 0;
    f.common.mainRewrite = search_tables::rewrites(main);
    f.separator = kLetters + 1;
    f.contextWidth = width;
    f.phonemesPerLetter = 2;
    std::vector<std::pair<std::u16string, uint32_t>> letters;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        letters.push_back({std::u16string(1, c), static_cast<uint32_t>(c - u'a' + 1)});
    f.letters = search_tables::symbols<char16_t>(letters, false);
    const std::map<char16_t, Output> read = graphemeLetters();
    f.codesPerChar = 2;
    std::vector<std::u16string> graphemes;
    std::vector<search_tables::Alternatives> byGrapheme(1);
    for (const auto& [c, codes] : read) {   // sorted: a grapheme's id is its place
        graphemes.push_back(std::u16string(1, c));
        byGrapheme.push_back({codes});
    }
    f.graphemes = search_tables::sortedSymbols<char16_t>(graphemes);
    f.graphemeRewrite = search_tables::rewrites(byGrapheme);
    // Letters taken whole give their commonest phones.
    std::vector<search_tables::Alternatives> direct(kLetters + 1);
    for (size_t c = 1; c <= static_cast<size_t>(kLetters); ++c) {
        const Output* common = nullptr;
        int32_t most = 0;
        for (const auto& [out, n] : perLetter[c])
            if (n > most) {
                most = n;
                common = &out;
            }
        if (common != nullptr && !common->empty())
            direct[c] = {*common};
    }
    f.directRewrite = search_tables::rewrites(direct);
    f.nucleusIndex.assign(kLetters + 1, 0xFFFF);
    if (stress) {
        writeStress(*stress, f);
        result.stressRules = f.stressRuleCount;
        result.stressRight = stress->right;
    }
    // The separator's question only where there is a separator to ask for.
    std::vector<search_tables::Alternatives> sets(stress ? kSets : kSeparatorSet);
    sets[kEdgeSet] = {{0}};
    for (int32_t set = 1; set < static_cast<int32_t>(sets.size()); ++set) {
        std::vector<uint16_t> members;
        for (uint16_t c = 1; c <= kSeparator; ++c)
            if (inSet(set, c))
                members.push_back(c);
        sets[static_cast<size_t>(set)] = {members};
    }
    f.tree = search_tables::tree(root, search_tables::rewrites(sets), search_tables::kTreeStd, 4);
    return result;
}

std::optional<std::vector<std::vector<uint16_t>>> generatedPronunciations(const pron_generator::Fields& fields,
                                                                     const std::vector<std::string>& words,
                                                                     const std::string& scratch)
{
    const std::string path = scratch + "/letter_to_sound.tmp";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    if (tar == nullptr)
        return std::nullopt;
    BinFileWriter* w = BinFileWriter_Create(tar, kPGSubFileTag, nullptr);
    const bool written = w != nullptr && pron_generator::write(w, fields);
    const bool closed = (w == nullptr || BinFileWriter_Delete(w) == 0) && DVKTar_Close(tar) == 0;
    if (!written || !closed)
        return std::nullopt;
    tar = DVKTar_OpenForRead(path.c_str());
    PG* pg = tar != nullptr ? PG_LoadFromBinFile(tar, nullptr) : nullptr;
    if (tar != nullptr)
        DVKTar_Close(tar);
    std::remove(path.c_str());
    if (pg == nullptr)
        return std::nullopt;
    std::vector<std::vector<uint16_t>> out(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        std::vector<uint16_t> buffer(words[i].size() + 1, 0);
        if (!DVKUTF8_ToUnicode(words[i].c_str(), static_cast<int32_t>(buffer.size()), buffer.data()))
            continue;
        uint16_t pron[256];
        int32_t score = 0;
        if (PG_TextToMasterPron(pg, buffer.data(), 3, pron, 256, &score, 1, nullptr) < 1)
            continue;
        for (size_t k = 0; k < 256 && pron[k] != kPGPronEnd; ++k)
            out[i].push_back(pron[k]);
    }
    PG_Delete(pg);
    return out;
}

double letterToSoundAccuracy(const pron_generator::Fields& fields, const std::vector<LexiconEntry>& lexicon,
                             const std::vector<size_t>& entries, const std::string& scratch)
{
    std::vector<std::string> words;
    for (size_t i : entries)
        words.push_back(lexicon[i].word);
    const auto generated = generatedPronunciations(fields, words, scratch);
    if (!generated)
        return -1;
    int32_t right = 0;
    for (size_t k = 0; k < entries.size(); ++k)
        right += !(*generated)[k].empty() && (*generated)[k] == lexicon[entries[k]].pron;
    return entries.empty() ? 0 : static_cast<double>(right) / static_cast<double>(entries.size());
}

VowelFault vowelFault(const std::vector<uint16_t>& generated, const std::vector<uint16_t>& expected,
                      const std::function<bool(uint16_t)>& vowel)
{
    const auto count = [&](const std::vector<uint16_t>& p) { return std::count_if(p.begin(), p.end(), vowel); };
    const auto had = count(expected), said = count(generated);
    if (had > 0 && said == 0)
        return VowelFault::kVowelless;
    for (size_t k = 1; k < generated.size(); ++k)
        if (said > had && vowel(generated[k - 1]) && vowel(generated[k]))
            return VowelFault::kDoubled;
    return VowelFault::kNone;
}

size_t phonesRight(const std::vector<uint16_t>& generated, const std::vector<uint16_t>& expected)
{
    std::vector<size_t> row(generated.size() + 1);
    for (size_t b = 0; b <= generated.size(); ++b)
        row[b] = b;
    for (size_t a = 1; a <= expected.size(); ++a) {
        size_t diagonal = row[0];
        row[0] = a;
        for (size_t b = 1; b <= generated.size(); ++b) {
            const size_t up = row[b];
            row[b] = std::min({row[b] + 1, row[b - 1] + 1, diagonal + (expected[a - 1] != generated[b - 1])});
            diagonal = up;
        }
    }
    return expected.size() - std::min(expected.size(), row[generated.size()]);
}
