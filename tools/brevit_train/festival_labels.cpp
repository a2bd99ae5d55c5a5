/*
 * Compares two phone labellings of the same utterance word by word and tallies where they
 * disagree. wordsByStarts cuts a flat phone string into words, compareLabels pairs the words by
 * position and aligns each differing pair, and commonSubstitutions prints the tally. Counts add up
 * in one LabelDifference over many utterances.
 */
#include "tools/brevit_train/festival_labels.h"

#include <algorithm>

// The first phone opens a word whatever its flag, and missing flags count as 0. Phones 5 6 7 with
// starts 1 0 1 give {5 6} and {7}.
std::vector<std::vector<uint16_t>> wordsByStarts(const std::vector<uint16_t>& phones,
                                                 const std::vector<uint8_t>& starts)
{
    std::vector<std::vector<uint16_t>> words;
    for (size_t k = 0; k < phones.size(); ++k) {
        if (words.empty() || (k < starts.size() && starts[k] != 0))
            words.emplace_back();
        words.back().push_back(phones[k]);
    }
    return words;
}

namespace {

// The edit alignment of two phone strings (unit costs), as pairs; -1 marks
// a phone one side lacks.
std::vector<std::pair<int32_t, int32_t>> editAlignment(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    // cost[i][j] is the least number of edits between the first i phones of a and the first j of
    // b.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int32_t>> cost(n + 1, std::vector<int32_t>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        cost[i][0] = static_cast<int32_t>(i);
    for (size_t j = 0; j <= m; ++j)
        cost[0][j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                                   cost[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::vector<std::pair<int32_t, int32_t>> path;
    // Walks back from the end, preferring a pairing, then a phone only a has. For {1 2} against {1
    // 3 2} the path is (1,1), (-1,3), (2,2).
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)) {
            path.push_back({a[i - 1], b[j - 1]});
            --i, --j;
        } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
            path.push_back({a[i - 1], -1});
            --i;
        } else {
            path.push_back({-1, b[j - 1]});
            --j;
        }
    }
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

void compareLabels(const PhoneSet& set, const std::vector<std::vector<uint16_t>>& espeak,
                   const std::vector<std::vector<uint16_t>>& festival, LabelDifference& diff)
{
    // With different word counts, pairing by position would match unrelated words.
    if (espeak.size() != festival.size()) {
        ++diff.linesSkipped;
        return;
    }
    auto name = [&](int32_t p) { return p < 0 ? std::string("-") : set.names[static_cast<size_t>(p)]; };
    for (size_t w = 0; w < espeak.size(); ++w) {
        ++diff.words;
        if (espeak[w] == festival[w])
            continue;
        ++diff.differing;
        for (const auto& [e, f] : editAlignment(espeak[w], festival[w]))
            if (e != f)
                ++diff.substitutions[{name(e), name(f)}];
    }
}

std::string commonSubstitutions(const LabelDifference& diff, size_t count)
{
    // Counts are negated so that an ascending sort puts the largest first and breaks ties
    // alphabetically.
    std::vector<std::pair<int32_t, std::string>> ranked;
    for (const auto& [pair, n] : diff.substitutions)
        ranked.push_back({-n, pair.first + ">" + pair.second});
    std::sort(ranked.begin(), ranked.end());
    std::string out;
    for (size_t k = 0; k < std::min(count, ranked.size()); ++k)
        out += (k ? ", " : "") + ranked[k].second + " " + std::to_string(-ranked[k].first);
    return out;
}
