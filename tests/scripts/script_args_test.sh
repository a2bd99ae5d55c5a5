#!/usr/bin/env bash
# The scripts' command lines as a user mistypes them: each refuses what it
# does not take with a sentence saying why and status 2, before it builds,
# installs or runs anything; scripts/bench runs what it is named and fails
# for a name that is no benchmark. cmake and apt-get are stand-ins here
# that note a run.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
t=$(mktemp -d /tmp/mwargstest.XXXXXX)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; echo "---- output" >&2; cat "$t/err" >&2 2>/dev/null || true; exit 1; }

mkdir "$t/bin"
for tool in cmake apt-get; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/ran"\n' "$tool" "$t" > "$t/bin/$tool"
  chmod +x "$t/bin/$tool"
done
export PATH="$t/bin:$PATH" MERROWIND_RELEASE_BUILD="$t/release"

while IFS='|' read -r script args want; do
  read -ra argv <<< "$args"
  rm -rf "$t/ran" "$t/release"
  status=0
  timeout 60 "$src/scripts/$script" "${argv[@]}" > /dev/null 2> "$t/err" < /dev/null || status=$?
  [ "$status" = 2 ] || fail "$script $args: status $status"
  [ "$(head -1 "$t/err")" = "$want" ] || fail "$script $args: $(head -1 "$t/err")"
  [ ! -e "$t/ran" ] || fail "$script $args: ran $(cat "$t/ran")"
  [ ! -e "$t/release" ] || fail "$script $args: the build tree was made"
done <<'CASES'
bench-sync|abc|bench-sync: "abc" is no book size (a number of contacts, 1 or more).
bench-sync|1000 --help|bench-sync: "--help" is no book size (a number of contacts, 1 or more).
bench-sync|0|bench-sync: "0" is no book size (a number of contacts, 1 or more).
bench-sessions|--voices|bench-sessions: --voices needs a value.
bench-sessions|--names 5 --pause|bench-sessions: --pause needs a value.
bench-sessions|--pause 1s|bench-sessions: --pause takes a whole number, not "1s".
bench-sessions|--book ten|bench-sessions: --book takes a whole number, not "ten".
bench-recognition|--verbose --keep|bench-recognition: --keep needs a value.
bench-rejection|--param|bench-rejection: --param needs a value.
bench-adaptation|--voices|bench-adaptation: --voices needs a value.
bench-tts|--bogus|bench-tts: there is no option --bogus.
bench-tts|names|bench-tts: "names" is no option.
bench-tts|--latency 3|bench-tts: --latency takes nothing after it ("3" given).
bench-frontend|--runs 3|bench-frontend: it takes no arguments ("--runs" given); MERROWIND_BENCH_RUNS sets the runs.
build-voice-data|--ci --commit|build-voice-data: one option at most ("--ci" and "--commit" given).
build-voice-data|--fast|build-voice-data: there is no option --fast.
fuzz|vcard_none|fuzz: there is no fuzz target "vcard_none" (fuzz/*/CMakeLists.txt names them).
fuzz|10 brevit_archive nothing|fuzz: there is no fuzz target "nothing" (fuzz/*/CMakeLists.txt names them).
CASES

# scripts/bench in a configured tree with two benchmarks, one failing.
mkdir -p "$t/release/bench/a" "$t/release/bench/b"
touch "$t/release/CMakeCache.txt"
printf '#!/bin/sh\necho "a ran"\n' > "$t/release/bench/a/a_bench"
printf '#!/bin/sh\necho "b ran"\nexit 1\n' > "$t/release/bench/b/b_bench"
chmod +x "$t/release/bench/a/a_bench" "$t/release/bench/b/b_bench"
while IFS='|' read -r args want_status want; do
  read -ra argv <<< "$args"
  status=0
  "$src/scripts/bench" "${argv[@]}" > "$t/out" 2> "$t/err" || status=$?
  [ "$status" = "$want_status" ] || fail "bench $args: status $status"
  [ "$(grep -v '^==' "$t/out" "$t/err" -h | head -1)" = "$want" ] || fail "bench $args: $(cat "$t/out" "$t/err")"
done <<CASES
a_bench|0|a ran
a_bench b_bench|1|a ran
c_bench|2|bench: there is no benchmark "c_bench" (the programs $t/release/bench/*/*_bench).
a_bench a|2|bench: there is no benchmark "a" (the programs $t/release/bench/*/*_bench).
CASES
echo PASS
