// The dimension-first copy of the trained states' components (am.h's
// groupedRows), kept in step with the means, weights and constants.
#pragma once

#include "core/brevit/acoustic/am.h"

#include <cstdint>

// A mean, weight row or constant changed: the copy is not read again until
// AM_BuildGroupedRows has run (AM_NewFrame runs it).
void AM_MarkGroupedStale(AM* am);
// Builds the copy when the model's form allows it, else leaves none; 0
// when an allocation failed (there is then no copy).
int32_t AM_BuildGroupedRows(AM* am);
void AM_FreeGroupedRows(AM* am);
// The feature copy was written: the grouped frame follows it.
void AM_GroupedFrameChanged(AM* am);
// AM_LeastWeightedDistance's least from the copy, into least; 0 when the
// copy does not serve the state (the rows then do).
int32_t AM_GroupedLeastDistance(const AM* am, int32_t state, uint32_t start, int32_t bounded, uint32_t* least);
