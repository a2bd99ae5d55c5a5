// Compressed word-list speed (blocks of 16, both code books) over the plain
// benchmark's 6,000 words, for the time ratios, and over 50,000: loading
// "mwl" with its decoding pass, finding a word's id, the words that begin a
// longer text, and a word's prons; and the words at the start of a
// contact's name (at least one letter long, as the tokeniser asks) in the
// shipped English list.
#include "bench/brevit_lexicon/word_list_bench_fixture.h"
#include "tests/support/compressed_word_list_writer.h"

namespace {

WordListBench compressedList(int count)
{
    return WordListBench(kMWLStoreCompressed, [count](BinFileWriter* w) {
        std::vector<compressed_word_lists::Word> words;
        for (int i = 0; i < count; ++i) {
            compressed_word_lists::Word word;
            word.word = {benchWordOf(i), u"", benchPronsOf(i), 254};
            words.push_back(word);
        }
        compressed_word_lists::Options o;
        o.blockShift = 4;
        o.bookW = compressed_word_lists::Book::Automatic;
        o.bookP = compressed_word_lists::Book::Automatic;
        o.list.rules = false;
        return compressed_word_lists::write(w, compressed_word_lists::build(words, o));
    });
}

void BM_CompressedWordListLoad(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    WordListBench bench = compressedList(words);
    benchWordListLoad(state, bench, words);
}
BENCHMARK(BM_CompressedWordListLoad)->Arg(6000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_CompressedWordListGetId(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    WordListBench bench = compressedList(words);
    benchWordListGetId(state, bench, words);
}
BENCHMARK(BM_CompressedWordListGetId)->Arg(6000)->Arg(50000);

void BM_CompressedWordListGetMatchesAtStart(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    WordListBench bench = compressedList(words);
    benchWordListGetMatchesAtStart(state, bench, words);
}
BENCHMARK(BM_CompressedWordListGetMatchesAtStart)->Arg(6000)->Arg(50000);

void BM_CompressedWordListMasterProns(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    WordListBench bench = compressedList(words);
    benchWordListMasterProns(state, bench, words);
}
BENCHMARK(BM_CompressedWordListMasterProns)->Arg(6000)->Arg(50000);

// The shipped English list read from the voice data, under the benchmark
// lists' parameters.
class ShippedList {
public:
    ShippedList()
    {
        m_params = benchListParams(kMWLStoreCompressed);
        m_previous = gpBrevitGlobalParameters;
        gpBrevitGlobalParameters = &m_params;
        m_tar = DVKTar_OpenForRead(MERROWIND_SOURCE_DIR "/data/voice/enus/lvr_enus.bin");
        m_list = m_tar != nullptr ? MWL_CreateFromBinFile(m_tar, "", nullptr, nullptr) : nullptr;
        if (m_list == nullptr)
            std::abort();
    }

    ~ShippedList()
    {
        MWL_Delete(m_list);
        DVKTar_Close(m_tar);
        DVKTempMem_DeleteMemStack();
        gpBrevitGlobalParameters = m_previous;
    }

    ShippedList(const ShippedList&) = delete;
    ShippedList& operator=(const ShippedList&) = delete;

    const MWL* list() const { return m_list; }

private:
    SystemEngineContext m_context;
    BrevitGlobalParameters m_params{};
    BrevitGlobalParameters* m_previous = nullptr;
    DVKTar* m_tar = nullptr;
    MWL* m_list = nullptr;
};

// A first name and surname as the contact update tokenises them: the words
// of the list that begin "<word> <word>", from one letter on, 30 at most.
void BM_CompressedWordListShippedNameAtStart(benchmark::State& state)
{
    ShippedList shipped;
    const MWL* l = shipped.list();
    std::vector<std::u16string> words, names;
    std::vector<uint16_t> surface(static_cast<size_t>(MWL_GetMaxSurfaceFormLength(l)) + 2);
    for (uint32_t id = MWL_GetNextMasterId(l, kMWLNoWord); id != kMWLNoWord; id = MWL_GetNextMasterId(l, id))
        if (MWL_GetSurfaceAndSpokenForms(l, id, surface.data(), nullptr) == 1)
            words.emplace_back(reinterpret_cast<const char16_t*>(surface.data()));
    for (size_t k = 0; k < 1000 && !words.empty(); ++k)
        names.push_back(words[k * 61 % words.size()] + u" " + words[k * 7919 % words.size()]);
    size_t i = 0;
    uint32_t ids[30];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MWL_GetMatchesAtStart(l, 1, 1, reinterpret_cast<const uint16_t*>(names[i].c_str()), ids, 30, 0));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_CompressedWordListShippedNameAtStart);

} // namespace
