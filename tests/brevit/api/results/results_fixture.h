// An engine object for the result entry points: the engine's allocator,
// scratch stack and parameter block, both choice lists, a real vocabulary
// (the vocabulary fixture's default words), scripted decoders 0 and 1, one
// finished utterance (id 0) in the utterance table, and a finished pass of
// internal mode 3 on decoder 0 whose list is not built yet.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/scripted_decoder.h"
#include "tests/support/vocabulary_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace results_fixture {

// Active ids of the default words "call", "New York" and "river".
inline constexpr VocId kCall = 0x80000000u;
inline constexpr VocId kNewYork = 0x80000001u;
inline constexpr VocId kRiver = 0x80000002u;

struct Sizes {
    int32_t capacity = 8;     // parameter word 207
    int32_t wordSlots = 48;   // parameter word 209
    uint32_t scratchBlock = 4096;
};

class ResultsEngine {
public:
    ResultsEngine(CountingAllocator& allocator, VocabularyFixture& vocabulary, Sizes sizes = {})
        : m_allocator(allocator)
    {
        BrevitAllocator* previous = DVKMem_SetMemoryAllocator(allocator.record());
        BrevitGlobalParameters* previousParameters = gpBrevitGlobalParameters;
        e = BrevitPriv_AllocateEngine();
        e->allocator = allocator.record();
        e->scratchStack = DVKMemStack_Create(sizes.scratchBlock, sizes.scratchBlock, 4);
        e->ownedParameters =
            static_cast<BrevitGlobalParameters*>(DVKMem_Malloc(sizeof(BrevitGlobalParameters)));
        *e->ownedParameters = vocabulary.params();
        e->parameters = e->ownedParameters;
        setWord(kBrevitParamNBestRecords, static_cast<uint32_t>(sizes.capacity));
        setWord(kBrevitParamChoiceWordSlots, static_cast<uint32_t>(sizes.wordSlots));
        // Confidence is the score gap (up to 100).
        setWord(kBrevitParamGapScale, 32);
        gpBrevitGlobalParameters = e->parameters;
        e->choiceLists[0] = BrevitChoiceList_Create();
        e->choiceLists[1] = BrevitChoiceList_Create();
        e->vocabulary = vocabulary.voc();
        e->decoder0 = decoder.create();
        e->decoder1 = decoder1.create();
        for (Decoder* d : {e->decoder0, e->decoder1})
            d->activeConstraint = 1;
        decoder.state = kDecoderStateFinishedFast;
        decoder1.state = kDecoderStateFinishedFast;
        e->currentDecoder = e->decoder0;
        e->recognitionStarted = 1;
        e->recognitionMode = 3;
        e->recognitionRunning = 0;
        e->recognizingUtteranceId = 0;
        e->utteranceCounter = 1;
        BrevitAudioInput& a = e->audioInput;
        a.records = static_cast<BrevitUttRecord*>(DVKMem_Calloc(2 * sizeof(BrevitUttRecord)));
        a.records[0] = BrevitUttRecord{0, 10, 10, 0};
        a.records[1] = BrevitUttRecord{0, 0, 0, kBrevitUttEmpty};
        a.recordCount = 2;
        a.queue.capacity = 100;
        gpBrevitGlobalParameters = previousParameters;
        DVKMem_SetMemoryAllocator(previous);
    }

    ~ResultsEngine()
    {
        BrevitAllocator* previous = DVKMem_SetMemoryAllocator(m_allocator.record());
        BrevitGlobalParameters* previousParameters = gpBrevitGlobalParameters;
        gpBrevitGlobalParameters = e->parameters;
        BrevitChoiceList_Delete(e->choiceLists[0]);
        BrevitChoiceList_Delete(e->choiceLists[1]);
        Decoder_Delete(e->decoder0, 0);
        Decoder_Delete(e->decoder1, 0);
        DVKMem_Free(e->audioInput.records);
        DVKMem_Free(e->recognition.finalSilenceFlags);
        DVKMemStack_Delete(e->scratchStack);
        DVKMem_Free(e->ownedParameters);
        DVKMem_Free(e);
        gpBrevitGlobalParameters = previousParameters;
        DVKMem_SetMemoryAllocator(previous);
    }

    ResultsEngine(const ResultsEngine&) = delete;
    ResultsEngine& operator=(const ResultsEngine&) = delete;

    void setWord(int index, uint32_t value) { e->parameters->words[index] = value; }
    BrevitChoiceList* list() { return e->choiceLists[0]; }

    // The words of choice i of the current list as they stand in it.
    std::vector<VocId> words(int32_t i)
    {
        int32_t n = 0;
        const VocId* w = BrevitPriv_GetChoiceWords(e, i, &n, nullptr);
        return w != nullptr ? std::vector<VocId>(w, w + n) : std::vector<VocId>{};
    }

    BrevitEngine* e = nullptr;
    ScriptedDecoder decoder;
    ScriptedDecoder decoder1;

private:
    CountingAllocator& m_allocator;
};

} // namespace results_fixture
