#!/usr/bin/env bash
# Two builds of brevit_recognize on the recognition bench's own audio, by
# instructions (callgrind) and by CPU time: for each family's commands and
# names in each kept condition, the instructions of each build and their
# ratio, then the user + system CPU of each build, run RUNS times in turn
# (the least of each: under load one timing says little).
#
#   bench/recognition/count_instructions.sh BEFORE AFTER WORK [RUNS] [ARGS...]
#
# WORK is a directory kept by scripts/bench-recognition --keep; RUNS (5 by
# default) the timed runs of each build; ARGS go to both builds.
# Valgrind has no AVX-512: under it the grouped Gaussian kernel runs its
# AVX2 form, whose counts can rank a change to that kernel otherwise than
# the processor's own timing does. Weigh such a change by the CPU figures.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: count_instructions.sh BEFORE AFTER WORK [RUNS] [ARGS...]" >&2; exit 2; }
before=$1 after=$2 work=$3
shift 3
runs=5
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
command -v valgrind >/dev/null || { echo "count_instructions.sh: valgrind is not installed" >&2; exit 2; }
set_file="${MERROWIND_VOICE_SET:-$(cd "$(dirname "$0")/../.." && pwd)/data/voice/enus/lvr_enus.bin}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MERROWIND_ROOT="$tmp/root"
mkdir -p "$MERROWIND_ROOT"

# Instructions of one run (callgrind's total).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/cg.err"
  grep -o 'refs: *[0-9,]*' "$tmp/cg.err" | tr -dc '0-9'
}

# User + system CPU seconds of one run.
cpu() {
  local t
  t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}

printf '%-10s %-6s %-9s %16s %16s %8s %9s %9s\n' condition family set before after ratio "cpu bef" "cpu aft"
for cond in "$work"/cond/*/; do
  for letter in $(find "$cond/wav8" -name '*.wav' -printf '%f\n' | cut -c1 | sort -u); do
    for kind in commands names; do
      find "$cond/wav8" -name "${letter}${kind:0:1}*.wav" | sort > "$tmp/list"
      [ -s "$tmp/list" ] || continue
      if [ "$kind" = commands ]; then network=(--phrases "$work/commands.phrases")
      else network=(--call-names "$work/names.list"); fi
      args=(--set "$set_file" "${network[@]}" "$@" --list "$tmp/list")
      a=$(instructions "$before" "${args[@]}")
      b=$(instructions "$after" "${args[@]}")
      best_a="" best_b=""
      for _ in $(seq "$runs"); do
        t=$(cpu "$before" "${args[@]}")
        best_a=$(awk -v x="$t" -v y="$best_a" 'BEGIN { print (y == "" || x < y) ? x : y }')
        t=$(cpu "$after" "${args[@]}")
        best_b=$(awk -v x="$t" -v y="$best_b" 'BEGIN { print (y == "" || x < y) ? x : y }')
      done
      printf '%-10s %-6s %-9s %16s %16s %8.4f %9s %9s\n' "$(basename "$cond")" "$letter" "$kind" "$a" "$b" \
        "$(awk -v x="$a" -v y="$b" 'BEGIN { print y / x }')" "$best_a" "$best_b"
    done
  done
done
