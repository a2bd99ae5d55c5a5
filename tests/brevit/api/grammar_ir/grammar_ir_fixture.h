// Engines of generated model sets for the grammar, phrase-class and
// rescoring tests: digits and a few words, a grammar, the class manager and
// the phrase index core initialisation makes.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/api/create/model_set_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace grammar_ir {

// Digits 0-9, then words for phrases; "zed" is not active.
inline std::vector<vocabulary_fixture::WordSpec> words()
{
    return {{u"0", u"zero", {"Z IY R"}, true},   {u"1", u"one", {"N AA N"}, true},
            {u"2", u"two", {"T UW"}, true},      {u"3", u"three", {"T R IY"}, true},
            {u"4", u"four", {"V AO R"}, true},   {u"5", u"five", {"V AA EH V"}, true},
            {u"6", u"six", {"S IH K S"}, true},  {u"7", u"seven", {"S EH V EH N"}, true},
            {u"8", u"eight", {"EY T"}, true},    {u"9", u"nine", {"N AA EH N"}, true},
            {u"call", u"", {"K AO L"}, true},    {u"river", u"", {"R IH V ER"}, true},
            {u"stop", u"", {"S T AA B"}, true},  {u"blue", u"", {"B L UW"}, true},
            {u"red", u"", {"R EH D"}, true},     {u"sky", u"", {"S K AA EH"}, true},
            {u"zed", u"", {"Z EH D"}, false}};
}

inline model_set::ModelSetSpec spec()
{
    model_set::ModelSetSpec s;
    s.words = words();
    s.vocabulary.generator = true;   // words the texts bring are made from their letters
    s.vocabulary.tokenizeType = 2;   // the general tokenizer
    s.params.word(kBrevitParamGrammarCapacity, 40)
        .word(kBrevitParamTerminalRules, 1)
        .word(kBrevitParamGeneratedPronunciations, 1)
        .word(kBrevitParamAlternativesLimit1, 3)
        .word(kBrevitParamTopChoiceSlots, 2)
        .word(kBrevitParamKeptUtterances, 2);
    return s;
}

} // namespace grammar_ir

class GrammarIRTest : public ModelSetTest {
protected:
    BrevitEngine* engine(const model_set::ModelSetSpec& s = grammar_ir::spec(), const std::string& name = "grammar_ir.dvk")
    {
        return created(s, name);
    }
    // The vocabulary id of a written form, 0xFFFFFFFF when it has none.
    static VocId idOf(BrevitEngine* e, const std::u16string& text)
    {
        VocId id = 0xFFFFFFFFu;
        inEngine(e, [&](BrevitEngine* en) {
            if (Voc_GetMatches(en->vocabulary, u(text), 1, 1, 0, 1, &id) < 1)
                id = 0xFFFFFFFFu;
        });
        return id;
    }
    // Runs body inside the engine's frame, as an entry point would.
    template <typename Body>
    static void inEngine(BrevitEngine* e, Body&& body)
    {
        BrevitPriv_Call(e, [&](BrevitEngine* en) {
            body(en);
            return EBrevit_OK;
        });
    }
    static const uint16_t* u(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }
};
