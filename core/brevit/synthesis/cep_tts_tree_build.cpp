// The unit tree of a request: tags, punctuation, pronunciations mapped to
// synthesis phones and syllables, phrases, accents, breaks and cuts.
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/lm_index_table.h"
#include "core/brevit/search/lm_rewrite.h"
#include "core/brevit/synthesis/cep_tts_front_end_parts.h"
#include "core/brevit/synthesis/tts.h"

#include <algorithm>

namespace {

// Turns a request's word ids into a tree of phrases, words, syllables and phones.
// CepTTSFrontEnd_BuildTree first fills one PlanWord per id with a tag and pronunciation, settles
// which words and marks are kept, and counts syllables and phones. planPhrases then groups the
// pronounceable words, the tree is allocated from those counts, and fillWord writes it by running
// the same pronunciation mapping a second time. Both passes must therefore see the same words and
// pronunciations, or the tree would be sized wrongly. Context rules, when present, may finally
// replace the whole tree.
struct PlanWord {
    VocId id;
    uint16_t tag;
    int32_t pron;
    int32_t punctuation;   // 0 word, else the end type it gives
    bool kept;
    int32_t breakClass;
    int32_t syllables;
    int32_t phones;
};

struct PlanPhrase {
    int32_t first;         // index into the tree words, in order
    int32_t count;
    int32_t endType;
};

// The order decides what counts as a sentence mark, since a form must be a contiguous run of it:
// "..." and "!?" match, while "?!" does not and is treated as a minor mark.
constexpr uint16_t kSentenceMarks[] = {u'.', u'.', u'.', u'!', u'?', u':'};

// True when the word's surface form is not empty and lies inside "...!?:".
bool sentencePunctuation(const Voc* voc, VocId id)
{
    CepTTSScratch scratch;
    const int32_t longest = std::max(Voc_GetMaxSurfaceFormLength(voc), 8);
    auto* surface = CepTTSScratch::zeroed<uint16_t>(int64_t{longest} + 1);
    auto* spoken = CepTTSScratch::zeroed<uint16_t>(int64_t{std::max(Voc_GetMaxSpokenFormLength(voc), 8)} + 1);
    Voc_GetOrthography(voc, id, surface, spoken);
    int32_t length = 0;
    while (surface[length] != 0)
        ++length;
    constexpr int32_t marks = sizeof kSentenceMarks / sizeof kSentenceMarks[0];
    // An empty form would match at every position, so it is turned away before the search.
    if (length == 0 || length > marks)
        return false;
    for (int32_t at = 0; at + length <= marks; ++at)
        if (std::equal(surface, surface + length, kSentenceMarks + at))
            return true;
    return false;
}

// Drops and merges punctuation: none at the start or after a sentence end,
// no comma after a comma, a sentence mark replacing the comma before it.
void punctuate(const CepTTSFrontEnd* f, PlanWord* w, int32_t n)
{
    // Starting as if a sentence had just ended drops leading marks. The state is 0 after a word,
    // else the kind of the last kept mark: after a word, the marks ", . ?" keep the comma, then
    // replace it by the full stop, then drop the question mark.
    int32_t state = kCepTTSEndSentence;
    int32_t lastComma = -1;
    for (int32_t i = 0; i < n; ++i) {
        // An unknown word is left out and does not change the state, so marks on either side of it
        // meet as neighbours.
        if (w[i].id == kVocNoId)
            continue;
        if (w[i].tag != f->punctuationTagA && w[i].tag != f->punctuationTagB) {
            w[i].kept = true;
            state = 0;
            continue;
        }
        const int32_t kind = sentencePunctuation(f->vocabulary, w[i].id) ? kCepTTSEndSentence : kCepTTSEndMinor;
        if (state == kCepTTSEndSentence || (state == kCepTTSEndMinor && kind == kCepTTSEndMinor))
            continue;
        // lastComma is valid here, because the minor state is set only together with it.
        if (state == kCepTTSEndMinor)
            w[lastComma].kept = false;
        w[i].kept = true;
        w[i].punctuation = kind;
        state = kind;
        lastComma = i;
    }
}

// The synthesis symbols of a pronunciation: stress marks, syllable ends
// and phones, each syllable opened at its first phone.
class PronMapper {
public:
    // Without an owner both marks are 0, a value map skips, so no symbol is then taken as a stress
    // or a syllable end.
    PronMapper(const CepTTSFrontEnd* f)
        : m_table(f->phones->pronToPhoneRewrites),
          m_stress(f->owner != nullptr ? f->owner->headerShorts[0] : 0),
          m_close(f->owner != nullptr ? f->owner->headerShorts[1] : 0)
    {
    }

