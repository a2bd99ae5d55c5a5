#!/usr/bin/env python3
"""PocketSphinx's word accuracy on spoken names.

    intelligibility.py LIST WORK

LIST: lines "WAV<TAB>first last". Each WAV (any rate) becomes 16 kHz raw by
sox; pocketsphinx_batch (Debian's US-English model) decodes all of them
twice: against a grammar of the listed names, and against any first name
of the list followed by any last name. Prints one line a grammar:
"names N words accuracy A" and "first x last N words accuracy A", word
accuracy being 1 - (substitutions + deletions + insertions) / words.
Names missing from PocketSphinx's dictionary are left out (and counted)."""
import os
import re
import subprocess
import sys

PS_MODEL = "/usr/share/pocketsphinx/model/en-us"


def edit_distance(a, b):
    d = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(b) + 1):
            cur = min(d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
            prev, d[j] = d[j], cur
    return d[len(b)]


def main():
    listing, work = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(work, "raw16"), exist_ok=True)
    entries = []
    with open(listing) as f:
        for line in f:
            wav, text = line.rstrip("\n").split("\t")
            entries.append((wav, text.lower().split()))
    dictionary = {}
    with open(os.path.join(PS_MODEL, "cmudict-en-us.dict")) as f:
        for line in f:
            word, _, pron = line.partition(" ")
            if "(" not in word:
                dictionary.setdefault(word, pron.strip())
    kept = [e for e in entries if all(w in dictionary for w in e[1])]
    missing = len(entries) - len(kept)
    with open(os.path.join(work, "names.dict"), "w") as f:
        for w in sorted({w for e in kept for w in e[1]}):
            f.write("%s %s\n" % (w, dictionary[w]))
    firsts = sorted({e[1][0] for e in kept})
    lasts = sorted({e[1][-1] for e in kept})
    with open(os.path.join(work, "names.gram"), "w") as f:
        f.write("#JSGF V1.0;\ngrammar names;\npublic <name> = %s;\n" %
                " | ".join("( %s )" % " ".join(e[1]) for e in kept))
    with open(os.path.join(work, "pairs.gram"), "w") as f:
        f.write("#JSGF V1.0;\ngrammar pairs;\npublic <name> = ( %s ) ( %s );\n" %
                (" | ".join(firsts), " | ".join(lasts)))
    ctl = os.path.join(work, "names.ctl")
    with open(ctl, "w") as f:
        for k, (wav, _) in enumerate(kept):
            subprocess.run(["sox", wav, "-r", "16000", "-b", "16", "-c", "1", "-t", "raw",
                            os.path.join(work, "raw16", "%d.raw" % k)], check=True)
            f.write("%d\n" % k)
    for grammar, label in (("names.gram", "names"), ("pairs.gram", "first x last")):
        hyp = os.path.join(work, grammar + ".hyp")
        subprocess.run(["pocketsphinx_batch", "-hmm", os.path.join(PS_MODEL, "en-us"),
                        "-dict", os.path.join(work, "names.dict"), "-jsgf", os.path.join(work, grammar),
                        "-ctl", ctl, "-cepdir", os.path.join(work, "raw16"), "-cepext", ".raw",
                        "-adcin", "yes", "-adchdr", "0", "-samprate", "16000", "-hyp", hyp,
                        "-logfn", os.path.join(work, grammar + ".log")], check=True)
        heard = {}
        with open(hyp) as f:
            for line in f:
                m = re.match(r"^(.*?)\s*\((\S+?)(?:\s+-?\d+)?\)\s*$", line.rstrip("\n"))
                if m:
                    heard[os.path.basename(m.group(2))] = m.group(1).split()
        errors = words = 0
        for k, (_, said) in enumerate(kept):
            errors += edit_distance(said, heard.get(str(k), []))
            words += len(said)
        print("%s: %d words, accuracy %.3f%s" % (label, words, 1 - errors / max(1, words),
                                                  " (%d names not in the dictionary)" % missing if missing else ""))


if __name__ == "__main__":
    main()
