#include "tools/brevit_train/letter_to_sound.h"

#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr int32_t kLetters = 26;
constexpr int32_t kMaxReach = 6;
constexpr int32_t kMaxWidth = 2 * kMaxReach + 1;   // the letter in the middle
// Question 0 asks for the word's edge: the generator answers it yes for
// code 0 alone, and every other question no for code 0. Questions 1-26 ask
// for one letter, the rest for a class of letters.
constexpr int32_t kEdgeSet = 0;
constexpr const char* kLetterClasses[] = {"aeiouy", "aeiou", "lmnr", "csxz", "bdgvz", "ptk", "fv", "hw", "ei", "ou"};
constexpr int32_t kSets = kLetters + 1 + static_cast<int32_t>(std::size(kLetterClasses));
constexpr int32_t kMaxAlternatives = 4;

using Output = std::vector<uint16_t>;   // a letter's phones

bool spelt(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The phones each letter yields on the cheapest path; costs per letter and
// output, lengths 0 to 2.
std::vector<Output> align(const std::string& word, const Output& pron,
                          const std::map<std::pair<char, Output>, double>& costs)
{
    const size_t n = word.size(), m = pron.size();
    constexpr double kInf = 1e30;
    std::vector<std::vector<double>> best(n + 1, std::vector<double>(m + 1, kInf));
    std::vector<std::vector<int>> step(n + 1, std::vector<int>(m + 1, -1));
    best[0][0] = 0;
    auto cost = [&](char letter, const Output& out) {
        const auto it = costs.find({letter, out});
        if (it != costs.end())
            return it->second;
        // Unseen: one phone is likeliest, none or two less so.
        return 8.0 + 2.0 * std::abs(static_cast<double>(out.size()) - 1);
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

struct Sample {
    std::array<uint16_t, kMaxWidth> context;   // the first 2 * reach + 1 used
    uint16_t target;   // output id
};

bool inSet(int32_t set, uint16_t code)
{
    if (set == kEdgeSet)
        return code == 0;
    if (set > kLetters)
        return code != 0 && std::strchr(kLetterClasses[set - kLetters - 1], 'a' + code - 1) != nullptr;
    return code == set;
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
    std::vector<std::pair<int32_t, uint16_t>> ranked;
    for (const auto& [id, n] : counts)
        ranked.push_back({-n, id});
    std::sort(ranked.begin(), ranked.end());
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

} // namespace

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
    std::map<std::pair<char, Output>, double> costs;
    std::vector<std::vector<Output>> aligned(lexicon.size());
    for (int32_t round = 0; round < 4; ++round) {
        std::map<std::pair<char, Output>, int32_t> counts;
        std::map<char, int32_t> letters;
        for (size_t i : training) {
            aligned[i] = align(lexicon[i].word, lexicon[i].pron, costs);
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
    std::vector<Sample> samples;
    std::array<std::map<Output, int32_t>, kLetters + 1> perLetter;
    for (size_t i : training) {
        const std::string& w = lexicon[i].word;
        if (aligned[i].size() != w.size())
            continue;
        ++result.trained;
        for (size_t k = 0; k < w.size(); ++k) {
            Sample s{};
            for (int32_t p = 0; p < width; ++p) {
                const auto j = static_cast<int64_t>(k) - width / 2 + p;
                s.context[static_cast<size_t>(p)] =
                    j >= 0 && j < static_cast<int64_t>(w.size()) ? static_cast<uint16_t>(w[static_cast<size_t>(j)] - 'a' + 1) : 0;
            }
            s.target = ids[aligned[i][k]];
            samples.push_back(s);
            ++perLetter[static_cast<size_t>(w[k] - 'a' + 1)][aligned[i][k]];
        }
    }
    std::vector<const Sample*> all;
    for (const Sample& s : samples)
        all.push_back(&s);
    const search_tables::TreeNode root = all.empty() ? search_tables::pairLeaf({{1, 0}}) : grow(all, 0, grown);

    pron_generator::Fields& f = result.fields;
    f.common.stressId = 0;      // no stress or syllable marks: phoneme 0 is dropped
    f.common.syllableId = 0;
    f.common.mainRewrite = search_tables::rewrites(main);
    f.separator = kLetters + 1;
    f.codesPerChar = 1;
    f.contextWidth = width;
    f.phonemesPerLetter = 2;
    std::vector<std::pair<std::u16string, uint32_t>> letters;
    std::vector<std::u16string> graphemes;
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        letters.push_back({std::u16string(1, c), static_cast<uint32_t>(c - u'a' + 1)});
        graphemes.push_back(std::u16string(1, c));
        graphemes.push_back(std::u16string(1, static_cast<char16_t>(c - u'a' + u'A')));
    }
    f.letters = search_tables::symbols<char16_t>(letters, false);
    // Sorted graphemes: "A".."Z" are ids 1-26, "a".."z" 27-52.
    f.graphemes = search_tables::sortedSymbols<char16_t>(graphemes);
    std::vector<search_tables::Alternatives> byGrapheme(2 * kLetters + 1);
    for (uint16_t k = 1; k <= kLetters; ++k)
        byGrapheme[k] = byGrapheme[k + kLetters] = {{k}};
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
    std::vector<search_tables::Alternatives> sets(kSets);
    sets[kEdgeSet] = {{0}};
    for (int32_t set = 1; set < kSets; ++set) {
        std::vector<uint16_t> members;
        for (uint16_t c = 1; c <= kLetters; ++c)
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
        std::vector<uint16_t> buffer(words[i].begin(), words[i].end());
        buffer.push_back(0);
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
