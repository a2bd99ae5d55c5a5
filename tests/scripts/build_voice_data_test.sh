#!/usr/bin/env bash
# scripts/build-voice-data --verify-hash on a copy of what it hashes: the
# committed record matches the committed inputs, an edit to any input the
# voice or the model set is built from makes it stale, and an edit elsewhere
# does not.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
t=$(mktemp -d /tmp/mwvoicehash.XXXXXX)
trap 'rm -rf "$t"' EXIT

copy() {
  rm -rf "$t/tree"
  mkdir -p "$t/tree/core/brevit" "$t/tree/data/voice/enus" "$t/tree/tests" "$t/tree/scripts"
  cp -r "$src/tools" "$t/tree/tools"
  cp -r "$src/core/brevit/." "$t/tree/core/brevit/"
  cp -r "$src/tests/support" "$t/tree/tests/support"
  cp "$src/data/voice/enus/inputs.sha256" "$t/tree/data/voice/enus/"
  cp "$src/scripts/build-voice-data" "$t/tree/scripts/"
}

verify() {
  bash "$t/tree/scripts/build-voice-data" --verify-hash >"$t/out" 2>&1
}

copy
verify || { cat "$t/out" >&2; echo "FAIL: the committed record does not match the committed inputs" >&2; exit 1; }

fails=0
# file edited, and whether the record goes stale
while read -r file stale; do
  copy
  echo "// edited" >>"$t/tree/$file"
  if verify; then got=no; else got=yes; fi
  if [ "$got" != "$stale" ]; then
    echo "FAIL: editing $file: stale $got, expected $stale" >&2
    cat "$t/out" >&2
    fails=1
  fi
done <<'CASES'
core/brevit/synthesis/cep_tts_units.cpp yes
core/brevit/synthesis/cep_spectrum_fft.cpp yes
core/brevit/synthesis/cep_to_sample.h yes
tools/brevit_voice/units.cpp yes
tools/brevit_voice/data/voice.txt yes
tools/brevit_train/data/commands.txt yes
tools/support/align_frames.cpp yes
core/brevit/runtime/brevit_param_words.h yes
core/brevit/runtime/dvk_tar.cpp yes
core/brevit/lexicon/pron_generator.cpp yes
core/brevit/search/lm_rewrite.cpp yes
core/brevit/acoustic/segmenter.cpp yes
core/brevit/acoustic/am_simd_grouped_loop.inc yes
tests/support/model_set_writer.h yes
tests/support/search_table_writers.h yes
tests/support/amr_fixture.h no
core/brevit/api/brevit_create.cpp no
tools/brevit_tts.cpp no
tools/brevit_fe.cpp no
CASES
exit $fails
