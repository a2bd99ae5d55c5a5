// The seeds of the dialog-events fuzz target are scripts written with its
// own step encoding.
#include "fuzz/suite_dialog_events/dialog_script.h"
#include "tests/support/fuzz_seed_check.h"

namespace {

using namespace dialog_script;

TEST(DialogFuzzSeeds, AreWrittenFromTheirSteps)
{
    // Paging with more-options, touching entries, reading out.
    checkFuzzSeed("suite_dialog_events", "paging",
                  event(18, 4) + event(20, 2) + event(18, 1) + event(18, 4) + event(18, 0) + event(18, -2));
    // Results: none twice, a gate, a shared gate no module carries out, pruned lists.
    checkFuzzSeed("suite_dialog_events", "results",
                  noResult() + said(0) + said(2) + said(1, true) + noResult() + noResult() + said(8));
    // The tutorial by command and by event, restart, timeout, back.
    checkFuzzSeed("suite_dialog_events", "opening",
                  said(6) + event(17, 0) + event(27, 0) + event(3, 0) + event(1, 0) + event(4, 0));
    // Always-available phrases and the events only they carry.
    checkFuzzSeed("suite_dialog_events", "always",
                  always(53) + always(2) + event(25, 0) + event(26, 0) + event(32, 0) + event(16, 3));
    // Answers to the questions of a send to Ann or Bob: no and yes to the
    // names, Bob's numbers named by a shared label, one he lacks and one he
    // has; then no to his numbers, and digits, the next-page word and a
    // word that is neither yes nor no where no question wants them.
    checkFuzzSeed("suite_dialog_events", "answers",
                  said(8, true, true) + answer(1) + answer(0) + answer(2) + answer(6) + answer(3) +
                      said(8, true, true) + answer(1) + answer(0) + answer(1) + answer(4) + answer(5) + answer(7) +
                      noResult());
    // Calls: an uncertain name confirmed and called; a second contact of
    // that name added between two turns, so the user is asked which one,
    // answers twice with digits naming neither, tries again and touches
    // one; no to every name; the question for a name or number, not heard
    // twice, tried again and answered with digits after the phonebook has
    // emptied; cancel at a confirmation.
    checkFuzzSeed("suite_dialog_events", "calls",
                  said(9, false, true) + answer(0) + phonebook(0) + said(9, false, true) + answer(0) + answer(4) +
                      answer(4) + event(8, 0) + event(18, 0) + said(9, true, true) + answer(1) + answer(1) +
                      said(9) + noResult() + noResult() + event(8, 0) + phonebook(2) + answer(4) + answer(0) +
                      phonebook(3) + said(9, false, true) + event(10, 0));
    // Adaptation from the settings: every phrase recorded, paused, continued, back.
    checkFuzzSeed("suite_dialog_events", "adaptation",
                  event(16, 0) + event(18, 1) + event(18, 0) + event(23, 0) + event(8, 0) + event(12, 0) +
                      event(13, 0) + event(4, 0));
}

}  // namespace