    // open(stressed) starts a syllable, stress() marks the open one,
    // phone(id) adds to it.
    template <typename Open, typename Stress, typename Phone>
    void map(const uint16_t* pron, Open&& open, Stress&& stress, Phone&& phone) const
    {
        // Both flags live across the whole pronunciation, so a syllable may span several source
        // symbols. A stress seen while no syllable is open waits in pending for the next one:
        // stress, t, a, close, n gives open(true), t, a, open(false), n.
        bool isOpen = false;
        bool pending = false;
        for (; *pron != kLMRewriteEnd; ++pron) {
            const uint16_t* list = nullptr;
            int32_t length = 0;
            LMRewrite_GetRewritesForId(m_table, *pron, &list, &length);
            for (int32_t k = 0; k < length; ++k) {
                const uint16_t s = list[k];
                if (s == 0)
                    continue;
                if (s == m_stress) {
                    if (isOpen)
                        stress();
                    else
                        pending = true;
                } else if (s == m_close) {
                    // Only the flag changes; the next phone does the opening, so repeated or
                    // trailing closes make no empty syllables.
                    isOpen = false;
                } else {
                    if (!isOpen)
                        open(pending);
                    isOpen = true;
                    pending = false;
                    phone(s);
                }
            }
        }
    }

private:
    const LMRewrite* m_table;
    uint16_t m_stress;
    uint16_t m_close;
};

// The pronunciation the word speaks (its index past the word's prons takes
// pron 0); null when it has none.
class PronSource {
public:
    // At least one row is allocated, so that index 0 exists even if the vocabulary reports no
    // pronunciations.
    explicit PronSource(const Voc* voc)
        : m_voc(voc), m_rows(std::max(Voc_GetMaxNumPronunciations(voc), 1)),
          m_columns(std::max(Voc_GetMaxMasterPronunciationLength(voc), 0) + 2)
    {
        m_prons = CepTTSScratch::zeroed<uint16_t*>(m_rows);
        for (int32_t r = 0; r < m_rows; ++r)
            m_prons[r] = CepTTSScratch::zeroed<uint16_t>(m_columns);
    }

