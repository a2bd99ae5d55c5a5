// The results the engine remembers of earlier utterances: the recent-result
// history over its 40-word store, the top-choice records of single-word
// utterances and the utterances kept for re-recognition, filled at the end
// of a choice-list build and forgotten with a discarded utterance.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/word_graph.h"
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"
#include "tests/support/scripted_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using Words = std::vector<uint32_t>;

class RescoringTablesTest : public GrammarIRTest {
protected:
    void record(BrevitEngine* e, int32_t id, const Words& words, int32_t score = 100)
    {
        inEngine(e, [&](BrevitEngine* en) {
            BrevitPriv_RecordRecentResult(en, id, static_cast<int32_t>(words.size()), words.data(), score);
        });
    }
    static int32_t find(BrevitEngine* e, int32_t id, Words* words = nullptr)
    {
        BrevitRecentResult* entry = nullptr;
        const int32_t found = BrevitPriv_FindRecentResult(e, id, &entry);
        if (found == 1 && words != nullptr)
            words->assign(e->rescoring.wordStore + entry->wordOffset,
                          e->rescoring.wordStore + entry->wordOffset + entry->wordCount);
        return found;
    }
    static Words run(uint32_t first, int32_t n)
    {
        Words w;
        for (int32_t i = 0; i < n; ++i)
            w.push_back(first + static_cast<uint32_t>(i));
        return w;
    }
    static std::vector<int32_t> historyIds(BrevitEngine* e)
    {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < kBrevitRecentResults; ++i)
            ids.push_back(e->rescoring.history[i].utteranceId);
        return ids;
    }
    // Decoder 0 as a scripted decoder whose non-acoustic score is 30.
    Decoder* scriptedDecoder0(BrevitEngine* e)
    {
        inEngine(e, [&](BrevitEngine* en) {
            Decoder_Delete(en->decoder0, 0);
            en->decoder0 = m_script.create();
            m_script.answer = 30;
            en->currentDecoder = en->decoder0;
        });
        // Kept utterances get graphs of their own to free.
        m_script.makeGraph = [e] { return WordGraph_Create(e->acousticModel0, e->vocabulary, 0, 8, 0, 0, 0, 0); };
        return e->decoder0;
    }
    // The current list holds these choices and scores.
    static void choices(BrevitEngine* e, const std::vector<std::pair<int32_t, Words>>& list)
    {
        BrevitChoiceList* l = e->choiceLists[0];
        int32_t at = 0;
        l->count = 0;
        for (const auto& [score, words] : list) {
            l->scores[l->count++] = score;
            for (uint32_t w : words)
                l->wordIds[at++] = w;
            l->wordIds[at++] = 0xFFFFFFFFu;
        }
    }
    ScriptedDecoder m_script;
};

// An entry whose last words fell off the store stays out of it when an
// entry before it goes: coming back "in the store" it would read stale slots.
TEST_F(RescoringTablesTest, AnEntryThatLostWordsStaysOutOfTheStore)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    record(e, 1, run(100, 20));
    record(e, 2, run(200, 15));
    record(e, 3, run(300, 6));
    EXPECT_EQ(find(e, 1), 2);
    Words got;
    EXPECT_EQ(find(e, 2, &got), 1);
    EXPECT_EQ(got, run(200, 15));

    record(e, 2, run(400, 2));
    EXPECT_EQ(historyIds(e)[0], 2);
    EXPECT_EQ(find(e, 1), 2);
    EXPECT_EQ(find(e, 2, &got), 1);
    EXPECT_EQ(got, run(400, 2));
    EXPECT_EQ(find(e, 3, &got), 1);
    EXPECT_EQ(got, run(300, 6));
}

