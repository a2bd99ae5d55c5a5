/*
 * Answers the engine's calls into its acoustic, search, lexicon and synthesis parts without doing
 * their work: each function reports itself to ComponentFakes::enter and then returns a fixed or
 * preset answer. The state sits in the one object behind componentFakes(), so a test sets the
 * preset answers or the call to fail, runs the engine, and then reads the call log and the last
 * context seen. That state outlives a single test, so it has to be put back with reset() between
 * uses.
 */
#include "tests/brevit/api/component_fakes.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_function_table.h"
#include "core/brevit/lexicon/lexicon_engine_calls.h"
#include "core/brevit/runtime/dvk_watchdog.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/search_engine_calls.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/word_graph.h"
#include "core/brevit/synthesis/synthesis_engine_calls.h"

#include <cstring>
#include <memory>

ComponentFakes& componentFakes()
{
    static ComponentFakes fakes;
    return fakes;
}

void* ComponentFakes::newObject(const std::string& label)
{
    // The object is one heap byte used only for its address, which stays unique because m_objects
    // keeps it allocated. It must not be read as the component type it is cast to.
    m_objects.push_back(std::make_unique<char>());
    void* object = m_objects.back().get();
    m_labels[object] = label;
    return object;
}

std::string ComponentFakes::label(const void* object) const
{
    // A null and a pointer that newObject never gave out get different words, so the log tells
    // them apart.
    if (object == nullptr)
        return "null";
    auto it = m_labels.find(object);
    return it == m_labels.end() ? "unknown" : it->second;
}

// Labels and objects are kept, so pointers handed out earlier still log under their names.
void ComponentFakes::reset()
{
    calls.clear();
    languageName = "enus";
    raiseIn.clear();
    warpIndexSet = 1;
    warpIndex = 0;
    seen = SeenContext{};
}

void ComponentFakes::enter(const char* function, const void* object, const std::string& argument)
{
    calls.push_back(std::string(function) + " " + label(object) +
                    (argument.empty() ? "" : " " + argument));
    // Overwritten by each call, so seen describes the latest one.
    seen.allocator = DVKMem_GetMemoryAllocator();
    seen.scratchStack = DVKTempMem_GetMemStack();
    seen.errorStack = DVKErr_GetErrorStack();
    seen.parameters = gpBrevitGlobalParameters;
    seen.functionTable = spBrevitFunctionPointers;
    seen.watchDogAnswer = DVKWatchDog_Call();
    seen.valid = true;
    // The call is already logged and its context noted when it fails. raiseIn is cleared before
    // the raise, so the failure happens once and a later call of the same function, such as one
    // during cleanup, goes through.
    if (raiseIn == function) {
        raiseIn.clear();
        DVKErr_Raise(__FILE__, __LINE__, "%s failed", function);
    }
}

void AM_Destroy(AM* model)
{
    componentFakes().enter("AM_Destroy", model);
}

void Decoder_Delete(Decoder* decoder, int32_t option)
{
    componentFakes().enter("Decoder_Delete", decoder, std::to_string(option));
}

void Decoder_FreeMemory(Decoder* decoder, int32_t level)
{
    componentFakes().enter("Decoder_FreeMemory", decoder, std::to_string(level));
}

void Grammar_Delete(Grammar* grammar)
{
    componentFakes().enter("Grammar_Delete", grammar);
}

void ConstraintManager_Delete(ConstraintManager* manager)
{
    componentFakes().enter("ConstraintManager_Delete", manager);
}

int32_t ClassManager_RemoveUnreferencedClasses(ClassManager* manager)
{
    componentFakes().enter("ClassManager_RemoveUnreferencedClasses", manager);
    return 0;
}

void ClassManager_Delete(ClassManager* manager)
{
    componentFakes().enter("ClassManager_Delete", manager);
}

void Voc_Delete(Voc* vocabulary)
{
    componentFakes().enter("Voc_Delete", vocabulary);
}

int32_t Voc_GetLanguageName(const Voc* vocabulary, int32_t size, char* buffer)
{
    ComponentFakes& fakes = componentFakes();
    fakes.enter("Voc_GetLanguageName", vocabulary, std::to_string(size));
    // The terminator needs room too: "enus" has 4 characters, so a size of 4 answers 0 and leaves
    // the buffer alone, while 5 copies 5 bytes.
    if (static_cast<int32_t>(fakes.languageName.size()) >= size)
        return 0;
    std::memcpy(buffer, fakes.languageName.c_str(), fakes.languageName.size() + 1);
    return 1;
}

IR* IR_Create(Voc* vocabulary)
{
    ComponentFakes& fakes = componentFakes();
    fakes.enter("IR_Create", vocabulary);
    // Each call makes a new object, but all of them log as "index".
    return fakes.object<IR>("index");
}

void IR_Delete(IR* index)
{
    componentFakes().enter("IR_Delete", index);
}

void TTS_Delete(TTS* synthesis)
{
    componentFakes().enter("TTS_Delete", synthesis);
}

// Audio intake: frames pass through unclamped; restarts and rejections are logged.
void AM_ClampFeature(const AM* model, uint8_t*)
{
    componentFakes().enter("AM_ClampFeature", model);
}

int32_t AM_IsWarpIndexSet(const AM* model)
{
    componentFakes().enter("AM_IsWarpIndexSet", model);
    return componentFakes().warpIndexSet;
}

void AM_SetWarpIndex(AM* model, int32_t index)
{
    componentFakes().enter("AM_SetWarpIndex", model, std::to_string(index));
    // Kept for whichever model is passed, so AM_IsWarpIndexSet answers 1 from here on.
    componentFakes().warpIndexSet = 1;
    componentFakes().warpIndex = index;
}

void Decoder_UttRestart(Decoder* decoder)
{
    componentFakes().enter("Decoder_UttRestart", decoder);
}

int32_t Decoder_SetRejected(Decoder* decoder)
{
    componentFakes().enter("Decoder_SetRejected", decoder);
    return 0;
}

int32_t ConstraintManager_DeleteConstraint(ConstraintManager* manager, Constraint*)
{
    componentFakes().enter("ConstraintManager_DeleteConstraint", manager);
    return 1;
}

// The rescoring tables' calls (the discard entry point links them in).
WordGraph* Decoder_CloneWordGraph(Decoder* decoder)
{
    componentFakes().enter("Decoder_CloneWordGraph", decoder);
    return nullptr;
}

int32_t Decoder_GetNonAcousticScore(Decoder* decoder, int32_t, const uint32_t*, int32_t, int32_t, const uint32_t*,
                                    const uint8_t*)
{
    componentFakes().enter("Decoder_GetNonAcousticScore", decoder);
    return 0;
}

int32_t Decoder_IsChoiceRejected(const Decoder* decoder, int32_t, int32_t)
{
    componentFakes().enter("Decoder_IsChoiceRejected", decoder);
    return 0;
}

int32_t Decoder_IsChoiceRejectedByWords(Decoder* decoder, int32_t, const uint32_t*, const uint16_t*, int32_t)
{
    componentFakes().enter("Decoder_IsChoiceRejectedByWords", decoder);
    return 0;
}

void Segmentation_Delete(Segmentation* segmentation)
{
    componentFakes().enter("Segmentation_Delete", segmentation);
}

void WordGraph_Delete(WordGraph* graph)
{
    componentFakes().enter("WordGraph_Delete", graph);
}
