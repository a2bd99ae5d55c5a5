#!/usr/bin/env bash
# Two runs of scripts/build-release on one tree take turns: the second
# waits, and says so, until the first is done; a configured tree
# $MERROWIND_RELEASE_BUILD names is built as it is, never configured over.
# cmake is a stand-in here that notes its runs and their arguments and holds
# each until the test lets it go.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
t=$(mktemp -d /tmp/mwbuildtest.XXXXXX)
pids=()
cleanup() {
  touch "$t/go"
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$t"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$t/runs" "$t/a.out" "$t/b.out" >&2 2>/dev/null || true; exit 1; }

mkdir "$t/bin"
cat > "$t/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "start \$PPID" >> "$t/runs"
echo "\$*" >> "$t/args"
while [ ! -e "$t/go" ]; do sleep 0.05; done
echo "end \$PPID" >> "$t/runs"
STUB
chmod +x "$t/bin/cmake"
export PATH="$t/bin:$PATH" MERROWIND_RELEASE_BUILD="$t/build"
: > "$t/runs"

bash "$src/scripts/build-release" > "$t/a.out" 2>&1 &
pids+=($!)
until grep -q '^start' "$t/runs"; do sleep 0.05; done
bash "$src/scripts/build-release" > "$t/b.out" 2>&1 &
pids+=($!)
# The second either says it waits or runs cmake beside the first.
until grep -q 'waiting for the other build' "$t/b.out" || [ "$(grep -c '^start' "$t/runs")" -gt 1 ]; do
  sleep 0.05
done
[ "$(grep -c '^start' "$t/runs")" = 1 ] || fail "the second build ran cmake while the first was running"
touch "$t/go"
wait "${pids[0]}" || fail "the first build: status $?"
wait "${pids[1]}" || fail "the second build: status $?"
# Each build's two cmake runs (configure, build) one after the other, the
# first build's before the second's.
first=$(head -1 "$t/runs" | cut -d' ' -f2)
second=$(sed -n 5p "$t/runs" | cut -d' ' -f2)
want=$(printf 'start %s\nend %s\nstart %s\nend %s\nstart %s\nend %s\nstart %s\nend %s' \
  "$first" "$first" "$first" "$first" "$second" "$second" "$second" "$second")
[ "$first" != "$second" ] && [ "$(cat "$t/runs")" = "$want" ] || fail "the runs overlap"

# A configured tree of another flavour (the tests' own, say): configuring it
# as the release flavour would drop its tests and sanitizers.
mkdir "$t/tests-tree"
echo 'MERROWIND_TESTS:BOOL=ON' > "$t/tests-tree/CMakeCache.txt"
: > "$t/args"
MERROWIND_RELEASE_BUILD="$t/tests-tree" bash "$src/scripts/build-release" --target buscall > "$t/a.out" 2>&1 ||
  fail "the configured tree: status $?"
[ "$(cat "$t/args")" = "--build $t/tests-tree --target buscall" ] || fail "the configured tree's cmake runs: $(cat "$t/args")"
echo "build-release takes turns and leaves a configured tree's settings alone"
