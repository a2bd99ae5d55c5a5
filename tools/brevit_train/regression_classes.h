// Regression classes for speaker adaptation by linear transforms: the
// speech states grouped by where their Gaussians sit, so that the few
// frames of a handful of readings move every mean of a group together
// (a channel's or a voice's colouring), not only the means they reached.
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <cstdint>
#include <vector>

// One signed byte per state: classes 0 .. count - 1 for the speech states,
// found by splitting the states' mean vectors (each dimension over its
// spread across the states) in two, the widest class first, and settling
// each split by k-means; silence gets -3 (updated by MAP with its own
// prior), the filler -2 (left as trained, it stands for any sound). Fewer
// classes than asked when the states run out. The same model gives the
// same classes.
std::vector<int8_t> regressionClasses(const AcousticModelSpec& model, int32_t count);

// Writes the MLLR block with regressionClasses(count) and a prior that
// pulls each transform towards the identity as priorFrames of speech
// would; nothing when count is 0.
void setUpRegressionClasses(AcousticModelSpec& model, int32_t count, int32_t priorFrames);
