// The run-time grammar entry points: rules and terminals of the engine's
// grammar changed while it runs, and the parse check of a word sequence.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_grammar_entries.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/grammar.h"

namespace {

// The grammar's own codes: 1 and 2 refuse the input, 3 is its own failure.
EBrevit mapped(int32_t grammarResult)
{
    switch (grammarResult) {
    case 0:
        return EBrevit_OK;
    case 1:
    case 2:
        return EBrevit_BadArgument;
    case 3:
        return EBrevit_EngineError;
    // An unlisted code counts as a failure, so it can never pass for success.
    default:
        return EBrevit_EngineError;
    }
}

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }
bool empty(const uint16_t* text) { return text == nullptr || text[0] == 0; }

} // namespace

// The result only says whether the check could run; the answer itself is in parses, which stays
// untouched on an error.
EBrevit Brevit_GrammarParseExists(BrevitEngine* engine, const char* ruleName, int32_t count,
                                  const VocId* wordIds, int32_t* parses)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (ruleName == nullptr || wordIds == nullptr || parses == nullptr || count <= 0)
            return EBrevit_BadArgument;
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        *parses = Grammar_ParseExists(e->grammar, ruleName, count, wordIds);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GrammarClearRule(BrevitEngine* engine, const char* ruleName)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        // A null name clears nothing: the grammar never sees it.
        if (ruleName == nullptr)
            return EBrevit_BadArgument;
        // Here 1 means success, the opposite of the codes mapped() reads, where 1 is a refusal, so
        // this result must not go through it.
        return Grammar_ClearRule(e->grammar, ruleName) == 1 ? EBrevit_OK : EBrevit_BadArgument;
    });
}

EBrevit Brevit_GrammarClear(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine* e) {
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        Grammar_Clear(e->grammar);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GrammarAddNonTerminal(BrevitEngine* engine, const char* ruleName, const char* expansion)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        // Empty strings are refused here along with null, while
        // Brevit_GrammarAddTerminalExpression stops only null and leaves an empty text to the
        // grammar.
        if (empty(ruleName) || empty(expansion))
            return EBrevit_BadArgument;
        return mapped(Grammar_AddNonTerminal(e->grammar, ruleName, expansion));
    });
}

EBrevit Brevit_GrammarAddTerminalExpression(BrevitEngine* engine, const char* ruleName,
                                            const char* expression)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        if (ruleName == nullptr || expression == nullptr)
            return EBrevit_BadArgument;
        return mapped(Grammar_AddTerminalExpression(e->grammar, ruleName, expression));
    });
}

// Replaces each word by its vocabulary matches and hands the grammar one flat list of ids: three
// words with 2, 1 and 3 matches give 6 ids, with nothing marking where one word's ids end.
EBrevit Brevit_GrammarAddTerminalU(BrevitEngine* engine, const char* ruleName, int32_t count,
                                   const uint16_t* const* words)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
        if (ruleName == nullptr || count <= 0 || words == nullptr)
            return EBrevit_BadArgument;
        // All words are checked before anything is looked up or added, so one empty word refuses
        // the call and leaves the grammar unchanged.
        for (int32_t i = 0; i < count; ++i)
            if (empty(words[i]))
                return EBrevit_BadArgument;
        int64_t total = 0;
        for (int32_t i = 0; i < count; ++i)
            total += Voc_GetNumMatches(e->vocabulary, words[i], 1, 1);
        // The ids live in this scope's scratch memory, which is released only after the grammar
        // call in the return statement has finished.
        BrevitScratchScope scratch;
        // The first pass sized this room. Without a single match, take still gives room for one
        // element, and the grammar is called with a count of 0.
        auto* ids = scratch.take<uint32_t>(total);
        int64_t filled = 0;
        for (int32_t i = 0; i < count && filled < total; ++i) {
            const int32_t found = Voc_GetMatches(e->vocabulary, words[i], 1, 1, 0,
                                                 static_cast<int32_t>(total - filled), ids + filled);
            // The number found is cut to the room that is left, so filled never passes total: with
            // total 5 and filled 3, a result of 4 adds only 2.
            if (found > 0)
                filled += found < total - filled ? found : total - filled;
        }
        return mapped(Grammar_AddTerminalU(e->grammar, ruleName, static_cast<int32_t>(filled), ids));
    });
}
