/*
 * Sets up, empties and frees the engine's cached prefix lookup. Initialization overwrites the text
 * pointer without freeing it, so it belongs before first use or after a free.
 */
#include "core/brevit/api/brevit_prefix_matches.h"

#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_mem.h"

void BrevitPriv_InitializePrefixMatchData(BrevitEngine* engine)
{
    BrevitPrefixMatches& cache = engine->prefixMatches;
    cache.text = nullptr;
    cache.capacity = 0;
    cache.flagA = 0;
    cache.flagB = 0;
    cache.count = 0;
}

void BrevitPriv_FreePrefixMatchData(BrevitEngine* engine)
{
    DVKMem_Free(engine->prefixMatches.text);
    // Leaves no dangling text pointer behind.
    BrevitPriv_InitializePrefixMatchData(engine);
}

void BrevitPriv_ClearCachedLookup(BrevitEngine* engine)
{
    BrevitPrefixMatches& cache = engine->prefixMatches;
    if (cache.text != nullptr)
        cache.text[0] = 0;
    cache.count = 0;
}