    // The result points into buffers shared by all calls and is overwritten by the next get, so
    // use it before asking for another word.
    const uint16_t* get(VocId id, int32_t index) const
    {
        const int32_t count = std::min(Voc_GetMasterPronunciations(m_voc, id, m_rows, m_prons, nullptr), m_rows);
        if (count < 1)
            return nullptr;
        // Tagging gives -1 when it has no pronunciation to name, and that also lands on 0.
        return m_prons[index >= 0 && index < count ? index : 0];
    }

private:
    const Voc* m_voc;
    int32_t m_rows;
    int32_t m_columns;
    uint16_t** m_prons = nullptr;
};

// Uses the mapper and source that fillWord uses later, so the totals that size the tree agree with
// what is written. A word without a pronunciation keeps zero counts.
void countPhones(const PronMapper& mapper, const PronSource& source, PlanWord& w)
{
    const uint16_t* pron = source.get(w.id, w.pron);
    if (pron != nullptr)
        mapper.map(pron, [&](bool) { ++w.syllables; }, [] {}, [&](uint16_t) { ++w.phones; });
}

// Phrases of the tree words, cut where they run too long.
int32_t planPhrases(const CepTTSFrontEnd* f, const PlanWord* w, int32_t n, PlanPhrase* phrases,
                    int32_t* treeWords)
{
    // syllables and classes are indexed by tree word, not by request word; treeWords[j] leads from
    // tree word j back to its place in w.
    CepTTSScratch scratch;
    auto* syllables = CepTTSScratch::zeroed<int32_t>(n);
    auto* classes = CepTTSScratch::zeroed<int32_t>(n);
    auto* cuts = CepTTSScratch::zeroed<int32_t>(n);
    int32_t words = 0;
    int32_t count = 0;
    int32_t first = 0;
    auto close = [&](int32_t endType) {
        // A mark with no pronounceable word since the last phrase makes no phrase.
        if (words == first)
            return;
        // Cuts count words from the start of this phrase. With first 4, words 11 and cuts 3 and 5,
        // the phrases are words 4 to 6, 7 to 8 and 9 to 10; the inner ones end as minor and the
        // last takes endType.
        const int32_t made = CepTTSFrontEnd_SplitPhrase(f, syllables + first, classes + first, words - first, cuts);
        int32_t start = first;
        for (int32_t c = 0; c < made; ++c) {
            phrases[count++] = {start, first + cuts[c] - start, kCepTTSEndMinor};
            start = first + cuts[c];
        }
        phrases[count++] = {start, words - start, endType};
        first = words;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (!w[i].kept)
            continue;
        if (w[i].punctuation != 0) {
            close(w[i].punctuation);
        } else if (w[i].phones > 0) {
            // Kept words that gave no phones are passed over, so each tree word has at least one.
            syllables[words] = w[i].syllables;
            classes[words] = w[i].breakClass;
            treeWords[words++] = i;
        }
    }
    // Closes the words after the last mark. If the text ended in a comma this adds nothing, and
    // the step below still turns the last phrase into a sentence end.
    close(kCepTTSEndSentence);
    if (count > 0)
        phrases[count - 1].endType = kCepTTSEndSentence;
    return count;
}

void fillWord(const CepTTSFrontEnd* f, const PronMapper& mapper, const PronSource& source, const PlanWord& p,
              int32_t position, CepTTSUnitTree* t, int32_t* phone)
{
    // Words, syllables and phrases are numbered from 1, so the count is raised before the slot is
    // used.
    CepTTSWord& w = t->words[++t->wordCount];
    w.vocId = p.id;
    w.tag = p.tag;
    w.posClass = LMIndexTable_Get(f->posClassTable, p.tag);
    const int32_t semantic = Voc_GetSemanticId(f->vocabulary, p.id);
    w.semanticId = semantic == -1 ? 0 : static_cast<uint32_t>(semantic);
    w.breakClass = p.breakClass;
    w.position = position;
    // The first syllable is not open yet; it will take the next number when the mapping reaches a
    // phone.
    w.firstSyllable = t->syllableCount + 1;
    w.firstPhone = *phone;
    const bool accented = w.posClass == f->accentClass;
    // The pronunciation cannot be null here, since planPhrases admits only words in which
    // countPhones found phones.
    mapper.map(
        source.get(p.id, p.pron),
        [&](bool stressed) {
            CepTTSSyllable& y = t->syllables[++t->syllableCount];
            y.stress = stressed ? 1 : 0;
            y.accent = stressed && accented ? 1 : 0;
            y.firstPhone = *phone;
        },
        [&] {
            // A stress mark may follow the first phone, so stress and accent are corrected on the
            // syllable already open.
            CepTTSSyllable& y = t->syllables[t->syllableCount];
            y.stress = 1;
            y.accent = accented ? 1 : 0;
        },
        [&](uint16_t id) {
            t->phones[(*phone)++] = id;
            ++t->syllables[t->syllableCount].phoneCount;
        });
    w.syllableCount = t->syllableCount + 1 - w.firstSyllable;
    w.phoneCount = *phone - w.firstPhone;
}

// Holds a new tree until it is handed out; frees it otherwise (an engine
// error unwinding past included, as when the rewrite runs out of scratch).
class HeldTree {
public:
    explicit HeldTree(CepTTSUnitTree* tree) : m_tree(tree) {}
    ~HeldTree() { CepTTSUnitTree_Delete(m_tree); }
    HeldTree(const HeldTree&) = delete;
    HeldTree& operator=(const HeldTree&) = delete;

    // A reference to the pointer, so that CepTTSFrontEnd_RewriteTree can swap the tree in place
    // and the new one stays owned here.
    CepTTSUnitTree*& get() { return m_tree; }
    CepTTSUnitTree* release()
    {
        CepTTSUnitTree* tree = m_tree;
        m_tree = nullptr;
        return tree;
    }

private:
    CepTTSUnitTree* m_tree;
};

} // namespace

