"""Replays the dialog's name question on the sessions scripts/bench-sessions
kept (--keep DIR): for each session whose first recognition was a call, the
list the dialog judged (the recogniser's logged choices that start with the
best choice's command word, as many as the dialog received, the first
three) and the list's confidence; then how many of those sessions would be
asked which name was meant, and how many placed a call unasked, under the
thresholds of the sensitivity setting (50, and 65 at the high setting),
with and without the rule that a list naming one contact throughout is not
asked about. The rule as shipped must match the questions the sessions
really asked ("mismatches 0"), else the replay says nothing.

    /usr/bin/python3 bench/sessions/confirm_replay.py DIR
"""
import glob
import os
import re
import sys


def command_word(choice):
    # The command word before the name ("call" of "call contact", "" for a
    # bare name); a choice without a name is its own command ("call
    # voicemail" counts as "call").
    if "\t" not in choice:
        return choice.split()[0] if choice.endswith("voicemail") else choice
    head = choice.split("\t")[0].split()
    return head[0] if len(head) > 1 else ""


def name_of(choice):
    # The recogniser logs a name's first and last word apart by a tab.
    if "\t" in choice:
        return choice.split("\t")[0].split()[-1] + " " + choice.split("\t")[1].split()[0]
    return "voicemail" if choice.endswith("voicemail") else None


def sessions(work):
    for txt in sorted(glob.glob(os.path.join(work, "*", "*.txt"))):
        log = txt[:-4] + ".log"
        if not os.path.exists(log):
            continue
        told = open(txt, errors="replace").read()
        said = re.search(r'recognition ".*" on grammar [^,]*, confidence (\d+), (\d+) choice', told)
        if not said:
            continue
        choices = re.findall(r'DvkVre debug: choice \d+: "(.*)" score', open(log, errors="replace").read())
        if not choices:
            continue
        kept = [c for c in choices if command_word(c) == command_word(choices[0])][:int(said.group(2))]
        names = [name_of(c) for c in kept][:3]
        if names[0] is None:
            continue
        yield (os.path.relpath(txt, work), int(said.group(1)), names,
               "launched to call" in told, "confirmation screen 9 " in told)


def asks(confidence, names, threshold, unanimity):
    if names[0] == "voicemail":
        return confidence < threshold
    agree = len(names) >= 2 and all(n == names[0] for n in names[1:])
    return confidence < threshold and not (unanimity and agree)


def main():
    rows = list(sessions(sys.argv[1]))
    mismatches = [r for r in rows if asks(r[1], r[2], 50, True) != r[4] and (r[3] or r[4])]
    for session, confidence, names, _, asked in mismatches:
        print("mismatch: %s confidence %d, %s, asked %s" % (session, confidence, names, asked))
    for threshold, unanimity in ((50, True), (50, False), (65, True), (65, False)):
        asked = sum(1 for r in rows if asks(r[1], r[2], threshold, unanimity))
        unasked = sum(1 for r in rows if r[3] and not asks(r[1], r[2], threshold, unanimity))
        print("threshold %d, %s: asked %d, called unasked %d, of %d call results" %
              (threshold, "one name is not asked about" if unanimity else "always asked below it",
               asked, unasked, len(rows)))
    print("mismatches %d" % len(mismatches))


if __name__ == "__main__":
    main()