TEST_F(RescoringTablesTest, HistoryRowsKeepNewestFirst)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    record(e, 1, {11, 12});
    record(e, 2, {21});
    // The same words again change nothing.
    const std::vector<BrevitRecentResult> before(e->rescoring.history, e->rescoring.history + kBrevitRecentResults);
    const Words store(e->rescoring.wordStore, e->rescoring.wordStore + kBrevitRecentWordStore);
    record(e, 1, {11, 12}, 999);
    for (int32_t i = 0; i < kBrevitRecentResults; ++i) {
        EXPECT_EQ(e->rescoring.history[i].utteranceId, before[static_cast<size_t>(i)].utteranceId);
        EXPECT_EQ(e->rescoring.history[i].score, before[static_cast<size_t>(i)].score);
    }
    EXPECT_EQ(Words(e->rescoring.wordStore, e->rescoring.wordStore + kBrevitRecentWordStore), store);
    // Other words move it to the top.
    record(e, 1, {13}, 50);
    EXPECT_EQ(historyIds(e)[0], 1);
    EXPECT_EQ(historyIds(e)[1], 2);
    EXPECT_EQ(historyIds(e)[2], -1);
    EXPECT_EQ(e->rescoring.history[0].score, 50);
    Words got;
    EXPECT_EQ(find(e, 1, &got), 1);
    EXPECT_EQ(got, Words{13});
    EXPECT_EQ(find(e, 2, &got), 1);
    EXPECT_EQ(got, Words{21});
    // The current list's recent words are the last recorded.
    EXPECT_EQ(e->choiceLists[0]->recentWordCount, 1);
    EXPECT_EQ(e->choiceLists[0]->recentWords[0], 13u);

    // A 21st utterance drops the oldest.
    for (int32_t id = 10; id < 30; ++id)
        record(e, id, {static_cast<uint32_t>(id)});
    EXPECT_EQ(find(e, 2), 0);
    EXPECT_EQ(find(e, 1), 0);
    EXPECT_EQ(find(e, 10), 1);
    EXPECT_EQ(historyIds(e)[0], 29);
    // A 41st word in the store: the oldest entry's words fall out.
    record(e, 40, run(500, 30));
    EXPECT_EQ(find(e, 10), 0);   // pushed out by the 21st
    EXPECT_EQ(find(e, 11), 2);   // after 30 + 18 words
    EXPECT_EQ(find(e, 20), 1);   // the 40th word is its last
    EXPECT_EQ(find(e, 77), 0);
}

// After any sequence of recordings, every entry reported in the store reads
// back the words last recorded for its utterance. An entry that fell out of
// the store and was recorded again keeps an older entry beside the new one,
// so a forgotten utterance may still be found out of the store.
TEST_F(RescoringTablesTest, StoredWordsAlwaysReadBackAsRecorded)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    std::mt19937 random(80);
    std::map<int32_t, Words> last;
    std::set<int32_t> seen;
    for (int step = 0; step < 3000; ++step) {
        const auto id = static_cast<int32_t>(random() % 30);
        const auto n = static_cast<int32_t>(random() % 26);
        Words words;
        for (int32_t i = 0; i < n; ++i)
            words.push_back(static_cast<uint32_t>(random() % 8));
        if (random() % 7 == 0) {
            inEngine(e, [&](BrevitEngine* en) { BrevitPriv_ForgetUtteranceResults(en, id); });
            last.erase(id);
        } else {
            record(e, id, words);
            last[id] = words;
            seen.insert(id);
        }
        for (const auto& [known, words] : last) {
            Words got;
            if (find(e, known, &got) == 1) {
                ASSERT_EQ(got, words) << "step " << step << " id " << known;
            }
        }
        for (int32_t other = 0; other < 30; ++other)
            if (last.count(other) == 0) {
                ASSERT_EQ(find(e, other), seen.count(other) == 0 ? 0 : find(e, other) == 2 ? 2 : 0)
                    << "step " << step << " id " << other;
            }
    }
}

