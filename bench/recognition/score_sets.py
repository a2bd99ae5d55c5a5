#!/usr/bin/env python3
"""Our recogniser alone, several model sets (or parameter words) on one
family's audio already made by a bench run (bench_recognition.py run
--keep DIR --families FAMILY): sentence accuracy per set, condition and
kind, for choosing a set's training mix and capacity on the development
voices without running PocketSphinx again.

  score_sets.py --work DIR --recognize BIN [--family dev] [--names N]
                [--noisy-names N] [--conditions clean,pink10] [--jobs J]
                [--by-voice] [--engine one|voice|utterance] LABEL=SET[,WORD=VALUE|noise-reduction...] ...

"noise-reduction" among a set's words installs the front end's
noise-reduction stage with the development parameters.

--names and --noisy-names must be the bench run's, so the same utterances
are scored. Each run keeps its lists in a directory of its own under --work,
so runs on one kept directory at the same time don't read each other's.
A cell whose files the recogniser answered none of reads "unscored", not 0.0.

  score_sets.py self-test
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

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


def write_list(run_dir, base, kind, us):
    """A file list no other cell or run shares."""
    fd, path = tempfile.mkstemp(prefix=kind + ".", suffix=".list", dir=run_dir)
    with os.fdopen(fd, "w") as f:
        f.write("".join(os.path.join(base, "wav8", u[1] + ".wav") + "\n" for u in us))
    return path


def score(args, label, spec, cond, kind, us, paths):
    """(right, spoken, wrong, answered): answered counts the utterances the
    recogniser gave any line for."""
    model_set, *params = spec.split(",")
    base = os.path.join(args.work, "cond", cond)
    network = ["--phrases", paths["commands"]] if kind == "commands" else ["--call-names", paths["names"]]
    argv = [args.recognize, "--set", os.path.realpath(model_set)] + network
    for p in params:
        argv += ["--noise-reduction"] if p == "noise-reduction" else ["--param", p]
    # One engine hears every utterance in turn; or one engine each voice's
    # utterances (as a phone hears its one user), so what the engine learns
    # from a voice stays with that voice; or a fresh engine each utterance
    # (as a service that keeps nothing between sessions).
    groups = [us]
    if args.engine == "voice":
        voices = list(dict.fromkeys(u[3] for u in us))
        groups = [[u for u in us if u[3] == v] for v in voices]
    elif args.engine == "utterance":
        groups = [[u] for u in us]
    hyps = {}
    for group in groups:
        wavlist = write_list(paths["run"], base, kind, group)
        p = subprocess.run(argv + ["--list", wavlist], capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit("%s: brevit_recognize exited %d: %s" % (label, p.returncode, p.stderr.strip()))
        hyps.update(bench.parse_ours(p.stdout.splitlines()))
    right, wrong = bench.accuracy(kind, us, hyps)
    return right, len(us), wrong, sum(u[1] in hyps for u in us)


def cell(r):
    if not r:
        return "-"
    return "%.1f" % (100.0 * r[0] / r[1]) if r[3] else "unscored"


def score_all(args, commands, names, utts, run_dir):
    paths = {"run": run_dir, "commands": os.path.join(run_dir, "phrases"),
             "names": os.path.join(run_dir, "names")}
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
            right, n, wrong, answered = results[key]
            if 0 < answered < n:
                sys.stderr.write("%s %s %s: no result for %d of %d files, counted wrong\n" % (
                    key + (n - answered, n)))
    return results


def report(args, utts, results):
    conds = args.conditions.split(",")
    header = ["set"] + ["%s %s" % (c, k[:5]) for c in conds for k in ("commands", "names")]
    print("\t".join(header))
    for label_spec in args.sets:
        label = label_spec.split("=", 1)[0]
        row = [label]
        for c in conds:
            for k in ("commands", "names"):
                row.append(cell(results.get((label, c, k))))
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
                    for uid, said, heard in results.get((label, c, k), (0, 0, [], 0))[2]:
                        print("  %s %s %s: said \"%s\", heard \"%s\"" % (label, c, uid, said, heard))


# ---------------------------------------------------------------- self-test

FAKE_RECOGNIZE = """import sys
argv = sys.argv
if "deaf=1" in argv:
    sys.exit(0)