// Returns the phone count with pauses, 0 when there is nothing to speak, or -1 when the tree
// cannot be created; *tree stays null in the last two cases. On success the caller owns the tree.
int32_t CepTTSFrontEnd_BuildTree(CepTTSFrontEnd* f, int32_t n, const VocId* ids, CepTTSUnitTree** tree)
{
    *tree = nullptr;
    if (n < 1)
        return 0;
    CepTTSScratch scratch;
    auto* w = CepTTSScratch::zeroed<PlanWord>(n);
    // CepTTSFrontEnd_TagCandidates writes a fallback even when there are no tags, so one slot is
    // the least it needs.
    const int32_t capacity = std::max(f->tagRewrites->dataLength, 1);
    auto* candidates = CepTTSScratch::zeroed<CepTTSTagCandidate>(capacity);
    for (int32_t i = 0; i < n; ++i) {
        w[i].id = ids[i];
        // The id is passed by address because tagging may change it to kVocNoId, which punctuate
        // then reads.
        const int32_t m = CepTTSFrontEnd_TagCandidates(f, &w[i].id, candidates, capacity);
        const CepTTSTagCandidate& c = candidates[CepTTSTagging_Choose(candidates, m)];
        w[i].tag = c.tag;
        w[i].pron = c.pron;
    }
    punctuate(f, w, n);

    auto* tags = CepTTSScratch::zeroed<uint16_t>(n);
    auto* classes = CepTTSScratch::zeroed<int32_t>(n);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (w[i].kept)
            tags[kept++] = w[i].tag;
    // Break classes are worked out over the kept words and marks alone, so the loop below walks
    // them with its own index k.
    CepTTSFrontEnd_BreakClasses(f, tags, kept, classes);
    const PronMapper mapper(f);
    const PronSource source(f->vocabulary);
    int32_t k = 0;
    int64_t syllables = 0;
    int64_t phones = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!w[i].kept)
            continue;
        w[i].breakClass = classes[k++];
        if (w[i].punctuation != 0) {
            // The word before a kept mark ends its phrase there.
            for (int32_t j = i - 1; j >= 0; --j)
                if (w[j].kept) {
                    // A mark's own class is left alone; only a word gets -1.
                    w[j].breakClass = w[j].punctuation == 0 ? -1 : w[j].breakClass;
                    break;
                }
            continue;
        }
        countPhones(mapper, source, w[i]);
        syllables += w[i].syllables;
        phones += w[i].phones;
    }
    if (syllables == 0)
        return 0;

    auto* phrases = CepTTSScratch::zeroed<PlanPhrase>(n);
    auto* treeWords = CepTTSScratch::zeroed<int32_t>(n);
    const int32_t phraseCount = planPhrases(f, w, n, phrases, treeWords);
    int32_t wordCount = 0;
    for (int32_t p = 0; p < phraseCount; ++p)
        wordCount += phrases[p].count;
    // The phones need one extra slot for the opening pause and one for the pause after each
    // phrase: 9 phones in 2 phrases take 12.
    HeldTree held(CepTTSUnitTree_Create(phraseCount, wordCount, syllables, phones + phraseCount + 1));
    CepTTSUnitTree* t = held.get();
    if (t == nullptr)
        return -1;
    int32_t phone = 1;   // phone 0 is the opening pause
    for (int32_t p = 0; p < phraseCount; ++p) {
        CepTTSPhrase& phrase = t->phrases[++t->phraseCount];
        phrase.endType = phrases[p].endType;
        phrase.firstWord = t->wordCount + 1;
        phrase.wordCount = phrases[p].count;
        for (int32_t j = phrases[p].first; j < phrases[p].first + phrases[p].count; ++j)
            fillWord(f, mapper, source, w[treeWords[j]], treeWords[j], t, &phone);
        t->phones[phone++] = kCepTTSPause;
    }
    t->phoneCount = phone;
    // The tree must be complete before this, as the rules work from its phrases, words and
    // syllables.
    if (f->rules != nullptr)
        CepTTSFrontEnd_RewriteTree(f, &held.get());
    *tree = held.release();
    // Read from the tree that was handed out, since the rewrite may have replaced the one built
    // above and changed the count.
    return (*tree)->phoneCount;
}
