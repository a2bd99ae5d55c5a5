#!/usr/bin/env python3
"""Names read back, understood: our synthesiser and flite speak the same
read-back texts, PocketSphinx (Debian's US-English model) hears them over a
grammar of those names, and the names heard right and wrong are counted.

  readback.py --work DIR --tts BIN --voice PATH [--text-voice PATH]
              [--phones BIN] [--names N] [--systems ours,text,slt,kal16,slt-wide]
              [--jobs J] [--verbose]
  readback.py self-test

Names: the demo's 20 contacts, a fixed sample of the recognition bench's
first x last names and pairs of tools/brevit_train/data/names.txt (never
trained on), only those PocketSphinx's dictionary holds; --names N of them
in all (300). Each is spoken twice, "call FIRST LAST" and "Calling FIRST
LAST." (the completion prompt and the name read back). Systems: "ours" the
voice joined into the recognition set (--voice, the read-back voice),
"text" the suite's text voice (--text-voice), flite slt and kal16. Our
voice speaks at 8 kHz, so every system's audio is taken to 8 kHz before
PocketSphinx hears it at 16 kHz; "slt-wide" is flite slt at its own band.
A name is heard right when the words after "call"/"calling" are the name.

With --phones (tools/brevit_tts_phones) our voices' readings of the names'
words are set beside PocketSphinx's dictionary: how many words each voice
reads otherwise than every pronunciation the dictionary gives (the voice's
schwa "ax" counted as "AH", "axr" as "ER", stress left aside), and the
share of names heard wrong with and without such a word.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "recognition"))
import bench_recognition as br  # noqa: E402

CMUDICT = os.path.join(br.PS_MODEL, "cmudict-en-us.dict")
LEADS = ("call", "calling")


def cmu_words(lines):
    """{word: [pronunciations]} of the dictionary's lines."""
    out = collections.defaultdict(list)
    for line in lines:
        parts = line.split()
        if len(parts) >= 2:
            out[re.sub(r"\(\d+\)$", "", parts[0])].append(" ".join(parts[1:]))
    return out


def demo_contacts():
    with open(os.path.join(ROOT, "sim", "data", "demo", "com.orvel.person_1.json")) as f:
        records = json.load(f)["records"]
    return [br.normalise(r["name"]["givenName"] + " " + r["name"]["familyName"]) for r in records]


