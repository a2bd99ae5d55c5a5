// Engines for the word, class and text entry points: created from a written
// model set (real vocabulary with the toy letter-to-sound generator, real
// class and constraint managers), with four scripted decoders in the slots
// told about word activity.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/lexicon/mwl.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/decoder.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/scripted_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace word_engine {

// The default words and three more, so that typed prefixes find several.
// The writer gives static active ids to the first words in key order: cab,
// calf, call, kite and New York are active, river and zed are not.
inline std::vector<vocabulary_fixture::WordSpec> words()
{
    std::vector<vocabulary_fixture::WordSpec> list = vocabulary_fixture::defaultWords();
    list[2].active = false;  // river
    list.push_back({u"cab", u"", {"K AA B"}, true});
    list.push_back({u"calf", u"", {"K AA V"}, true});
    list.push_back({u"kite", u"", {"K IY T"}, true});
    return list;
}

inline model_set::ModelSetSpec spec()
{
    model_set::ModelSetSpec s;
    s.words = words();
    s.vocabulary.generator = true;
    s.vocabulary.tokenizeType = 2;
    s.params.word(kBrevitParamGeneratedPronunciations, 1).word(kBrevitParamAlternativesLimit1, 3);
    return s;
}

inline std::u16string text(const uint16_t* units)
{
    std::u16string out;
    for (; units != nullptr && *units != 0; ++units)
        out.push_back(static_cast<char16_t>(*units));
    return out;
}

inline const uint16_t* units(const std::u16string& s)
{
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

} // namespace word_engine

class WordEngineTest : public ::testing::Test {
protected:
    static constexpr int kScripted = 4;

    void SetUp() override { m_path = writeModelSet(word_engine::spec(), "word_engine.dvk"); }

    void TearDown() override
    {
        if (m_engine != nullptr) {
            leaveEngineContext();
            EXPECT_EQ(Brevit_Destroy(m_engine, nullptr), EBrevit_OK);
        }
        if (m_allocator) {
            EXPECT_EQ(m_allocator->liveBlocks(), 0u) << m_allocator->describeLeaks();
        }
    }

    std::string writeModelSet(const model_set::ModelSetSpec& s, const std::string& name)
    {
        std::filesystem::create_directories(dvkOemWritableDir());
        const std::string path = (std::filesystem::path(dvkOemWritableDir()) / name).string();
        CountingAllocator writer;
        {
            ScopedEngineContext context(writer);
            EXPECT_TRUE(model_set::writeFile(path, model_set::image(model_set::records(s))));
        }
        return path;
    }

    // A fresh engine (the previous one destroyed) with scripted decoders.
    BrevitEngine* engine(bool scripted = true)
    {
        if (m_engine != nullptr) {
            leaveEngineContext();
            EXPECT_EQ(Brevit_Destroy(m_engine, nullptr), EBrevit_OK);
            m_engine = nullptr;
            EXPECT_EQ(m_allocator->liveBlocks(), 0u) << m_allocator->describeLeaks();
        }
        m_allocator = std::make_unique<CountingAllocator>();
        for (ScriptedDecoder& s : m_decoders)
            s = ScriptedDecoder{};
        EXPECT_EQ(Brevit_CreateFromBinFile(m_path.c_str(), m_allocator->record(), &m_engine), EBrevit_OK);
        if (m_engine != nullptr && scripted)
            installScripted();
        if (m_engine != nullptr)
            enterEngineContext();
        return m_engine;
    }

    // The test's own calls of the components run in the engine's allocator
    // and scratch stack; the entry points put this context back after them.
    void enterEngineContext()
    {
        DVKErr_InitErrorStack(&m_errors);
        m_previousAllocator = DVKMem_SetMemoryAllocator(m_engine->allocator);
        m_previousScratch = DVKTempMem_SetMemStack(m_engine->scratchStack);
        m_previousErrors = DVKErr_SetErrorStack(&m_errors);
        m_inEngineContext = true;
    }
    void leaveEngineContext()
    {
        if (!m_inEngineContext)
            return;
        DVKErr_SetErrorStack(m_previousErrors);
        DVKTempMem_SetMemStack(m_previousScratch);
        DVKMem_SetMemoryAllocator(m_previousAllocator);
        m_inEngineContext = false;
    }

    void installScripted()
    {
        BrevitAllocator* previous = DVKMem_SetMemoryAllocator(m_allocator->record());
        Decoder** slots[kScripted] = {&m_engine->decoder0, &m_engine->decoder1, &m_engine->decoder2,
                                      &m_engine->decoder3};
        for (int i = 0; i < kScripted; ++i) {
            if (*slots[i] != nullptr)
                Decoder_Delete(*slots[i], 0);
            *slots[i] = m_decoders[i].create();
            m_decoders[i].answer = 1;
        }
        DVKMem_SetMemoryAllocator(previous);
    }

    ScriptedDecoder& decoder(int i) { return m_decoders[static_cast<size_t>(i)]; }
    CountingAllocator& allocator() { return *m_allocator; }
    Voc* voc() { return m_engine->vocabulary; }

    // The word-list id of a written form (with its spoken form), -1 when absent.
    VocId id(const std::u16string& surface, const std::u16string& spoken = u"")
    {
        return Voc_LookupMasterIdFromOrthography(voc(), word_engine::units(surface),
                                                 spoken.empty() ? nullptr : word_engine::units(spoken));
    }
    bool active(VocId wordId) { return Voc_GetActiveId(voc(), wordId) != 65535; }

    // Every run-time word of the word list with its active id (65535: none),
    // and the active word count: what a failed call must leave as it was.
    struct Words {
        std::map<uint32_t, int32_t> runTime;
        int32_t activeCount = 0;
        bool operator==(const Words&) const = default;
    };
    Words words()
    {
        Words w;
        uint32_t cursor = 0;
        for (uint32_t master = MWL_GetNextDynamicId(voc()->wordList, &cursor); master != kMWLNoWord;
             master = MWL_GetNextDynamicId(voc()->wordList, &cursor))
            w.runTime[master] = Voc_GetActiveId(voc(), Voc_MasterIdToVocId(voc(), master));
        w.activeCount = Voc_GetNumActiveIds(voc());
        return w;
    }

    std::string m_path;
    BrevitEngine* m_engine = nullptr;
    std::unique_ptr<CountingAllocator> m_allocator;
    std::array<ScriptedDecoder, kScripted> m_decoders;
    DVKErrStack m_errors;
    BrevitAllocator* m_previousAllocator = nullptr;
    DVKMemStack* m_previousScratch = nullptr;
    DVKErrStack* m_previousErrors = nullptr;
    bool m_inEngineContext = false;
};
