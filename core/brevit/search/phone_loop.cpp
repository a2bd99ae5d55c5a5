#include "core/brevit/search/phone_loop.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstring>

namespace {

// Unreached; far enough from overflow that a frame's cost and a phone
// change added stay in range.
constexpr int32_t kUnreached = 1 << 30;
// The slots' costs grow with the frames; past this they are made relative
// to the best again.
constexpr int32_t kRebase = 1 << 28;
constexpr int32_t kMostChange = 1 << 20;

bool trained(const AM* am, int32_t state) { return state >= 0 && state < std::min(am->numStates, am->numScoredStates); }

template <typename T>
T* take(uint32_t count)
{
    return static_cast<T*>(DVKMem_Malloc(static_cast<uint32_t>(count * sizeof(T))));
}

// One frame; a cost of kAMNotComputed stands for unscored.
int64_t stepWith(PhoneLoop* loop, const int32_t* frameCosts, int32_t changeCost, int32_t unscored)
{
    if (loop->slots < 1)
        return loop->base;
    int32_t* c = loop->cost;
    const int32_t change = std::clamp(changeCost, 0, kMostChange);
    const int32_t enter = loop->frames == 0 ? 0 : std::min(loop->bestExit + change, kUnreached);
    // Backwards, so a slot's predecessor still holds last frame's cost.
    int32_t best = kUnreached;
    int32_t bestExit = kUnreached;
    for (int32_t i = loop->slots - 1; i >= 0; --i) {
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
