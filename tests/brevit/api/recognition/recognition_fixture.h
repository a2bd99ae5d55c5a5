// Engines of the generator's model set whose decoders are scripted ones,
// with whole-vocabulary constraints in their managers, for the recognition
// entry points.
#pragma once

#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/whole_voc_constraint.h"
#include "tests/brevit/api/create/model_set_fixture.h"
#include "tests/support/scripted_decoder.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The engine's context installed for a block of test code that reaches
// below the entry points.
class InEngine {
public:
    explicit InEngine(BrevitEngine* e)
        : m_allocator(DVKMem_SetMemoryAllocator(e->allocator)),
          m_scratch(DVKTempMem_SetMemStack(e->scratchStack)),
          m_parameters(gpBrevitGlobalParameters)
    {
        gpBrevitGlobalParameters = e->parameters;
    }
    ~InEngine()
    {
        gpBrevitGlobalParameters = m_parameters;
        DVKTempMem_SetMemStack(m_scratch);
        DVKMem_SetMemoryAllocator(m_allocator);
    }
    InEngine(const InEngine&) = delete;
    InEngine& operator=(const InEngine&) = delete;

private:
    BrevitAllocator* m_allocator;
    DVKMemStack* m_scratch;
    BrevitGlobalParameters* m_parameters;
};

struct EngineShape {
    std::array<bool, 5> decoders = {true, true, false, false, false};
    std::vector<std::pair<int, uint32_t>> words;
};

class RecognitionFixture : public ModelSetTest {
protected:
    std::array<ScriptedDecoder, 5> m_scripts;

    static Decoder*& slot(BrevitEngine* e, int n)
    {
        Decoder** slots[5] = {&e->decoder0, &e->decoder1, &e->decoder2, &e->decoder3, &e->decoder4};
        return *slots[n];
    }

    // An engine of the generator's set with the shape's parameter words and
    // scripted decoders where the shape has decoders.
    BrevitEngine* engine(const EngineShape& shape = {}, const std::string& name = "model_set.dvk")
    {
        model_set::ModelSetSpec spec;
        for (const auto& [index, value] : shape.words)
            spec.params.word(index, value);
        BrevitEngine* e = created(spec, name);
        if (e == nullptr)
            return nullptr;
        InEngine in(e);
        for (int n = 0; n < 5; ++n) {
            Decoder*& d = slot(e, n);
            if (d != nullptr)
                Decoder_Delete(d, 0);
            d = shape.decoders[static_cast<size_t>(n)] ? m_scripts[static_cast<size_t>(n)].create() : nullptr;
        }
        return e;
    }

    // A whole-vocabulary constraint in the engine's manager; its index.
    static int32_t wholeVocabulary(BrevitEngine* e)
    {
        InEngine in(e);
        Constraint* c = WholeVocConstraint_Create(e->vocabulary, 0);
        return c != nullptr ? ConstraintManager_AddConstraint(e->constraintManager, c, 0) : -1;
    }

    // An empty class-pair constraint that asks for a per-class state table.
    static int32_t stateTableConstraint(BrevitEngine* e)
    {
        InEngine in(e);
        Constraint* c = ClassPairConstraint_Create("table", e->classManager, 4, 4, 0);
        if (c == nullptr)
            return -1;
        reinterpret_cast<ClassPairConstraint*>(c)->stateTableFlag = 1;
        return ConstraintManager_AddConstraint(e->constraintManager, c, 0);
    }

    // Pretends n frames are queued (their bytes are whatever the ring holds).
    static void queueFrames(BrevitEngine* e, int32_t n)
    {
        BrevitFrameQueue& q = e->audioInput.queue;
        q.writeIndex = (q.writeIndex + n) % q.capacity;
        q.framesSinceMark += n;
    }

    // The log lines of decoder n that start with prefix.
    std::vector<std::string> calls(int n, const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : m_scripts[static_cast<size_t>(n)].log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    void clearLogs()
    {
        for (ScriptedDecoder& s : m_scripts)
            s.log.clear();
    }

    // A listen and a pass of the mode over one constraint; the listen's id.
    uint32_t listenAndStart(BrevitEngine* e, int32_t mode, int32_t constraint, EBrevit expected = EBrevit_OK)
    {
        uint32_t id = 0;
        EXPECT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        const int32_t count = constraint >= 0 ? 1 : 0;
        EXPECT_EQ(Brevit_StartRecognizing(e, id, mode, 0, nullptr, count, &constraint), expected);
        return id;
    }
};
