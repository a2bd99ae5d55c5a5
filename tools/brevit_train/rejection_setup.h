// How the model set rejects: the words of its parameter block and the
// acoustic model's garbage offset, from the description's settings.
#pragma once

#include "tests/support/model_set_writer.h"
#include "tools/brevit_train/description.h"

// Sets the set's rejection from the description's settings (rejection off
// when "rejection" is 0 or missing):
//   rejection 1               every recognition pass weighs its best choice
//                             against the garbage path
//   rejection_threshold T     the margin (cost units over the whole pass)
//                             a choice may lose to the garbage path by and
//                             still stand, at sensitivity 0
//   rejection_scale S         how far a sensitivity step of 10 moves it
//   garbage_offset O          the cost added to each frame's garbage score
// with the phone-loop test beside it (loop_rejection 1, its threshold
// loop_rejection_threshold and per-frame loop_allowance), made word by word
// as well when
//   word_loop_threshold W     a word of the best choice costing more than
//                             W over the loop on its own frames rejects
//                             the pass (0: not word by word)
//   word_loop_min_phones P    ... a word of fewer than P phones weighed
//                             with its neighbours (0: every word alone)
//   word_stretch_limit L      a word holding more than L hundredths of a
//                             frame the loop heard as speech a phone
//                             rejects the pass (0: off)
//   word_frame_loop_threshold F  a word costing more than F hundredths
//                             over the loop a frame of its own rejects the
//                             pass (0: off)
//   ordered_word_threshold O  a word costing more than O over a loop of
//                             phones in order on its own frames rejects
//                             the pass (0: off) ...
//   ordered_loop_change_cost C  ... that loop paying C a change of phone
//   ordered_loop_ceiling U    ... and a state the frame left unscored
//                             costing the frame's best plus U (0: every
//                             state scored)
// and per frame when
//   frame_loop_threshold F    the pass's loop margin a frame of its words
//                             (not the pauses around them), in hundredths,
//                             above F rejects it ...
//   frame_garbage_gate G      ... while its garbage margin a frame is above
//                             G (0: not per frame)
// and the confidence of a choice list:
//   choice_list 1             a pass keeps its runners-up (the best paths
//                             to other word sequences), not the best alone
//   confidence_gap_scale G    confidence = G x (second score - best) / 32,
//                             at most 100: a near tie asks for confirmation
// and the listens that get no result whatever was heard:
//   minimum_snr S             the energy stage's SNR below S (0: off) ...
//   quiet_level L             ... with no frame's c0 above L (0: any)
//   reject_without_speech 1   the end-pointer found no speech
void setUpRejection(model_set::ModelSetSpec& spec, const Description& description);