TEST_F(RescoringTablesTest, TopChoicesAreKeptForModesOneAndSevenOnly)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    scriptedDecoder0(e);
    choices(e, {{500, {7, 8}}, {520, {9}}});
    struct Row {
        int32_t mode;
        uint32_t id;
        bool kept;
    };
    for (const Row& row : std::vector<Row>{{3, 5, false}, {2, 6, false}, {1, 7, true}, {7, 8, true}}) {
        e->recognition.modeArgument = row.mode;
        e->recognitionMode = row.mode == 7 ? 1 : row.mode;
        inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, row.id); });
        BrevitTopChoiceSlot* slot = nullptr;
        EXPECT_EQ(BrevitPriv_FindTopChoiceRecord(e, static_cast<int32_t>(row.id), &slot), row.kept ? 1 : 0)
            << row.mode;
        // Every build records the best choice in the history.
        EXPECT_EQ(find(e, static_cast<int32_t>(row.id)), 1) << row.mode;
    }
    BrevitTopChoiceSlot* slot = nullptr;
    ASSERT_EQ(BrevitPriv_FindTopChoiceRecord(e, 7, &slot), 1);
    const int32_t* r = slot->record;
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], -1);
    EXPECT_EQ(r[2], 500);
    EXPECT_EQ(r[3], 520);
    EXPECT_EQ(r[4], 0x40000000);
    EXPECT_EQ(r[12], 470);   // score less the decoder's non-acoustic 30
    EXPECT_EQ(r[13], 490);
    EXPECT_EQ(r[14], 0x40000000);
    EXPECT_EQ(r[22], 7);
    EXPECT_EQ(r[23], 9);
    EXPECT_EQ(r[24], -1);
    EXPECT_EQ(e->rescoring.highestTopChoiceId, 8);

    // A full table reuses the slot of the lowest id; a left context gives
    // its first word.
    e->recognition.modeArgument = 1;
    e->recognition.leftContextCount = 2;
    e->recognition.leftContext[0] = 44;
    e->recognition.leftContext[1] = 45;
    choices(e, {{300, {3}}});
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 12); });
    EXPECT_EQ(BrevitPriv_FindTopChoiceRecord(e, 7, nullptr), 0);
    ASSERT_EQ(BrevitPriv_FindTopChoiceRecord(e, 12, &slot), 1);
    EXPECT_EQ(slot->record[0], 1);
    EXPECT_EQ(slot->record[1], 44);
    EXPECT_EQ(slot->record[3], 0x40000000);
    EXPECT_EQ(slot->record[23], -1);
    // Filled once: a second build of the same utterance changes nothing.
    choices(e, {{1, {4}}});
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 12); });
    EXPECT_EQ(slot->record[2], 300);
    // Forgetting marks the slot -3, and the next record takes it first.
    EXPECT_EQ(Brevit_DiscardUtterance(e, 12), EBrevit_OK);
    EXPECT_EQ(slot->utteranceId, -3);
    EXPECT_EQ(find(e, 12), 0);
    EXPECT_EQ(BrevitPriv_FindTopChoiceRecord(e, 12, nullptr), 0);
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 13); });
    EXPECT_EQ(slot->utteranceId, 13);
    // An empty list fills nothing.
    choices(e, {});
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 14); });
    EXPECT_EQ(find(e, 14), 0);
}

TEST_F(RescoringTablesTest, UtterancesAreKeptInModeTwoOnDecoderZero)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    scriptedDecoder0(e);
    e->recognition.modeArgument = 2;
    e->recognitionMode = 2;
    e->recognition.leftContextCount = 1;
    e->recognition.leftContext[0] = 77;
    choices(e, {{500, {7, 8}}, {520, {9}}});
    for (uint32_t id : {4u, 5u, 6u})
        inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, id); });
    // Two records: 4 was the oldest and gave way to 6.
    std::vector<int32_t> ids;
    for (int32_t s = 0; s < 2; ++s) {
        const BrevitKeptUtterance& k = e->rescoring.kept[s];
        ids.push_back(k.utteranceId);
        EXPECT_EQ(k.inUse, 1);
        EXPECT_EQ(k.failed, 0);
        EXPECT_NE(k.wordGraph, nullptr);
        EXPECT_NE(k.utterance, nullptr);
        EXPECT_EQ(k.segmentation, nullptr);
        ASSERT_EQ(k.wordCount, 2);
        EXPECT_EQ(k.words[0], 7u);
        EXPECT_EQ(k.words[1], 8u);
        ASSERT_EQ(k.leftContextCount, 1);
        EXPECT_EQ(k.leftContext[0], 77u);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{6, 5}));

    // Not on decoder 1, not in another mode.
    e->currentDecoder = e->decoder1;
    e->choiceLists[1]->count = 0;
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 9); });
    e->currentDecoder = e->decoder0;
    e->recognitionMode = 3;
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 10); });
    EXPECT_EQ(e->rescoring.kept[0].utteranceId, 6);
    EXPECT_EQ(e->rescoring.kept[1].utteranceId, 5);

    // A graph that cannot be cloned releases the record again.
    e->recognitionMode = 2;
    m_script.makeGraph = [] { return static_cast<WordGraph*>(nullptr); };
    inEngine(e, [&](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 11); });
    EXPECT_EQ(e->rescoring.kept[1].utteranceId, -1);
    EXPECT_EQ(e->rescoring.kept[1].inUse, 0);
    EXPECT_EQ(e->rescoring.kept[1].failed, 1);
    EXPECT_EQ(e->rescoring.kept[1].words, nullptr);
}

} // namespace
