// A loop of the model's phones in order, the competitor a word of the best
// choice is weighed against: each phone's states left to right, any phone
// (silence and the garbage state among them) after any other for a
// phone-change cost. Unlike the free loop of states, which takes each
// frame's best state whatever came before, a word stretched over or laid on
// part of another word's sounds ("go" on the "ho" of "home") cannot be
// outdone here by states no pronunciation visits in that order.
#pragma once

#include <cstdint>

struct AM;

struct PhoneLoop {
    const AM* model;      // the model the slots were built from
    uint16_t* states;     // a slot's state
    uint8_t* entry;       // 1 where a slot is a phone's first state
    uint8_t* exit;        // 1 where a slot is a phone's last state
    int32_t* cost;        // the best path's cost into each slot, less base
    int32_t best;         // the lowest of them after the last frame
    int32_t bestExit;     // the lowest of the phones' last states
    int32_t* scratch;     // the frame's state costs, a slot each
    int32_t slots;
    int32_t frames;       // frames stepped since the reset
    int64_t base;         // the running cost the slots' costs are relative to
};

// Builds the slots from the model's phone models; false when memory ran
// short or the model has no phone (the loop is then left empty).
bool PhoneLoop_Build(PhoneLoop* loop, AM* model);
void PhoneLoop_Reset(PhoneLoop* loop);
// One frame on the model's current state costs; the best path's running
// cost to this frame. A state the frame has not scored costs the frame's
// best scored state plus ceiling (the free loop leaves unscored the states
// it can prove dearer than its best); ceiling 0 scores every state.
int64_t PhoneLoop_Step(PhoneLoop* loop, AM* model, int32_t changeCost, int32_t ceiling);
// The same on given costs, one a slot (for tests and tools).
int64_t PhoneLoop_StepCosts(PhoneLoop* loop, const int32_t* slotCosts, int32_t changeCost);
void PhoneLoop_Free(PhoneLoop* loop);