def pick_names(total, known):
    """The demo's contacts, then half the rest from the recognition bench's
    first x last names and half pairs of names.txt, each a fixed sample;
    names PocketSphinx cannot say are left out."""
    def said(n):
        return all(w in known for w in n.split())

    out = [n for n in demo_contacts() if said(n)]
    firsts = br.read_list(os.path.join(HERE, "..", "recognition", "first_names.txt"))
    lasts = br.read_list(os.path.join(HERE, "..", "recognition", "last_names.txt"))
    bench = [f + " " + l for f in firsts for l in lasts if said(f + " " + l)]
    plain = [w for w in br.read_list(os.path.join(ROOT, "tools", "brevit_train", "data", "names.txt")) if said(w)]
    half = len(plain) // 2
    pairs = [plain[k] + " " + plain[(k * 37) % half + half] for k in range(half)]
    rest = max(0, total - len(out))
    r = random.Random(17)
    out += r.sample(bench, min(len(bench), rest // 2))
    out += r.sample(pairs, min(len(pairs), rest - rest // 2))
    return list(dict.fromkeys(out))[:total]


def texts_of(names):
    """(id, text, name) of each read-back utterance; the id names the text,
    so a kept work directory's audio fits whatever names are picked."""
    out = []
    for n in names:
        key = n.replace(" ", "_").replace("'", "")
        out.append(("c-" + key, "call " + n, n))
        out.append(("p-" + key, "Calling " + n.title() + ".", n))
    return out


def jsgf(names):
    alts = "\n    | ".join(names)
    return ("#JSGF V1.0;\ngrammar readback;\npublic <readback> = (%s) <name>;\n<name> = %s;\n"
            % (" | ".join(LEADS), alts))


def heard_name(heard):
    words = br.normalise(heard).split()
    if words[:1] and words[0] in LEADS:
        words = words[1:]
    return " ".join(words)


def speak(system, text, out, args):
    """SYSTEM speaking TEXT into OUT (a WAV at its own rate)."""
    if system in ("ours", "text"):
        with open(out + ".txt", "w") as f:
            f.write(text + "\n")
        voice = args.voice if system == "ours" else args.text_voice
        r = subprocess.run([args.tts, voice, out + ".txt", out], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        os.remove(out + ".txt")
        if r.returncode != 0:
            raise RuntimeError("%s failed on %r: %s" % (args.tts, text, r.stderr.strip()))
    else:
        voice = "slt" if system == "slt-wide" else system
        subprocess.run(["flite", "-voice", voice, "-t", text, "-o", out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare(system, utts, work, args):
    """raw16/<id>.raw for each utterance: spoken, through 8 kHz unless
    slt-wide, at 16 kHz. flite's audio already there is kept; ours is
    spoken afresh (the build may have changed)."""
    base = os.path.join(work, system)
    os.makedirs(os.path.join(base, "raw16"), exist_ok=True)
    fresh = system in ("ours", "text")

    def one(u):
        raw = os.path.join(base, "raw16", u[0] + ".raw")
        if os.path.exists(raw) and not fresh:
            return
        wav = os.path.join(base, u[0] + ".wav")
        speak(system, u[1], wav, args)
        chain = ["sox", wav, "-D", "-r", "16000", "-b", "16", "-e", "signed-integer", "-c", "1",
                 "-t", "raw", raw + ".part"]
        if system != "slt-wide":
            narrow = wav + ".8k.wav"
            subprocess.run(["sox", wav, "-D", "-r", "8000", narrow], check=True)
            chain[1] = narrow
        subprocess.run(chain, check=True)
        if system != "slt-wide":
            os.remove(chain[1])
        os.rename(raw + ".part", raw)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for f in [pool.submit(one, u) for u in utts]:
            f.result()
    return base


def decode(base, utts, grammar, dictionary):
    argv, hyp = br.pocketsphinx_argv(base, "readback", [(None, u[0]) for u in utts], grammar, dictionary)
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(hyp) as f:
        return br.parse_pocketsphinx(f.readlines())


def score(utts, hyps):
    """(right, wrong [(id, name, heard)], {word: times missed})"""
    right, wrong = 0, []
    missed = collections.Counter()
    for uid, _, name in utts:
        heard = heard_name(hyps.get(uid, ""))
        if heard == name:
            right += 1
            continue
        wrong.append((uid, name, heard or "(nothing)"))
        said, got = name.split(), heard.split()
        for k, w in enumerate(said):
            if k >= len(got) or got[k] != w:
                missed[w] += 1
    return right, wrong, missed


VOICE_PHONES = os.path.join(ROOT, "tools", "brevit_voice", "data", "phones.txt")


def voice_phone_names(path=VOICE_PHONES):
    """The voice's phones in id order (id 1 first), as the dictionary
    names them."""
    names = [line.split()[0] for line in open(path) if line.strip() and not line.startswith("#")]
    return [{"ax": "AH", "axr": "ER"}.get(n, n.upper()) for n in names]


def reading(line, names):
    """brevit_tts_phones's "'12 | 37 2 29 40" -> ["IH", "V", "AE", "N", "Z"]."""
    out = []
    for tok in line.replace("'", " ").replace("|", " ").replace("/", " ").split():
        k = int(tok)
        out.append(names[k - 1] if 0 < k <= len(names) else "?")
    return out


def readings(tool, voice, words, work):
    """{word: phones} as the voice reads each word alone."""
    listing = os.path.join(work, "words.txt")
    with open(listing, "w") as f:
        f.write("".join(w + "\n" for w in words))
    r = subprocess.run([tool, voice, listing], check=True, stdout=subprocess.PIPE, text=True)
    names = voice_phone_names()
    return {w: reading(line, names) for w, line in zip(words, r.stdout.split("\n"))}


def off_dictionary(read, known):
    """The words whose reading is none of the dictionary's."""
    return sorted(w for w, phones in read.items()
                  if not any(phones == re.sub(r"\d", "", p).split() for p in known.get(w, [])))


def run(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    with open(CMUDICT, encoding="utf-8") as f:
        cmudict = f.readlines()
    known = cmu_words(cmudict)
    names = pick_names(args.names, known)
    utts = texts_of(names)
    lines, missing = br.dictionary_subset(cmudict, sorted({w for n in names for w in n.split()} | set(LEADS)))
    if missing:
        sys.exit("not in PocketSphinx's dictionary: " + " ".join(missing))
    dictionary, grammar = os.path.join(work, "readback.dict"), os.path.join(work, "readback.gram")
    with open(dictionary, "w") as f:
        f.write("".join(lines))
    with open(grammar, "w") as f:
        f.write(jsgf(names))
    print("load average %s; %d names (%d of the demo's contacts), each as \"call FIRST LAST\" and "
          "\"Calling FIRST LAST.\"; PocketSphinx over a grammar of the names" %
          (" ".join(open("/proc/loadavg").read().split()[:3]), len(names), len(demo_contacts())))
    print("%-9s %15s %15s %15s" % ("system", "call", "Calling", "both"))
    details = []
    words = sorted({w for n in names for w in n.split()})
    offs = {}
    for system in args.systems.split(","):
        if args.phones and system in ("ours", "text"):
            voice = args.voice if system == "ours" else args.text_voice
            read = readings(args.phones, voice, words, work)
            offs[system] = (off_dictionary(read, known), read)
        base = prepare(system, utts, work, args)
        hyps = decode(base, utts, grammar, dictionary)
        cols = []
        for prefix in ("c-", "p-", ""):
            us = [u for u in utts if u[0].startswith(prefix)]
            right, wrong, missed = score(us, hyps)
            cols.append("%4d/%-4d %5.1f%%" % (right, len(us), 100.0 * right / max(1, len(us))))
        print("%-9s %15s %15s %15s" % (system, *cols))
        details.append((system, wrong, missed))
    for system, wrong, missed in details:
        print("\n%s: words most often missed: %s" % (system, ", ".join(
            "%s %d" % (w, n) for w, n in missed.most_common(15)) or "none"))
        if system in offs:
            off, read = offs[system]
            bad = set(off)
            with_off = [n for n in names if any(w in bad for w in n.split())]
            misheard = {name for _, name, _ in wrong}
            print("%s: %d of %d words read otherwise than PocketSphinx's dictionary; names heard wrong "
                  "(either text): %d of %d with such a word, %d of %d without" % (
                      system, len(off), len(words), len(misheard & set(with_off)), len(with_off),
                      len(misheard - set(with_off)), len(names) - len(with_off)))
            if args.verbose:
                for w in off:
                    print("  %-12s %-26s dictionary %s" % (w, " ".join(read[w]), " | ".join(
                        re.sub(r"\d", "", p) for p in known[w])))
        if args.verbose:
            for uid, name, heard in wrong:
                print("  %-28s heard %s" % (uid, heard))


def self_test():
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    check("heard after call", heard_name("CALL ann lee"), "ann lee")
    check("heard after calling", heard_name("calling ann lee"), "ann lee")
    check("heard alone", heard_name("ann lee"), "ann lee")
    check("heard nothing", heard_name(""), "")
    utts = texts_of(["ann lee", "john smith"])
    check("texts", [u[1] for u in utts], ["call ann lee", "Calling Ann Lee.", "call john smith",
                                          "Calling John Smith."])
    right, wrong, missed = score(utts, {"c-ann_lee": "call ann lee", "p-ann_lee": "calling ann li",
                                        "c-john_smith": "call john smith"})
    check("right", right, 2)
    check("wrong", [w[0] for w in wrong], ["p-ann_lee", "p-john_smith"])
    check("missed", dict(missed), {"lee": 1, "john": 1, "smith": 1})
    check("grammar", jsgf(["ann lee"]).splitlines()[2], "public <readback> = (call | calling) <name>;")
    check("dictionary", dict(cmu_words(["lee L IY\n", "lee(2) L EY\n"])), {"lee": ["L IY", "L EY"]})
    names = voice_phone_names()
    check("voice phones", (names[0], names[5], names[6]), ("AA", "AH", "ER"))
    check("reading", reading("'12 | 37 6 29 40", names), ["IH", "V", "AH", "N", "Z"])
    check("reading of nothing", reading("", names), [])
    check("off the dictionary", off_dictionary({"evans": ["EH", "V", "AH", "N", "Z"], "lee": ["L", "AY"]},
                                               {"evans": ["EH V AH N Z"], "lee": ["L IY", "L EY"]}), ["lee"])
    for f in failures:
        print(f)
    print("self-test: %s" % ("FAILED" if failures else "ok"))
    return 1 if failures else 0


def main():
    if sys.argv[1:2] == ["self-test"]:
        return self_test()
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--tts", required=True)
    p.add_argument("--voice", required=True)
    p.add_argument("--text-voice")
    p.add_argument("--phones")
    p.add_argument("--names", type=int, default=300)
    p.add_argument("--systems", default="ours,text,slt,kal16,slt-wide")
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    if "text" in args.systems.split(",") and not args.text_voice:
        p.error("the text system needs --text-voice")
    run(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