for n, path in enumerate(open(argv[argv.index("--list") + 1]).read().split()):
    heard = open(path[:-4] + ".txt").read() if n == 0 or "first=1" not in argv else "x"
    print("%s\\t%s\\t-1\\t1" % (path, heard))
"""


def self_test():
    """The lists and the cells on two families' audio kept in one
    directory, with a stand-in recogniser that hears what each file's
    ".txt" says, given deaf=1 hears nothing, and given first=1 only the
    first file of its list."""
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    with tempfile.TemporaryDirectory() as work:
        base = os.path.join(work, "cond", "clean")
        os.makedirs(os.path.join(base, "wav8"))
        heard = {"ec00_000": "go home", "ec01_000": "go back", "fc00_000": "dial"}
        for uid, text in heard.items():
            open(os.path.join(base, "wav8", uid + ".wav"), "w").close()
            with open(os.path.join(base, "wav8", uid + ".txt"), "w") as f:
                f.write(text)
        fake = os.path.join(work, "recognize")
        with open(fake, "w") as f:
            f.write("#!" + sys.executable + "\n" + FAKE_RECOGNIZE)
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
        espeak = [("commands", "ec00_000", "go home", ("v1",)), ("commands", "ec01_000", "dial", ("v1",))]
        flite = [("commands", "fc00_000", "dial", ("v2",))]

        # Two runs on one kept directory scoring the same set label: the
        # second's list leaves the first's naming the first's files.
        run_e, run_f = tempfile.mkdtemp(dir=work), tempfile.mkdtemp(dir=work)
        list_e = write_list(run_e, base, "commands", espeak)
        write_list(run_f, base, "commands", flite)
        write_list(run_e, base, "commands", flite)
        with open(list_e) as f:
            check("first run's list", f.read().split(),
                  [os.path.join(base, "wav8", u[1] + ".wav") for u in espeak])

        args = argparse.Namespace(work=work, recognize=fake, conditions="clean", noisy_names=None,
                                  jobs=2, sets=["a=set.bin", "b=set.bin", "deaf=set.bin,deaf=1"],
                                  engine="one")
        results = score_all(args, ["go home", "dial"], ["ann cy"], espeak, run_e)
        check("scored", results[("a", "clean", "commands")],
              (1, 2, [("ec01_000", "dial", "go back")], 2))
        check("cells", [cell(results.get((label, "clean", k)))
                        for label in ("a", "b", "deaf") for k in ("commands", "names")],
              ["50.0", "-", "50.0", "-", "unscored", "-"])
        check("all wrong is a figure", cell((0, 2, [], 2)), "0.0")

        # Which utterances one engine hears: all, a voice's, or one.
        three = [espeak[0], ("commands", "fc00_000", "dial", ("v2",)), ("commands", "ec01_000", "go back", ("v1",))]
        for engine, right in (("one", 1), ("voice", 2), ("utterance", 3)):
            args.engine, args.sets = engine, ["first=set.bin,first=1"]
            results = score_all(args, ["go home", "dial"], ["ann cy"], three, run_e)
            check("engine %s" % engine, results[("first", "clean", "commands")][0], right)

    for f in failures:
        print("FAIL " + f)
    print("self-test: %s" % ("ok" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["self-test"]:
        return self_test()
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
    ap.add_argument("--engine", choices=("one", "voice", "utterance"), default="one",
                    help="one engine for all, one for each voice, or one for each utterance")
    ap.add_argument("sets", nargs="+", help="LABEL=SET[,WORD=VALUE...]")
    args = ap.parse_args()
    args.work = os.path.abspath(args.work)
    os.environ.setdefault("MERROWIND_ROOT", os.path.join(args.work, "root"))
    os.makedirs(os.environ["MERROWIND_ROOT"], exist_ok=True)
    commands, names, utts = family_utterances(args.family, args.names)
    run_dir = tempfile.mkdtemp(prefix="score.", dir=args.work)
    try:
        results = score_all(args, commands, names, utts, run_dir)
    finally:
        shutil.rmtree(run_dir, ignore_errors=True)
    report(args, utts, results)


if __name__ == "__main__":
    sys.exit(main())
