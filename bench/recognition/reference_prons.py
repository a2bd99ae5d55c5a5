#!/usr/bin/env python3
"""Pronunciations of the bench's name words from a reference, in the model
set's phone names, as brevit_recognize --prons reads them ("WORD PH PH ...",
a word on several lines for several pronunciations): for measuring how much
of the names' error is the pronunciation the set gives them.

  reference_prons.py espeak [--words FILE]   espeak-ng's en-us, mapped as the
                                             trainer maps it (phones.txt)
  reference_prons.py cmu [--words FILE] [--first]
                                             PocketSphinx's CMU dictionary
                                             (every variant, or the first)
  reference_prons.py self-test

The words are the bench's first and last names unless --words names a file
(one word a line).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PHONES = os.path.join(HERE, "..", "..", "tools", "brevit_train", "data", "phones.txt")
CMUDICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"


def read_words(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip().lower()
            if line:
                out.append(line)
    return out


def bench_words():
    return read_words(os.path.join(HERE, "first_names.txt")) + read_words(os.path.join(HERE, "last_names.txt"))


def espeak_map(lines):
    """phones.txt lines -> (phone names, [(symbol, phones)] longest first)."""
    names, symbols = [], []
    for line in lines:
        line = line.split()
        # A comment line; "#" within a line is part of an espeak-ng symbol.
        if not line or line[0].startswith("#"):
            continue
        if line[0] == "phone":
            names.append(line[1])
        elif line[0] == "drop":
            symbols.append((line[1], []))
        elif line[0] == "map":
            symbols.append((line[1], line[2:]))
    symbols.sort(key=lambda s: -len(s[0]))   # stable: equal lengths keep file order
    return names, symbols


def from_espeak(text, symbols):
    """An espeak-ng -x line -> phone names (unknown characters skipped)."""
    out, at = [], 0
    while at < len(text):
        if text[at].isspace():
            at += 1
            continue
        for symbol, phones in symbols:
            if text.startswith(symbol, at):
                out.extend(phones)
                at += len(symbol)
                break
        else:
            at += 1
    return out


def espeak_prons(words):
    with open(PHONES, encoding="utf-8") as f:
        _, symbols = espeak_map(f.readlines())
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        # A full stop ends a clause, so each word answers on a line of its own.
        f.write("".join(w + ".\n" for w in words))
        path = f.name
    try:
        out = subprocess.run(["espeak-ng", "-q", "-x", "-v", "en-us", "-f", path],
                             capture_output=True, text=True, check=True).stdout.splitlines()
    finally:
        os.unlink(path)
    if len(out) != len(words):
        sys.exit("espeak-ng answered %d lines for %d words" % (len(out), len(words)))
    return [(w, from_espeak(line, symbols)) for w, line in zip(words, out)]


def cmu_prons(words, dictionary_lines, first_only):
    """Every pronunciation of the words in a CMU dictionary ("word(2)" its
    variants), stress digits dropped, in the dictionary's order."""
    wanted = set(words)
    found = {}
    for line in dictionary_lines:
        parts = line.split()
        if len(parts) < 2:
            continue
        head = re.sub(r"\(\d+\)$", "", parts[0].lower())
        if head in wanted:
            found.setdefault(head, []).append([re.sub(r"\d", "", p).upper() for p in parts[1:]])
    out = []
    for w in words:
        prons = found.get(w, [])
        for pron in prons[:1] if first_only else prons:
            out.append((w, pron))
    return out, sorted(wanted - set(found))


def self_test():
    names, symbols = espeak_map(["phone sil", "phone AH", "phone N", "phone AE", "phone L",
                                 "# a comment", "map a AE", "map @ AH", "map @L AH L", "map n N",
                                 "map l L", "map a# AH", "drop '"])
    assert names == ["sil", "AH", "N", "AE", "L"]
    assert from_espeak("'al@n", symbols) == ["AE", "L", "AH", "N"]
    assert from_espeak("'@Ln", symbols) == ["AH", "L", "N"], "the longest symbol first"
    assert from_espeak("a#n", symbols) == ["AH", "N"], "a symbol holding #"
    prons, missing = cmu_prons(["allen", "zyx"], ["allen AE1 L AH0 N\n", "allen(2) AH0 L EH1 N\n",
                                                  "alley AE1 L IY0\n"], False)
    assert prons == [("allen", ["AE", "L", "AH", "N"]), ("allen", ["AH", "L", "EH", "N"])], prons
    assert missing == ["zyx"]
    assert cmu_prons(["allen"], ["allen AE1 L AH0 N\n", "allen(2) AH0 L EH1 N\n"], True)[0] == \
        [("allen", ["AE", "L", "AH", "N"])]
    print("reference_prons self-test passed")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("source", choices=("espeak", "cmu", "self-test"))
    p.add_argument("--words")
    p.add_argument("--first", action="store_true")
    args = p.parse_args()
    if args.source == "self-test":
        self_test()
        return
    words = read_words(args.words) if args.words else bench_words()
    if args.source == "espeak":
        prons = espeak_prons(words)
    else:
        with open(CMUDICT, encoding="utf-8") as f:
            prons, missing = cmu_prons(words, f.readlines(), args.first)
        if missing:
            sys.stderr.write("not in the CMU dictionary: %s\n" % " ".join(missing))
    for w, pron in prons:
        if pron:
            print(w + " " + " ".join(pron))


if __name__ == "__main__":
    main()
