#!/usr/bin/env python3
"""Our recogniser alone, several model sets (or parameter words) on one
family's audio already made by a bench run (bench_recognition.py run
--keep DIR --families FAMILY): sentence accuracy per set, condition and
kind, for choosing a set's training mix and capacity on the development
voices without running PocketSphinx again.

  score_sets.py --work DIR --recognize BIN [--family dev] [--names N]
                [--noisy-names N] [--conditions clean,pink10] [--jobs J]
                LABEL=SET[,WORD=VALUE|noise-reduction...] ...

"noise-reduction" among a set's words installs the front end's
noise-reduction stage with the development parameters.

--names and --noisy-names must be the bench run's, so the same utterances
are scored.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_recognition as bench  # noqa: E402


def family_utterances(family, names_sample):
    here = bench.HERE
    commands = bench.read_list(os.path.join(here, "commands.txt"))
    firsts = bench.read_list(os.path.join(here, "first_names.txt"))
    lasts = bench.read_list(os.path.join(here, "last_names.txt"))
    voices = bench.read_voices(os.path.join(here, bench.FAMILIES[family][0]))
    utts, names = bench.make_utterances(commands, firsts, lasts, voices, names_sample)
    utts = [(k, family[0] + uid, text, voice) for k, uid, text, voice in utts]
    return commands, names, utts


def condition_utterances(utts, cond, noisy_names):
    """The bench's own choice: every command, a fixed sample of names away
    from clean speech."""
    if cond == "clean" or noisy_names is None:
        return utts
    named = [u for u in utts if u[0] == "names"]
    keep = set(u[1] for u in random.Random(100).sample(named, min(noisy_names, len(named))))
    return [u for u in utts if u[0] == "commands" or u[1] in keep]


def score(args, label, spec, cond, kind, us, paths):
    model_set, *params = spec.split(",")
    base = os.path.join(args.work, "cond", cond)
    wavlist = os.path.join(base, "score_%s_%s.list" % (label, kind))
    with open(wavlist, "w") as f:
        f.write("".join(os.path.join(base, "wav8", u[1] + ".wav") + "\n" for u in us))
    network = ["--phrases", paths["commands"]] if kind == "commands" else ["--call-names", paths["names"]]
    argv = [args.recognize, "--set", os.path.realpath(model_set)] + network
    for p in params:
        argv += ["--noise-reduction"] if p == "noise-reduction" else ["--param", p]
    p = subprocess.run(argv + ["--list", wavlist], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("%s: brevit_recognize exited %d: %s" % (label, p.returncode, p.stderr.strip()))
    hyps = bench.parse_ours(p.stdout.splitlines())
    right, wrong = bench.accuracy(kind, us, hyps)
    return right, len(us), wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--recognize", required=True)
    ap.add_argument("--family", default="dev")
    ap.add_argument("--names", type=int, default=None)
    ap.add_argument("--noisy-names", type=int, default=200)
    ap.add_argument("--conditions", default="clean")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--by-voice", action="store_true", help="each voice's accuracy as well")
    ap.add_argument("sets", nargs="+", help="LABEL=SET[,WORD=VALUE...]")
    args = ap.parse_args()
    args.work = os.path.abspath(args.work)
    os.environ.setdefault("MERROWIND_ROOT", os.path.join(args.work, "root"))
    os.makedirs(os.environ["MERROWIND_ROOT"], exist_ok=True)
    commands, names, utts = family_utterances(args.family, args.names)
    paths = {"commands": os.path.join(args.work, "score.phrases"), "names": os.path.join(args.work, "score.names")}
    with open(paths["commands"], "w") as f:
        f.write("".join(bench.normalise(c) + "\n" for c in commands))
    with open(paths["names"], "w") as f:
        f.write("".join(bench.normalise(n) + "\n" for n in names))
    conds = args.conditions.split(",")
    tasks = []
    for cond in conds:
        us = condition_utterances(utts, cond, args.noisy_names)
        for u in us:
            if not os.path.exists(os.path.join(args.work, "cond", cond, "wav8", u[1] + ".wav")):
                sys.exit("no audio %s in %s: run the bench with --keep first" % (u[1], cond))
        for label_spec in args.sets:
            label, spec = label_spec.split("=", 1)
            for kind in ("commands", "names"):
                sel = [u for u in us if u[0] == kind]
                if sel:
                    tasks.append((label, spec, cond, kind, sel))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(score, args, label, spec, cond, kind, sel, paths): (label, cond, kind)
                   for label, spec, cond, kind, sel in tasks}
        for f, key in futures.items():
            results[key] = f.result()
    header = ["set"] + ["%s %s" % (c, k[:5]) for c in conds for k in ("commands", "names")]
    print("\t".join(header))
    for label_spec in args.sets:
        label = label_spec.split("=", 1)[0]
        row = [label]
        for c in conds:
            for k in ("commands", "names"):
                r = results.get((label, c, k))
                row.append("%.1f" % (100.0 * r[0] / max(r[1], 1)) if r else "-")
        print("\t".join(row))
        if args.by_voice:
            for c in conds:
                for k in ("commands", "names"):
                    r = results.get((label, c, k))
                    if not r:
                        continue
                    spoken = [u for u in condition_utterances(utts, c, args.noisy_names) if u[0] == k]
                    cells = ["%s %d/%d" % (v, right, n)
                             for v, (right, n) in bench.per_voice(spoken, r[2]).items()]
                    print("  %s %s %s: %s" % (label, c, k, ", ".join(cells)))
        if args.verbose:
            for c in conds:
                for k in ("commands", "names"):
                    for uid, said, heard in results.get((label, c, k), (0, 0, []))[2]:
                        print("  %s %s %s: said \"%s\", heard \"%s\"" % (label, c, uid, said, heard))


if __name__ == "__main__":
    main()
