#!/usr/bin/env bash
# Two builds of brevit_recognize on the recognition bench's own audio,
# utterance by utterance: the text, the score, the rejection trace, each
# word's frames and scores and the whole choice list with its confidences
# (everything brevit_recognize --verbose --trace-rejection prints but the
# time) must be the same. A speed change that is meant to change nothing is checked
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
# Each utterance's block on one line, for counting the utterances that differ.
blocks() { awk '!/^[[:space:]]/ && NR > 1 { print line; line = "" } { line = line $0 "|" } END { if (NR) print line }' "$1"; }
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
      # The time is the fourth field of an utterance's own line; the word
      # and choice lines under it (indented) are kept whole.
      "$tool" --set "$set_file" "${network[@]}" --verbose --trace-rejection "$@" --list "$tmp/list" |
        awk -F'\t' 'BEGIN { OFS = "\t" } !/^[[:space:]]/ { $4 = "" } { print }' > "$tmp/$side"
    done
    n=$(wc -l < "$tmp/list")
    # Utterances whose block (its line and the lines under it) differs.
    d=$(awk 'NR == FNR { kept[FNR] = $0; next } kept[FNR] != $0' <(blocks "$tmp/before") <(blocks "$tmp/after") | wc -l)
    [ "$(blocks "$tmp/after" | wc -l)" -eq "$n" ] || d=$n
    if [ "$d" -ne 0 ]; then
      echo "$(basename "$cond") $kind: $d of $n differ"
      diff "$tmp/before" "$tmp/after" | head -20 || true
    fi
    total=$((total + n)) differ=$((differ + d))
  done
done
echo "$differ of $total utterances differ"
[ "$differ" -eq 0 ]
