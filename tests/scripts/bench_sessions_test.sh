#!/usr/bin/env bash
# scripts/bench-sessions takes down every voice's bus and processes however
# a voice's run ends: when its peers fail to start, and when the whole run
# is stopped (TERM, as the terminal's Ctrl-C ends it) while they start. The
# checkout is reached through a link of this test's own, so the bus daemons
# of this run are the ones started with its path.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
build=${MERROWIND_RELEASE_BUILD:?}
t=$(mktemp -d /tmp/mwbenchtest.XXXXXX)
bench_pid=
ours() { pgrep -f -- "--config-file=$t/src/dbus/" || true; }
cleanup() {
  [ -z "$bench_pid" ] || kill "$bench_pid" 2>/dev/null || true
  local pid
  for pid in $(ours) $(cat "$t/peers" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$t"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$t/out" >&2 2>/dev/null || true; exit 1; }

ln -s "$src" "$t/src"
# The release tree with peers that never take the bus: they end at once
# (a failure), or wait until stopped.
mkdir -p "$t/tree/src" "$t/tree/sim" "$t/tree/tools"
for f in CMakeCache.txt resources; do ln -s "$build/$f" "$t/tree/$f"; done
for f in src/merrowind sim/merrowind-vcard tools/buscall; do ln -s "$build/$f" "$t/tree/$f"; done

for peers in fail wait; do
  if [ "$peers" = fail ]; then
    printf '#!/bin/sh\necho "merrowind-sim: cannot start" >&2\nexit 1\n' > "$t/tree/sim/merrowind-sim"
  else
    printf '#!/bin/sh\necho $$ >> "%s/peers"\nexec sleep 600\n' "$t" > "$t/tree/sim/merrowind-sim"
  fi
  chmod +x "$t/tree/sim/merrowind-sim"
  MERROWIND_RELEASE_BUILD="$t/tree" "$t/src/scripts/bench-sessions" --voices "en-us+m4 flite:kal" --names 1 \
    > "$t/out" 2>&1 < /dev/null &
  bench_pid=$!
  if [ "$peers" = wait ]; then
    # Both voices' buses are up and their peers starting: stop the run.
    until [ "$(ours | wc -l)" = 2 ]; do
      kill -0 "$bench_pid" 2>/dev/null || fail "$peers: the bench ended before its buses came up"
      sleep 0.1
    done
    kill -TERM "$bench_pid"
  fi
  status=0
  wait "$bench_pid" || status=$?
  bench_pid=
  [ "$status" != 0 ] || fail "$peers: the bench succeeded"
  left=$(ours)
  [ -z "$left" ] || fail "$peers: bus daemons left running: $left"
  if [ -f "$t/peers" ]; then
    for pid in $(cat "$t/peers"); do
      ! kill -0 "$pid" 2>/dev/null || fail "$peers: peers left running"
    done
  fi
done
echo PASS
