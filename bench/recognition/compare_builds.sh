#!/usr/bin/env bash
# Two builds of brevit_recognize on the recognition bench's own audio,
# utterance by utterance: the text, the score and the rejection trace
# (everything brevit_recognize --trace-rejection prints but the time) must
# be the same. A speed change that is meant to change nothing is checked
# with it.
#
#   bench/recognition/compare_builds.sh BEFORE AFTER WORK [ARGS...]
#
# WORK is a directory kept by scripts/bench-recognition --keep (its
# cond/*/wav8 audio, commands.phrases and names.list); ARGS go to both
# builds (a --param, say). Prints the utterances that differ and a count;
# exits 1 when any does.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: compare_builds.sh BEFORE AFTER WORK [ARGS...]" >&2; exit 2; }
before=$1 after=$2 work=$3
shift 3
set_file="${MERROWIND_VOICE_SET:-$(cd "$(dirname "$0")/../.." && pwd)/data/voice/enus/lvr_enus.bin}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MERROWIND_ROOT="$tmp/root"
mkdir -p "$MERROWIND_ROOT"
total=0 differ=0
for cond in "$work"/cond/*/; do
  for kind in commands names; do
    # Utterance ids: family letter, then c (commands) or n (names).
    letter=${kind:0:1}
    find "$cond/wav8" -name "?${letter}*.wav" | sort > "$tmp/list"
    [ -s "$tmp/list" ] || continue
    if [ "$kind" = commands ]; then network=(--phrases "$work/commands.phrases")
    else network=(--call-names "$work/names.list"); fi
    for side in before after; do
      tool=$before
      [ "$side" = after ] && tool=$after
      "$tool" --set "$set_file" "${network[@]}" --trace-rejection "$@" --list "$tmp/list" |
        cut -f1-3,5- > "$tmp/$side"
    done
    n=$(wc -l < "$tmp/list")
    d=$(diff "$tmp/before" "$tmp/after" | grep -c '^>' || true)
    [ "$(wc -l < "$tmp/after")" -eq "$n" ] || d=$n
    if [ "$d" -ne 0 ]; then
      echo "$(basename "$cond") $kind: $d of $n differ"
      diff "$tmp/before" "$tmp/after" | head -20 || true
    fi
    total=$((total + n)) differ=$((differ + d))
  done
done
echo "$differ of $total utterances differ"
[ "$differ" -eq 0 ]
