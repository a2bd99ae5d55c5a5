#!/usr/bin/env bash
# The threshold chooser decides each setting from one pass's margins, with
# every threshold out of reach, as the recogniser decides it. On a few
# root-menu passes whose best choice the dialling rules take away, its
# decision must be the recogniser's own at the set's thresholds, across
# the sensitivities: the whole pass is weighed on the decoder's best
# choice, and a runner-up the rules bring to the top stands the same tests
# on its own words.
#   hmm_andy                  best "0" (loop a frame), "um oh" behind it
#   no_thanks_ked             best "6" (garbage), "Thomas Harris" behind it
#   forty_two_ked             "4 6" stands, then "tutorial" (loop a frame)
#                             is dropped for "play artist"
#   three_two_seven_eight_ked "3 6" stands, "redial" and "play playlist"
#                             fail the ordered-phones test
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
tool="${MERROWIND_RELEASE_BUILD:?}/bench/rejection/brevit_recognize_grammar"
recognize="${MERROWIND_RELEASE_BUILD}/tools/brevit_recognize/brevit_recognize"
set_file="$src/data/voice/enus/lvr_enus.bin"
t=$(mktemp -d /tmp/mwreplay.XXXXXX)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MERROWIND_ROOT="$t/root"
mkdir -p "$MERROWIND_ROOT" "$t/clean/wav8"
cp "$src"/tests/scripts/data/rejection_replay/*.wav "$t/clean/wav8/"

MERROWIND_RECOGNIZE_GRAMMAR="$tool" /usr/bin/python3 - "$src" "$recognize" "$set_file" "$t" <<'PY' || fail "the replay"
import os
import sys
src, recognize, model_set, work = sys.argv[1:]
sys.path.insert(0, os.path.join(src, "bench", "rejection"))
import choose_thresholds as ct
import root_menu

grammar = os.path.join(work, "menu.grammar")
root_menu.write_grammar(grammar)
parsed = root_menu.grammar()
declines = ct.br.Declines((), lambda text: root_menu.declined(text, parsed))
said = {"hmm_andy": "hmm", "no_thanks_ked": "no thanks", "forty_two_ked": "forty two",
        "three_two_seven_eight_ked": "three two seven eight"}
base = os.path.join(work, "clean")
m = ct.margins_pass(recognize, model_set, grammar, base, sorted(said.items()), declines, [], work, "margins")
settings = ct.read_settings(ct.SETTINGS)
t = {key: settings.get(key, 0) for key, _, _ in ct.TESTS}
differ = ct.differences(recognize, model_set, grammar, base, m, t, settings.get("rejection_scale", 1000),
                        [-10, -5, 0, 5, 10], [], work, "real")
assert not differ, "replay and recogniser differ (id, sensitivity, recogniser, replay): %s" % differ
# Else the cases no longer show what they are here for.
assert m.walked.all(), "the rules left some best in place: %s" % [i for i, w in zip(m.ids, m.walked) if not w]
PY
echo "rejection replay: ok"
