#!/usr/bin/env python3
"""A phone book of 10,000 names on both recognisers: pairs drawn with a
fixed seed from book_first_names.txt x book_last_names.txt (no full cross
product), "call FIRST LAST" for a fixed sample of them spoken by the test
voices, then our recogniser (one class of all 10,000) and PocketSphinx (a
JSGF of the same 10,000) on the same audio, as bench_recognition.py runs
the 1,200-name list. Prints accuracy, CPU real-time factor and peak RSS of
each side and the ratios.

  phone_book.py --work DIR --recognize BIN --set FILE [--book N]
                [--utterances N] [--jobs J] [--variant LABEL=ARGS]...

Each --variant is a configuration of ours (brevit_recognize arguments), run
in turn before PocketSphinx; every one after the first is checked against
the first utterance by utterance for the same text and score.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_recognition as bench  # noqa: E402

HERE = bench.HERE


def draw_book(firsts, lasts, size, seed=10000):
    """size distinct "first last" pairs, a fixed draw."""
    pairs = [(f, l) for f in firsts for l in lasts]
    if size > len(pairs):
        sys.exit("the lists make only %d names" % len(pairs))
    picked = random.Random(seed).sample(range(len(pairs)), size)
    return [pairs[i][0] + " " + pairs[i][1] for i in sorted(picked)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--recognize", required=True)
    p.add_argument("--set", required=True)
    p.add_argument("--book", type=int, default=10000)
    p.add_argument("--utterances", type=int, default=200)
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--variant", dest="variants", action="append", type=bench.parse_variant, default=None)
    a = p.parse_args()
    a.variants = a.variants or [("", [])]
    work = os.path.abspath(a.work)
    model_set = os.path.realpath(a.set)
    os.makedirs(work, exist_ok=True)
    firsts = bench.read_list(os.path.join(HERE, "book_first_names.txt"))
    lasts = bench.read_list(os.path.join(HERE, "book_last_names.txt"))
    voices = bench.read_voices(os.path.join(HERE, "voices.txt"))
    names = draw_book(firsts, lasts, a.book)
    spoken = sorted(random.Random(91).sample(range(len(names)), min(a.utterances, len(names))))
    utts = [("names", "b%05d" % i, "call " + names[i], voices[n % len(voices)]) for n, i in enumerate(spoken)]
    sys.stderr.write("phone book: %d names (%d first x %d last names), %d spoken\n" % (
        len(names), len(firsts), len(lasts), len(utts)))
    with open(os.path.join(bench.PS_MODEL, "cmudict-en-us.dict"), encoding="utf-8") as f:
        dict_lines, missing = bench.dictionary_subset(f.readlines(), sorted(bench.phrase_words(
            ["call " + n for n in names])))
    if missing:
        sys.exit("not in PocketSphinx's dictionary: " + " ".join(missing))
    paths = {"dict": "book.dict", "gram": "book.gram", "list": "book.list", "wavs": "book_wavs.list"}
    paths = {k: os.path.join(work, v) for k, v in paths.items()}
    with open(paths["dict"], "w") as f:
        f.write("".join(dict_lines))
    with open(paths["gram"], "w") as f:
        f.write(bench.jsgf_call(names))
    with open(paths["list"], "w") as f:
        f.write("".join(bench.normalise(n) + "\n" for n in names))
    bench.synthesise(utts, work, a.jobs)
    base = bench.make_condition(utts, work, "clean", a.jobs)
    with open(paths["wavs"], "w") as f:
        f.write("".join(os.path.join(base, "wav8", u[1] + ".wav") + "\n" for u in utts))
    audio8, audio16 = bench.audio_seconds(base, utts)

    rows, first = [], None
    for label, extra in a.variants:
        side = bench.ours_side(label)
        recognize, extra = bench.variant_tool(a.recognize, extra)
        argv = [recognize, "--set", model_set] + extra + ["--call-names", paths["list"], "--list", paths["wavs"]]
        out = os.path.join(work, "book_ours%s.out" % ("_" + label if label else ""))
        ours = bench.measure_with_lines(argv, bench.Progress(side + ", phone book", len(utts)), out)
        if ours["exit"] != 0:
            sys.stderr.write("brevit_recognize exited %d: %s\n" % (ours["exit"], ours["stderr"].strip()))
        with open(out) as f:
            lines = f.readlines()
        ours["right"] = bench.accuracy("names", utts, bench.parse_ours(lines))[0]
        ours["rtf"] = ours["cpu"] / audio8
        if first is None:
            first = bench.text_scores(lines)
        else:
            ours["same"] = bench.same_results(first, bench.text_scores(lines))
        rows.append((side, ours))

    argv, hyp = bench.pocketsphinx_argv(base, "book", utts, paths["gram"], paths["dict"])
    theirs = bench.measure_with_count(argv, bench.Progress("PocketSphinx, phone book", len(utts)), hyp)
    try:
        with open(hyp) as f:
            hyps = bench.parse_pocketsphinx(f.readlines())
    except OSError:
        hyps = {}
    theirs["right"] = bench.accuracy("names", utts, hyps)[0]
    theirs["rtf"] = theirs["cpu"] / audio16

    print("phone book of %d names, %d utterances; load average %s" % (
        len(names), len(utts), " ".join(open("/proc/loadavg").read().split()[:3])))
    for label, r in rows + [("PocketSphinx", theirs)]:
        same = ""
        if r.get("same"):
            same = "  same text and score as %s: %d/%d" % (rows[0][0], *r["same"])
        print("  %-18s accuracy %d/%d  CPU RTF %.4f  peak RSS %.1f MB%s" % (
            label, r["right"], len(utts), r["rtf"], r["rss_kb"] / 1024.0, same))
    for label, r in rows:
        rtf_r = bench.ratio(r["rtf"], theirs["rtf"])
        rss_r = bench.ratio(r["rss_kb"], theirs["rss_kb"])
        print("  %s: ratios CPU RTF %.3f (goal <= 0.25) %s, peak RSS %.3f (goal <= 0.5) %s" % (
            label, rtf_r, "met" if rtf_r <= 0.25 else "MISSED",
            rss_r, "met" if rss_r <= 0.5 else "MISSED"))


if __name__ == "__main__":
    main()
