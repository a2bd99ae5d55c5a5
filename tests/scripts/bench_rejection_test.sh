#!/usr/bin/env bash
# The rejection bench asks the suite's own dialling rules which digit
# strings the service takes (the grammar tool's --check-numbers): the
# answers are the service's, as its spoken sessions show them (refused:
# "eight one three", "one two", "five", "oh three"; dialled: "four one
# one", "five five five oh one two three", Ann Lee's home number), and the
# menu's phrases with refused digits are the bench's out-of-grammar ones.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
tool="${MERROWIND_RELEASE_BUILD:?}/bench/rejection/brevit_recognize_grammar"
set_file="$src/data/voice/enus/lvr_enus.bin"
t=$(mktemp -d /tmp/mwrejtest.XXXXXX)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MERROWIND_ROOT="$t/root"
mkdir -p "$MERROWIND_ROOT"

cat > "$t/expected" <<'TABLE'
8 1 3	0
1 2	0
5	0
0 3	0
3 6 0 4 4 1	0
4 1 1	1
5 5 5 0 1 2 3	1
3 6 0 4 4 0 1	1
4 0 8 5 5 5 0 1 0 2	1
TABLE
cut -f1 "$t/expected" > "$t/numbers"
"$tool" --set "$set_file" --check-numbers "$t/numbers" > "$t/answers" 2> "$t/err" || fail "status $?: $(cat "$t/err")"
diff "$t/expected" "$t/answers" > "$t/diff" || fail "answers differ: $(cat "$t/diff")"

MERROWIND_RECOGNIZE_GRAMMAR="$tool" /usr/bin/python3 - "$src/bench/rejection" "$set_file" "$t" <<'PY' || fail "the bench's menu"
import sys
sys.path.insert(0, sys.argv[1])
import bench_rejection as br
assert br.digits_said("call eight one three") == "8 1 3"
assert br.digits_said("call ann lee") is None
texts = ["call eight one three", "eight one three", "dial four two five seven seven three one",
         "call two zero six five five five zero one zero three", "call ann lee", "calendar"]
refused = br.dialling_refused(texts, sys.argv[2], sys.argv[3])
assert refused == {"call eight one three", "eight one three"}, refused
PY
echo "bench_rejection dialling rules: ok"
