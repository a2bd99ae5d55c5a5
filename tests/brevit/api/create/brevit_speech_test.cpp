// Speech end to end: a model set with the test voice, created as the
// service creates it, spoken through the engine's entry points.
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/api/create/model_set_fixture.h"
#include "tests/support/speaking_model_set.h"

#include <cmath>
#include <vector>

namespace {

const uint16_t kHelloWorld[] = {u'h', u'e', u'l', u'l', u'o', u' ', u'w', u'o', u'r', u'l', u'd', 0};

using model_set::speakingSet;

// Fetches 160 samples at a time until done; the last result.
EBrevit speak(BrevitEngine* e, std::vector<int16_t>& pcm)
{
    int16_t block[160];
    for (int call = 0; call < 100000; ++call) {
        int32_t n = 0, done = 0;
        const EBrevit r = Brevit_ProcessTTSPCM(e, 160, block, &n, &done);
        pcm.insert(pcm.end(), block, block + n);
        if (r != EBrevit_OK || done)
            return r;
    }
    return EBrevit_EngineError;
}

using Speech = ModelSetTest;

TEST_F(Speech, HelloWorldFromTextAndIds)
{
    BrevitEngine* e = created(speakingSet());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->synthesis, nullptr);
    int32_t encoding = 0;
    EXPECT_EQ(Brevit_GetTTSEncoding(e, &encoding), EBrevit_OK);
    EXPECT_EQ(encoding, 4);
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> pcm;
    ASSERT_EQ(speak(e, pcm), EBrevit_OK);
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_EQ(pcm.size() % 80, 0u);
    // Half the rate, half the samples; the same start again, the same PCM.
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 8000, 100, 0), EBrevit_OK);
    std::vector<int16_t> half;
    ASSERT_EQ(speak(e, half), EBrevit_OK);
    EXPECT_EQ(half.size() * 2, pcm.size());
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> again;
    ASSERT_EQ(speak(e, again), EBrevit_OK);
    EXPECT_EQ(again, pcm);
    // The two words' ids speak as the text does.
    std::vector<VocId> ids;
    {
        ScopedEngineContext context(*m_allocators.back());
        for (const char16_t* word : {u"hello", u"world"})
            ids.push_back(Voc_LookupIdFromOrthography(e->vocabulary, reinterpret_cast<const uint16_t*>(word)));
    }
    ASSERT_EQ(Brevit_StartTTSFromIds(e, ids.data(), 2, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> byIds;
    ASSERT_EQ(speak(e, byIds), EBrevit_OK);
    EXPECT_EQ(byIds, pcm);
    // With the pause lengths of the voice's own the fetch loop still ends.
    e->parameters->words[kBrevitParamPauseUnits] = 1;
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 200, 0), EBrevit_OK);
    std::vector<int16_t> fast;
    ASSERT_EQ(speak(e, fast), EBrevit_OK);
    EXPECT_GT(fast.size(), 0u);
    EXPECT_EQ(Brevit_StopTTS(e), EBrevit_OK);
    CountingAllocator* allocator = m_allocators.back().get();
    destroy(e);
    EXPECT_EQ(allocator->liveBlocks(), 0u) << allocator->describeLeaks();
}

// Largest normalised autocorrelation of x over the lags, and where.
std::pair<int32_t, double> bestLag(const std::vector<double>& x, int32_t from, int32_t to)
{
    std::pair<int32_t, double> best = {0, -2};
    for (int32_t lag = from; lag <= to; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t t = 0; t + static_cast<size_t>(lag) < x.size(); ++t) {
            xy += x[t] * x[t + static_cast<size_t>(lag)];
            xx += x[t] * x[t];
            yy += x[t + static_cast<size_t>(lag)] * x[t + static_cast<size_t>(lag)];
        }
        const double r = xy / std::sqrt(xx * yy);
        if (r > best.second)
            best = {lag, r};
    }
    return best;
}

