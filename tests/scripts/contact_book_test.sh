#!/usr/bin/env bash
# scripts/contact-book as a user runs it: the vCard book it writes loads
# into the desktop database as the same contacts the benchmarks' book holds,
# and a book larger than its word list allows is refused, not cut short.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
vcard="${MERROWIND_RELEASE_BUILD:?}/sim/merrowind-vcard"
t=$(mktemp -d /tmp/mwbooktest.XXXXXX)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$src/scripts/contact-book" 40 "$t/book.vcf" > "$t/out" || fail "status $?"
"$vcard" "$t/book.vcf" "$t/persons.json" > "$t/loaded" || fail "merrowind-vcard: $(cat "$t/loaded")"
grep -q ": 40 contacts loaded\.$" "$t/loaded" || fail "loaded: $(cat "$t/loaded")"
(demo_here=$src; source "$src/scripts/contact-book"; write_book 40 "$t/book.json")
people='[.records[] | {name: "\(.name.givenName) \(.name.familyName)",
  numbers: [.phoneNumbers[] | "\(.type) \(.value | gsub("[^0-9]"; ""))"] | sort}]'
[ "$(jq -c "$people" "$t/persons.json")" = "$(jq -c "$people" "$t/book.json")" ] ||
  fail "the vCard book is not the benchmarks' book"

status=0
"$src/scripts/contact-book" 100000 "$t/huge.vcf" 2> "$t/err" || status=$?
[ "$status" = 1 ] || fail "a book too large: status $status"
grep -q 'the word list makes at most [0-9]* contacts' "$t/err" || fail "a book too large: $(cat "$t/err")"
[ ! -e "$t/huge.vcf" ] || fail "a book too large was written"
status=0
"$src/scripts/contact-book" 0 "$t/none.vcf" 2> /dev/null || status=$?
[ "$status" = 2 ] || fail "N = 0: status $status"
# A place the book cannot be written: one sentence, status 1.
for place in "$t/no/such/dir/book.vcf" "$t"; do
  status=0
  "$src/scripts/contact-book" 5 "$place" 2> "$t/err" || status=$?
  [ "$status" = 1 ] || fail "$place: status $status"
  [ "$(wc -l < "$t/err")" = 1 ] && grep -q "^contact-book: cannot write $place: " "$t/err" ||
    fail "$place: $(cat "$t/err")"
done
# A file that is there already is replaced only when it is a book this
# script wrote: a user's own address book is left as it was.
echo "BEGIN:VCARD" > "$t/mine.vcf"
for place in "$t/mine.vcf" "$t/book.vcf"; do
  cp "$place" "$t/was"
  status=0
  "$src/scripts/contact-book" 3 "$place" > /dev/null 2> "$t/err" || status=$?
  if [ "$place" = "$t/book.vcf" ]; then
    [ "$status" = 0 ] && [ "$(grep -c '^BEGIN:VCARD' "$place")" = 3 ] || fail "its own book was not replaced: status $status"
    continue
  fi
  [ "$status" = 1 ] || fail "a book of the user's: status $status"
  [ "$(cat "$t/err")" = "contact-book: $place is there already and is no book this script wrote: it is left as it is (name a new file)." ] ||
    fail "a book of the user's: $(cat "$t/err")"
  cmp -s "$t/was" "$place" || fail "a book of the user's was changed"
done
# A read-only file of the user's is refused, not removed: the book is
# written by a user who may not write it (root may write anything).
mkdir "$t/own"
echo "my own book" > "$t/own/book.vcf"
chmod 444 "$t/own/book.vcf"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$t"
  chown -R 65534:65534 "$t/own"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
status=0
"${as_user[@]}" "$src/scripts/contact-book" 5 "$t/own/book.vcf" 2> "$t/err" || status=$?
[ "$status" = 1 ] || fail "a read-only file: status $status"
grep -q "^contact-book: cannot write $t/own/book.vcf: Permission denied$" "$t/err" || fail "a read-only file: $(cat "$t/err")"
[ "$(cat "$t/own/book.vcf" 2>/dev/null)" = "my own book" ] || fail "a read-only file was removed or changed"
echo PASS
