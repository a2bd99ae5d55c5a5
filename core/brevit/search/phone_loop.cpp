/*
 * Runs a frame-by-frame search over a row of slots, one per state of the fully trained phone
 * models, and gives the cost of the cheapest path so far. PhoneLoop_Build lays out the slots and
 * must succeed before a step has anything to work on; PhoneLoop_Reset starts afresh on the same
 * slots. PhoneLoop_Step gathers the frame's state costs into scratch, PhoneLoop_StepCosts takes
 * them from the caller, and both hand over to stepWith. Costs are updated in place, with bestExit
 * carrying the cheapest phone end of one frame into the phone starts of the next.
 */
#include "core/brevit/search/phone_loop.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_simd.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PHONE_LOOP_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Unreached; far enough from overflow that a frame's cost and a phone
// change added stay in range.
constexpr int32_t kUnreached = 1 << 30;
// The slots' costs grow with the frames; past this they are made relative
// to the best again.
constexpr int32_t kRebase = 1 << 28;
// kUnreached plus this is 1,074,790,400, well under the 32-bit limit, so a change added to an
// unreached bestExit cannot overflow.
constexpr int32_t kMostChange = 1 << 20;

// An id must lie below both counts: with 500 states of which 480 are scored, state 490 is refused.
bool trained(const AM* am, int32_t state) { return state >= 0 && state < std::min(am->numStates, am->numScoredStates); }

template <typename T>
T* take(uint32_t count)
{
    return static_cast<T*>(DVKMem_Malloc(static_cast<uint32_t>(count * sizeof(T))));
}

#if defined(PHONE_LOOP_AVX2)
// Eight slots a step from the top down, while a whole step lies above slot
// 0: each step reads its predecessors' costs before the step below writes
// them. The slots below are left; the least costs so far go to best and
// bestExit.
__attribute__((target("avx2"))) int32_t stepEights(PhoneLoop* loop, const int32_t* frameCosts, int32_t enter,
                                                   int32_t unscored, int32_t* best, int32_t* bestExit)
{
    int32_t* c = loop->cost;
    const __m256i none = _mm256_set1_epi32(kAMNotComputed);
    const __m256i unreached = _mm256_set1_epi32(kUnreached);
    const __m256i entered = _mm256_set1_epi32(enter);
    const __m256i dear = _mm256_set1_epi32(unscored);
    __m256i least = unreached;
    __m256i leastExit = unreached;
    int32_t top = loop->slots;
    // A step also reads the cost just below its lowest slot, so slot 0 is left to the caller. With
    // 17 slots the steps cover 9 to 16 and 1 to 8; with 16 they cover 8 to 15 and leave eight.
    for (; top - 8 >= 1; top -= 8) {
        const int32_t i = top - 8;
        int64_t entries = 0, exits = 0;
        std::memcpy(&entries, loop->entry + i, sizeof(entries));
        std::memcpy(&exits, loop->exit + i, sizeof(exits));
        const __m256i isEntry = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(entries)),
                                                   _mm256_setzero_si256());
        const __m256i isExit = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(exits)),
                                                  _mm256_setzero_si256());
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        // Loading one slot lower puts each slot's predecessor in the same lane as the slot itself.
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i - 1));
        const __m256i from = _mm256_min_epi32(own, _mm256_blendv_epi8(before, entered, isEntry));
        const __m256i costs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frameCosts + i));
        const __m256i score = _mm256_blendv_epi8(costs, dear, _mm256_cmpeq_epi32(costs, none));
        // The cap holds unreached slots at kUnreached instead of letting them climb with each
        // frame.
        const __m256i next = _mm256_min_epi32(_mm256_add_epi32(from, score), unreached);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + i), next);
        least = _mm256_min_epi32(least, next);
        leastExit = _mm256_min_epi32(leastExit, _mm256_blendv_epi8(unreached, next, isExit));
    }
    alignas(32) int32_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), least);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), leastExit);
    *best = *std::min_element(lanes, lanes + 8);
    *bestExit = *std::min_element(lanes + 8, lanes + 16);
    return top;
}
#endif

// One frame; a cost of kAMNotComputed stands for unscored.
int64_t stepWith(PhoneLoop* loop, const int32_t* frameCosts, int32_t changeCost, int32_t unscored)
{
    if (loop->slots < 1)
        return loop->base;
    int32_t* c = loop->cost;
    const int32_t change = std::clamp(changeCost, 0, kMostChange);
    // The first frame may start any phone for free. Later a start costs last frame's cheapest
    // phone end plus the change: bestExit 900 and a change of 50 give 950. This must be read
    // before bestExit is replaced below.
    const int32_t enter = loop->frames == 0 ? 0 : std::min(loop->bestExit + change, kUnreached);
    // Backwards, so a slot's predecessor still holds last frame's cost.
    int32_t best = kUnreached;
    int32_t bestExit = kUnreached;
    int32_t below = loop->slots;
#if defined(PHONE_LOOP_AVX2)
    if (AMSimd_Level() >= kAMSimdAVX2)
        below = stepEights(loop, frameCosts, enter, unscored, &best, &bestExit);
#endif
    for (int32_t i = below - 1; i >= 0; --i) {
        // A path stays in its slot or comes in from the phone ends or the slot before. Slot 0 is
        // an entry slot by construction, so c[i - 1] is not read there. With c[i] 700, c[i - 1]
        // 640 and a state cost of 30, a slot inside a phone becomes 670.
        const int32_t from = std::min(c[i], loop->entry[i] ? enter : c[i - 1]);
        const int32_t score = frameCosts[i] == kAMNotComputed ? unscored : frameCosts[i];
        c[i] = std::min(from + score, kUnreached);
        best = std::min(best, c[i]);
        if (loop->exit[i])
            bestExit = std::min(bestExit, c[i]);
    }
    loop->bestExit = bestExit;
    loop->best = best;
    ++loop->frames;
    // Moving best from the slots into base keeps their differences and the returned sum: best
    // 300,000,000 over base 0 becomes best 0 over base 300,000,000. bestExit has to move too,
    // since the next frame compares it with the slots.
    if (best > kRebase) {
        for (int32_t i = 0; i < loop->slots; ++i)
            c[i] = c[i] >= kUnreached ? kUnreached : c[i] - best;
        loop->bestExit = bestExit >= kUnreached ? kUnreached : bestExit - best;
        loop->base += best;
        loop->best = 0;
    }
    return loop->base + loop->best;
}

} // namespace