// The sample count follows from the voice alone: the phones of the two words'
// readings, each state lasting its kind's frames (speed 100 keeps them), an
// opening and a closing pause, H samples a frame. Vowels are voiced at the
// voice's F0, the other phones and the pauses are not.
TEST_F(Speech, SamplesAndPitchFollowTheVoice)
{
    const synthesis_voice::VoiceSpec voice = synthesis_voice::testVoice();
    BrevitEngine* e = created(speakingSet(voice));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> pcm;
    ASSERT_EQ(speak(e, pcm), EBrevit_OK);

    using synthesis_voice::kOther;
    using synthesis_voice::kPause;
    using synthesis_voice::kVowel;
    // "Y EH L AO" and "V ER L D" between the two pauses.
    const synthesis_voice::PhoneKind kinds[] = {kPause, kOther, kVowel, kOther, kVowel, kOther,
                                                kVowel, kOther, kOther, kPause};
    const int32_t H = 80;  // the vocoder's hop at 16 kHz
    struct Stretch {
        synthesis_voice::PhoneKind kind;
        int32_t first, frames;
    };
    std::vector<Stretch> stretches;
    int32_t total = 0;
    for (synthesis_voice::PhoneKind kind : kinds) {
        int32_t frames = 0;
        for (uint8_t d : synthesis_voice::kindValues(voice, kind).durations)
            frames += d;
        stretches.push_back({kind, total, frames});
        total += frames;
    }
    ASSERT_EQ(pcm.size(), static_cast<size_t>(total * H));

    // The optimiser hands a frame on once its kernel has seen the frames after it.
    const int32_t delay = voice.kernelLength;
    const int32_t period = static_cast<int32_t>(std::lround(16000 / voice.f0));
    auto samples = [&](int32_t firstFrame, int32_t frames) {
        std::vector<double> x;
        for (int32_t i = (firstFrame + delay) * H; i < std::min<int32_t>((firstFrame + delay + frames) * H, total * H); ++i)
            x.push_back(pcm[static_cast<size_t>(i)]);
        return x;
    };
    int checkedUnvoiced = 0;
    for (size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& s = stretches[k];
        if (s.kind == kVowel) {
            const auto [lag, r] = bestLag(samples(s.first, s.frames), 16000 / 400, period * 3 / 2);
            EXPECT_NEAR(lag, period, 1) << "vowel " << k;
            EXPECT_GE(r, 0.8) << "vowel " << k;
            continue;
        }
        // A run of unvoiced phones, long enough for lags down to 50 Hz.
        if (k > 0 && stretches[k - 1].kind != kVowel)
            continue;
        int32_t frames = 0;
        for (size_t j = k; j < stretches.size() && stretches[j].kind != kVowel; ++j)
            frames += stretches[j].frames;
        if (frames * H < 2 * 16000 / 50)
            continue;
        const auto [lag, r] = bestLag(samples(s.first, frames), 16000 / 400, 16000 / 50);
        EXPECT_LE(r, 0.4) << "unvoiced from " << k << " at lag " << lag;
        ++checkedUnvoiced;
    }
    EXPECT_EQ(checkedUnvoiced, 2);  // the opening pause with "Y", and "L D" with the closing pause

    // Speed 200 halves each state, carrying hundredths of a frame from state to state.
    int32_t halfFrames = 0, remainder = 0;
    for (synthesis_voice::PhoneKind kind : kinds)
        for (uint8_t d : synthesis_voice::kindValues(voice, kind).durations) {
            const int32_t t = 50 * d + remainder;
            halfFrames += t / 100;
            remainder = t % 100;
        }
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 200, 0), EBrevit_OK);
    std::vector<int16_t> fast;
    ASSERT_EQ(speak(e, fast), EBrevit_OK);
    EXPECT_EQ(fast.size(), static_cast<size_t>(halfFrames * H));

    // A stop half-way, then the same start again: the same speech.
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    int16_t block[160];
    for (int call = 0; call < 10; ++call) {
        int32_t n = 0, done = 0;
        ASSERT_EQ(Brevit_ProcessTTSPCM(e, 160, block, &n, &done), EBrevit_OK);
        ASSERT_EQ(done, 0);
    }
    EXPECT_EQ(Brevit_StopTTS(e), EBrevit_OK);
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> again;
    ASSERT_EQ(speak(e, again), EBrevit_OK);
    EXPECT_EQ(again, pcm);
    CountingAllocator* allocator = m_allocators.back().get();
    destroy(e);
    EXPECT_EQ(allocator->liveBlocks(), 0u) << allocator->describeLeaks();
}

// The benchmarks' voice of real size loads and speaks.
TEST_F(Speech, BenchVoiceSpeaks)
{
    BrevitEngine* e = created(speakingSet(synthesis_voice::benchVoice()));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Brevit_StartTTSFromTextU(e, kHelloWorld, 4, 16000, 100, 0), EBrevit_OK);
    std::vector<int16_t> pcm;
    ASSERT_EQ(speak(e, pcm), EBrevit_OK);
    EXPECT_GT(pcm.size(), 0u);
}

} // namespace
