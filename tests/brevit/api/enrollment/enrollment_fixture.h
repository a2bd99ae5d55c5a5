// Engines for the enrollment and adaptation tests: fake models, decoders and
// vocabulary scripted through enrollmentScript(), the real front end with
// the audio input set up, and parameter words for a warp search over it.
#pragma once

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_enroll_phrases.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utt_det.h"
#include "tests/brevit/api/enrollment/enrollment_fakes.h"
#include "tests/brevit/api/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Test base that owns every engine it makes. SetUp clears the process-wide fakes, make builds a
// scripted engine ready for audio, and the helpers then install phrases, feed sound or filter the
// call log. TearDown destroys the engines and checks for leaks.
class EnrollmentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        componentFakes().reset();
        componentFakes().warpIndexSet = 0;
        // Assigning a fresh script empties all queues and frees the segmentations handed out by
        // the previous test, so no pointer to one may be kept across tests.
        enrollmentScript() = EnrollmentScript{};
    }

    void TearDown() override
    {
        // The engines must go before the leak check, because until then their blocks still count
        // as live.
        for (BrevitEngine* e : m_engines)
            EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    // A warp search of `scored` readings after `warmup` warm-up readings,
    // adapting with start kind 1 and batch kind 2 afterwards.
    static ParamBlockBuilder sessionWords(int warmup, int scored, int startKind = 1, int endKind = 2)
    {
        ParamBlockBuilder p;
        p.word(kEnrollWordFrontEndPass, warmup).word(kEnrollWordWarpScored, scored)
            .word(kEnrollWordStartKind, startKind).word(kEnrollWordEndKind, endKind)
            .word(kEnrollWordKeptMs, 2000).word(kEnrollWordHistoryMs, 500)
            .word(kEnrollWordChannelDelay, 0).word(kEnrollWordRejectionOn, 1)
            .word(kEnrollWordRejectionMargin, 300);
        return p;
    }

    // The builder is taken by value, so the two words added here do not reach the caller's copy
    // and one set of parameters can serve several engines.
    BrevitEngine* make(ParamBlockBuilder params)
    {
        params.word(kBrevitParamFrameQueueCapacity, 400).word(kBrevitParamUtteranceRecords, 10);
        BrevitEngine* e = makeEngine(m_allocator, params);
        // Registered before the remaining setup, so TearDown still destroys the engine if a later
        // expectation fails.
        m_engines.push_back(e);
        // The settings pointer has to be aimed at an end pointer before UttDet_Init, which fills
        // in what it points to.
        e->endPointerSettings = &e->endPointers[0];
        UttDet_Init(e->endPointerSettings, 10, 20, 30, 0, 0);
        EXPECT_EQ(call(e, [](BrevitEngine* x) -> EBrevit {
                      return BrevitPriv_InitAudioInput(x, FE_GetFeatureDim(x->frontEnd));
                  }),
                  EBrevit_OK);
        // Drops the calls logged while the engine was created, so a test sees just those made
        // after make returns.
        componentFakes().calls.clear();
        return e;
    }

    // Runs body(engine) inside the engine's entry frame.
    template <typename Body>
    static EBrevit call(BrevitEngine* e, Body body)
    {
        return BrevitPriv_Call(e, [&](BrevitEngine* x) -> EBrevit { return body(x); });
    }

    // Gives the engine a phrase set (null phrase: one made only of the end mark).
    void givePhrases(BrevitEngine* e, const std::vector<std::vector<uint32_t>>& phrases, int32_t second = 9)
    {
        call(e, [&](BrevitEngine* x) -> EBrevit {
            auto* set = static_cast<EnrollPhrases*>(DVKMem_Calloc(sizeof(EnrollPhrases)));
            set->count = static_cast<int32_t>(phrases.size());
            set->phraseSetCount2 = second;
            // Eight bytes per phrase, the size of one pointer on a 64-bit target.
            set->phrases = static_cast<uint32_t**>(DVKMem_Calloc(static_cast<uint32_t>(phrases.size()) * 8));
            for (size_t i = 0; i < phrases.size(); ++i) {
                // Four bytes per word id plus one more entry for the end mark. The phrase {4, 9}
                // takes 12 bytes and holds 4, 9, 0xFFFFFFFF; an empty phrase takes 4.
                set->phrases[i] =
                    static_cast<uint32_t*>(DVKMem_Malloc(static_cast<uint32_t>(phrases[i].size() + 1) * 4));
                std::copy(phrases[i].begin(), phrases[i].end(), set->phrases[i]);
                set->phrases[i][phrases[i].size()] = 0xFFFFFFFFu;
                // The longest length leaves out the end mark, and it starts from 0 because the set
                // was zero-allocated. Phrases of 2 and 5 ids give 5.
                set->maxPhraseLength = std::max(set->maxPhraseLength, static_cast<int32_t>(phrases[i].size()));
            }
            // The old set is deleted before its pointer is overwritten, which would otherwise leak
            // it. From here the engine holds the new one.
            EnrollPhrases_Delete(x->enrollment.phrases);
            x->enrollment.phrases = set;
            return EBrevit_OK;
        });
    }

    static std::vector<uint8_t> frontEndState(BrevitEngine* e)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(FE_GetSnapshotSize(e->frontEnd)));
        call(e, [&](BrevitEngine* x) -> EBrevit { return FE_FillInSnapshot(x->frontEnd, bytes.data()) ? 0 : 1; });
        return bytes;
    }

    // Listens to blocks of a tone: the utterance's id.
    static uint32_t record(BrevitEngine* e, int32_t blocks, double hz = 440)
    {
        // Preset to all ones, so a start that assigns no id does not look like utterance 0.
        uint32_t id = 0xFFFFFFFFu;
        EXPECT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        const int32_t count = blocks * e->audioInput.blockSize;
        std::vector<int16_t> samples(static_cast<size_t>(count));
        const double rate = FE_GetSampleRate(e->frontEnd);
        // A tone of amplitude 6000 plus a repeatable ripple of 0 to 60, so every run feeds
        // identical samples: the ripple is 0, 50 and 39 for the first three. The peak stays at or
        // below 6060, well inside 16 bits.
        for (int32_t i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>(6000.0 * std::sin(2 * M_PI * hz * i / rate) + (i * 7919 % 61));
        int32_t status = 0;
        EXPECT_EQ(Brevit_PutWaveSamples(e, samples.data(), count, &status), EBrevit_OK);
        EXPECT_EQ(Brevit_StopListening(e), EBrevit_OK);
        return id;
    }

    // The logged calls that start with prefix.
    static std::vector<std::string> callsOf(const std::string& prefix)
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the very start, so a name that
        // appears later in an entry does not count. The results keep the order of the calls.
        for (const std::string& c : componentFakes().calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    CallerContext m_caller;
    CountingAllocator m_allocator;
    // Tests must not destroy these engines themselves, or TearDown would destroy them a second
    // time.
    std::vector<BrevitEngine*> m_engines;
};