bool PhoneLoop_Build(PhoneLoop* loop, AM* am)
{
    // Releases what the loop held, so the structure must be zeroed or already built when it comes
    // in.
    PhoneLoop_Free(loop);
    // Each phone model whose states are all trained, its states in order.
    auto forEachPhone = [&](auto f) {
        for (int32_t m = 0; m < am->numPhoneModels; ++m) {
            int32_t n = 0;
            const uint16_t* states = AM_GetModelStates(am, m, &n);
            n = std::min(n, am->statesPerModel);
            if (states != nullptr && n > 0 &&
                std::all_of(states, states + n, [&](uint16_t s) { return trained(am, s); }))
                f(states, n);
        }
    };
    int32_t slots = 0;
    // The same walk counts here and fills below, so the arrays cannot come out too short.
    forEachPhone([&](const uint16_t*, int32_t n) { slots += n; });
    // The garbage state is a phone of one state when no model holds it.
    slots += 1;
    const auto count = static_cast<uint32_t>(slots);
    loop->states = take<uint16_t>(count);
    loop->entry = take<uint8_t>(count);
    loop->exit = take<uint8_t>(count);
    loop->cost = take<int32_t>(count);
    loop->scratch = take<int32_t>(count);
    if (loop->states == nullptr || loop->entry == nullptr || loop->exit == nullptr || loop->cost == nullptr ||
        loop->scratch == nullptr) {
        PhoneLoop_Free(loop);
        return false;
    }
    int32_t at = 0;
    // Starts true when there is no trained garbage state to append; otherwise put makes it true on
    // meeting that state inside a phone.
    bool fillerSeen = am->fillerStateId == kAMNoState || !trained(am, am->fillerStateId);
    auto put = [&](const uint16_t* states, int32_t n) {
        for (int32_t k = 0; k < n; ++k) {
            loop->states[at] = states[k];
            loop->entry[at] = k == 0;
            loop->exit[at] = k == n - 1;
            fillerSeen = fillerSeen || states[k] == am->fillerStateId;
            ++at;
        }
    };
    forEachPhone(put);
    if (!fillerSeen)
        put(&am->fillerStateId, 1);
    // The count above is at least 1 because of the slot kept for the garbage state, so only at
    // tells whether anything was put in.
    if (at == 0) {
        PhoneLoop_Free(loop);
        return false;
    }
    loop->slots = at;
    loop->model = am;
    PhoneLoop_Reset(loop);
    return true;
}

void PhoneLoop_Reset(PhoneLoop* loop)
{
    for (int32_t i = 0; i < loop->slots; ++i)
        loop->cost[i] = kUnreached;
    // Zero frames is what lets stepWith open the next frame without a change cost.
    loop->frames = 0;
    loop->base = 0;
    loop->best = 0;
    loop->bestExit = kUnreached;
}

int64_t PhoneLoop_StepCosts(PhoneLoop* loop, const int32_t* slotCosts, int32_t changeCost)
{
    return stepWith(loop, slotCosts, changeCost, kAMNotComputed);
}

int64_t PhoneLoop_Step(PhoneLoop* loop, AM* am, int32_t changeCost, int32_t ceiling)
{
    if (ceiling == 0 || am->cache == nullptr) {
        for (int32_t i = 0; i < loop->slots; ++i)
            loop->scratch[i] = AM_GetStateScore(am, loop->states[i]);
        return stepWith(loop, loop->scratch, changeCost, kAMNotComputed);
    }
    // Reads the cache without scoring anything. If the slots show 500, 620 and one not computed, a
    // ceiling of 300 makes the last cost 800.
    int32_t best = kAMNotComputed;
    for (int32_t i = 0; i < loop->slots; ++i) {
        loop->scratch[i] = am->cache[loop->states[i]];
        best = std::min(best, loop->scratch[i]);
    }
    return stepWith(loop, loop->scratch, changeCost, best + std::clamp(ceiling, 0, int32_t{kAMNotComputed}));
}

void PhoneLoop_Free(PhoneLoop* loop)
{
    DVKMem_Free(loop->states);
    DVKMem_Free(loop->entry);
    DVKMem_Free(loop->exit);
    DVKMem_Free(loop->cost);
    DVKMem_Free(loop->scratch);
    std::memset(loop, 0, sizeof(*loop));
}
