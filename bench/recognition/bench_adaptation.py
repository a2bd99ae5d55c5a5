#!/usr/bin/env python3
"""Speaker adaptation as a user meets it: the voice reads the adaptation
dialog's own phrases (the English string table's "adaptation phrase N"
rows, in the dialog's order), the engine adapts on the first 10, 20 or 30,
and the 20 commands and a sample of "call FIRST LAST" in that voice are
recognised before, after, and again in a fresh engine that loaded the
adapted state from the user storage. scripts/bench-adaptation drives it.

  bench_adaptation.py run --work DIR --recognize BIN --set FILE
                          [--voices V,V] [--conditions pink10,clean] [--counts 10,20,30]
                          [--names N] [--jobs J] [--param WORD=VALUE]... [--check-errors] [--verbose]
  bench_adaptation.py self-test

Voices are espeak-ng "name:speed:pitch" or "flite:VOICE". The readings are
spoken by the same voice, in the same condition as the test speech (a user
adapts where the phone is used). A test condition "clean" counts in the
cut only when the voice's clean errors before adapting are at least
--clean-floor (20): a clean voice with fewer has too little left to cut;
it is still checked for getting worse, as every voice is. With both a
noisy condition and clean, the readings' alignments after the most
readings are compared frame by frame: how much of the clean alignment's
speech the noisy one gives the same state, and how much silence.
--check-errors asks, for every error after the most readings that has a
result, the adapted engine again with only the right text and the result
allowed: whether the model prefers the wrong text, the search lost the
right one, or the right one is rejected.
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_recognition as bench  # noqa: E402

STRINGS = os.path.join(HERE, "..", "..", "tools", "voice_data", "data", "strings.txt")
# flite's voices are the held-out test family, summed as one (awb and rms
# are speakers no training voice shares; kal and slt speakers festival's
# training voices also are); espeak-ng's en-us+m2 stands for a family the
# set was trained on. The method and priors are chosen on the development voices
# only (--voices dev: dev_voices.txt, espeak-ng variants and festival
# renditions neither trained on nor tested).
TEST_VOICES = ("flite:kal", "flite:kal16", "flite:slt", "flite:awb", "flite:rms")
DEFAULT_VOICES = ",".join(TEST_VOICES) + ",en-us+m2:158:42"


def dialog_phrases(path=STRINGS):
    """The adaptation dialog's phrases in the order it asks for them."""
    phrases = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            parts = [p.strip() for p in line.split("|")]
            if len(parts) == 3:
                m = re.match(r"^adaptation phrase (\d+)$", parts[1])
                if m:
                    phrases[int(m.group(1))] = parts[2]
    return [phrases[k] for k in sorted(phrases)]


def parse_voice(spec):
    """"flite:awb", "en-us+m2:158:42" or "festival:VOICE:DURATION:CENTS" ->
    (name, speed, pitch)."""
    if spec.startswith("flite:"):
        return (spec, 0, 0)
    name, speed, pitch = spec.rsplit(":", 2)
    return (name, int(speed), int(pitch))


def parse_voices(specs):
    """Comma-separated voices; "dev" stands for every development voice
    (dev_voices.txt): the method and priors are chosen on those only."""
    out = []
    for spec in specs.split(","):
        if spec == "dev":
            out += bench.read_voices(os.path.join(HERE, "dev_voices.txt"))
        else:
            out.append(parse_voice(spec))
    return out


def label(voice):
    """A voice's name in the table: festival's voices at several durations
    and pitches are told apart by them."""
    name, speed, pitch = voice
    return "%s:%d:%d" % (name, speed, pitch) if name.startswith("festival:") else name


def voice_tag(name):
    return re.sub(r"[^A-Za-z0-9]+", "_", name)


def test_names(firsts, lasts, count, readings):
    """A fixed sample of "first last" pairs, none of them a name the
    readings say (the test must not hear what the voice read)."""
    said = " ".join(bench.normalise(r) for r in readings)
    names = [f + " " + l for f in firsts for l in lasts if (" %s %s " % (f, l)) not in " %s " % said]
    return sorted(random.Random(104).sample(names, min(count, len(names))))


def development_group(name):
    """The development voices summed by synthesiser: espeak-ng's variants
    share the training family's synthesiser and answer a transform of every
    mean as the flite voices do not; festival's renditions follow flite."""
    return "development, festival" if name.startswith("festival:") else "development, espeak-ng"


def reduction(before, after):
    if before == 0:
        return "  -  " if after == 0 else "worse"
    return "%+.0f%%" % (-100.0 * (before - after) / before)


def parse_run(stdout):
    out = {"before": [], "after": [], "restored": [], "used": 0, "readings": 0, "adapt_ms": [], "adapted": None,
           "end_ms": 0.0}
    for line in stdout.splitlines():
        f = line.split("\t")
        if f[0] in ("before", "after", "restored"):
            out[f[0]].append("\t".join(f[1:]))
        elif f[0] == "adapt":
            out["readings"] += 1
            out["used"] += f[2] == "used"
            out["adapt_ms"].append(float(f[3]))
        elif f[0] == "adapted":
            out["adapted"] = f[1] == "1"
            out["end_ms"] = float(f[2]) if len(f) > 2 else 0.0
    return out


def parse_alignments(stdout):
    """Each used reading's states frame by frame, by the reading's file name."""
    out = {}
    for line in stdout.splitlines():
        f = line.split("\t")
        if f[0] == "align" and len(f) > 2:
            frames = []
            for item in f[2].split():
                state, count = item.split("*")
                frames += [int(state)] * int(count)
            out[os.path.basename(f[1])] = frames
    return out


NEAR_FRAMES = 2


def agreement(clean, noisy):
    """(speech frames of the clean alignments, those the noisy alignment gives
    the same state, those it gives silence, those whose state the noisy
    alignment has within NEAR_FRAMES of the frame: a boundary a frame or two
    away rather than the wrong sound, the clean alignment's silence frames,
    those of them the noisy alignment gives a speech state, and the speech
    frames it gives silence between its first and last speech frame rather
    than at the reading's ends); a reading's first state is silence, and
    frames past the shorter alignment are left out."""
    speech = same = silence = near = quiet = taken = inner = 0
    for name, c in clean.items():
        n = noisy.get(name)
        if not n:
            continue
        sil = c[0]
        length = min(len(c), len(n))
        spoken = [j for j in range(length) if n[j] != sil]
        for j in range(length):
            if c[j] != sil:
                speech += 1
                same += n[j] == c[j]
                silence += n[j] == sil
                inner += n[j] == sil and spoken and spoken[0] < j < spoken[-1]
                near += c[j] in n[max(0, j - NEAR_FRAMES):min(length, j + NEAR_FRAMES + 1)]
            else:
                quiet += 1
                taken += n[j] != sil
    return speech, same, silence, near, quiet, taken, inner


def run(args):
    work = os.path.abspath(args.work)
    model_set = os.path.realpath(args.set)
    os.makedirs(work, exist_ok=True)
    commands = bench.read_list(os.path.join(HERE, "commands.txt"))
    firsts = bench.read_list(os.path.join(HERE, "first_names.txt"))
    lasts = bench.read_list(os.path.join(HERE, "last_names.txt"))
    readings = dialog_phrases()
    counts = [int(c) for c in args.counts.split(",")]
    if max(counts) > len(readings):
        sys.exit("the dialog has %d phrases, fewer than %d" % (len(readings), max(counts)))
    names = test_names(firsts, lasts, args.names, readings)
    voices = parse_voices(args.voices)
    conditions = args.conditions.split(",")

    lists = {"commands": os.path.join(work, "commands.phrases"), "names": os.path.join(work, "names.list")}
    with open(lists["commands"], "w") as f:
        f.write("".join(bench.normalise(c) + "\n" for c in commands))
    with open(lists["names"], "w") as f:
        f.write("".join(bench.normalise(f_ + " " + l) + "\n" for f_ in firsts for l in lasts))

    utts, tests, reads = [], {}, {}
    for voice in voices:
        key = label(voice)
        tag = voice_tag(key)
        tests[key] = {"commands": [], "names": []}
        for c, text in enumerate(commands):
            tests[key]["commands"].append(("commands", "%s_c%02d" % (tag, c), text, voice))
        for name in names:
            # Named by the name: speech kept from a run with another sample
            # is only reused for the same words.
            tests[key]["names"].append(("names", "%s_n_%s" % (tag, name.replace(" ", "_")), "call " + name, voice))
        reads[key] = [("readings", "%s_r%02d" % (tag, i), text, voice) for i, text in enumerate(readings)]
        utts += tests[key]["commands"] + tests[key]["names"] + reads[key]
    sys.stderr.write("adaptation: voices %s; %d commands, %d names, %d dialog phrases; conditions %s\n" % (
        " ".join(label(v) for v in voices), len(commands), len(names), len(readings), " ".join(conditions)))
    bench.synthesise(utts, work, args.jobs)
    bases = {cond: bench.make_condition(utts, work, cond, args.jobs) for cond in conditions}
    params = [a for p in args.param for a in ("--param", p)]

    def wav(cond, u):
        return os.path.join(bases[cond], "wav8", u[1] + ".wav")

    def one(voice, cond, kind, count):
        """count 0: the recognition before adapting; otherwise adapting on
        the first `count` readings, then after (and, for the most readings,
        after the state went through the user storage into a fresh engine)."""
        tag = "%s_%s_%s_%d" % (voice_tag(voice), cond, kind, count)
        wavlist = os.path.join(work, tag + ".list")
        with open(wavlist, "w") as f:
            f.write("".join(wav(cond, u) + "\n" for u in tests[voice][kind]))
        argv = [args.recognize, "--set", model_set, "--phrases" if kind == "commands" else "--call-names",
                lists[kind], "--list", wavlist] + params
        if count > 0:
            adaptlist = os.path.join(work, tag + ".adapt")
            with open(adaptlist, "w") as f:
                # Lower case: the bench measures adaptation, whatever case
                # the set's word list lets the tokeniser match.
                f.write("".join("%s\t%s\n" % (wav(cond, u), bench.normalise(u[2])) for u in reads[voice][:count]))
            argv += ["--adapt", adaptlist, "--after-only"]
            if count == max(counts):
                argv += ["--restore", "adapted_%s.dvk" % tag]
                if kind == "commands":
                    argv += ["--alignments"]
        p = subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, MERROWIND_ROOT=root))
        if p.returncode != 0:
            sys.exit("%s exited %d: %s" % (" ".join(argv), p.returncode, p.stderr.strip()))
        r = parse_run(p.stdout if count > 0 else "".join("before\t" + line + "\n" for line in p.stdout.splitlines()))
        r["align"] = parse_alignments(p.stdout) if count > 0 else {}
        # Text and score of every utterance (not its time) after adapting and
        # after the storage round trip.
        r["same_restored"] = [l.split("\t")[:3] for l in r["after"]] == [l.split("\t")[:3] for l in r["restored"]]
        for phase in ("before", "after", "restored"):
            right, wrong = bench.accuracy(kind, tests[voice][kind], bench.parse_ours(r[phase]))
            r[phase] = (len(tests[voice][kind]) - right, wrong)
        return r

    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    # Names first: the longest runs start early.
    jobs = [(label(v), cond, kind, n) for kind in ("names", "commands") for v in voices for cond in conditions
            for n in [0] + counts]
    results = {}
    start = time.monotonic()
    progress = bench.Progress("adapting and recognising", len(jobs))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(one, *j): j for j in jobs}
        for k, f in enumerate(concurrent.futures.as_completed(futures)):
            results[futures[f]] = f.result()
            progress.show(k + 1)
    progress.finish()
    checked = check_errors(args, results, bases, params, root, work, counts[-1]) if args.check_errors else None
    report(args, voices, conditions, counts, results, tests, time.monotonic() - start, checked)


def check_errors(args, results, bases, params, root, work, last):
    """{"wrong": n, "right": n, "rejected": n}: each error with a result after
    the most readings, recognised again by the adapted engine with only its
    right text and the result allowed."""
    todo = []
    for (voice, cond, kind, n), r in results.items():
        if n != last:
            continue
        tag = "%s_%s_%s_%d" % (voice_tag(voice), cond, kind, n)
        for uid, said, heard in r["after"][1]:
            if heard and heard != "(no result)":
                todo.append((tag, kind, os.path.join(bases[cond], "wav8", uid + ".wav"), bench.normalise(said), heard))

    def one(item):
        tag, kind, wav, said, heard = item
        name = os.path.join(work, "check_%s_%s" % (tag, os.path.splitext(os.path.basename(wav))[0]))
        with open(name + ".phrases", "w") as f:
            f.write("%s\n%s\n" % (said, heard))
        with open(name + ".list", "w") as f:
            f.write(wav + "\n")
        argv = [args.recognize, "--set", os.path.realpath(args.set), "--phrases", name + ".phrases",
                "--list", name + ".list", "--adapt", os.path.join(work, tag + ".adapt"), "--after-only"] + params
        p = subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, MERROWIND_ROOT=root))
        if p.returncode != 0:
            sys.exit("%s exited %d: %s" % (" ".join(argv), p.returncode, p.stderr.strip()))
        for suffix in (".phrases", ".list"):
            os.remove(name + suffix)
        got = [l.split("\t")[2] for l in p.stdout.splitlines() if l.startswith("after\t") and l.count("\t") >= 2]
        text = got[0] if got else ""
        return "rejected" if not text else "right" if bench.same_text(kind, said, text) else "wrong"

    out = {"wrong": 0, "right": 0, "rejected": 0}
    progress = bench.Progress("errors against their right text", len(todo))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for k, verdict in enumerate(pool.map(one, todo)):
            out[verdict] += 1
            progress.show(k + 1)
    progress.finish()
    return out


def report(args, voices, conditions, counts, results, tests, wall, checked=None):
    print("model set %s; readings: the adaptation dialog's phrases in its order, spoken by the voice itself "
          "in the test condition; tests: %d commands + %d names a voice; errors (commands + names), "
          "change against before" % (args.set, len(tests[label(voices[0])]["commands"]),
                                      len(tests[label(voices[0])]["names"])))
    if args.param:
        print("parameter words: %s" % " ".join(args.param))
    header = "%-16s %-8s %-11s" % ("voice", "speech", "before") + "".join(
        " %-17s" % ("after %d" % n) for n in counts) + " %-17s %s" % ("restored %d" % counts[-1], "taken")
    print(header)
    groups = {}
    worse = []
    mismatched = []
    shown = []
    for name in map(label, voices):
        for cond in conditions:
            def errs(kind, phase, n):
                return results[(name, cond, kind, n)][phase][0]
            before = [errs(k, "before", 0) for k in ("commands", "names")]
            # A voice the set already hears almost perfectly has too little
            # left to cut, but it must still not get worse.
            near_perfect = cond == "clean" and sum(before) < args.clean_floor
            shown.append((name, cond))
            for n in counts:
                if sum(errs(k, "after", n) for k in ("commands", "names")) > sum(before):
                    worse.append("%s %s after %d" % (name, cond, n))
            if near_perfect:
                print("%-16s %-8s %d+%d: fewer than %d errors, not counted in the cut; after %s: %s" % (
                    name, cond, before[0], before[1], args.clean_floor, "/".join(map(str, counts)),
                    "/".join(str(sum(errs(k, "after", n) for k in ("commands", "names"))) for n in counts)))
                continue
            row = "%-16s %-8s %3d+%-3d=%-3d" % (name, cond, before[0], before[1], sum(before))
            for n in counts:
                a = [errs(k, "after", n) for k in ("commands", "names")]
                row += " %3d+%-3d %-6s" % (a[0], a[1], reduction(sum(before), sum(a)))
            last = counts[-1]
            restored = [errs(k, "restored", last) for k in ("commands", "names")]
            row += " %3d+%-3d %-6s" % (restored[0], restored[1], reduction(sum(before), sum(restored)))
            for k in ("commands", "names"):
                r = results[(name, cond, k, last)]
                if not r["same_restored"] or any(
                        results[(name, cond, k, n)]["adapted"] is not True for n in counts):
                    mismatched.append("%s %s %s" % (name, cond, k))
            r = results[(name, cond, "commands", last)]
            row += " %d/%d" % (r["used"], r["readings"])
            print(row)
            dev = {label(v) for v in bench.read_voices(os.path.join(HERE, "dev_voices.txt"))}
            group = "flite test family" if name in TEST_VOICES else \
                development_group(name) if name in dev else "trained family (%s)" % name
            g = groups.setdefault((group, cond), {"before": 0, **{n: 0 for n in counts}})
            g["before"] += sum(before)
            for n in counts:
                g[n] += sum(errs(k, "after", n) for k in ("commands", "names"))
    print()
    print("summed by family and condition (goal for the flite test voices: after 20 at least 50 % fewer and "
          "each voice 30 %; after 30 at least 60 % fewer):")
    for (group, cond), g in groups.items():
        print("  %-32s %-8s before %4d; %s" % (group, cond, g["before"], "; ".join(
            "after %d %d (%s)" % (n, g[n], reduction(g["before"], g[n])) for n in counts)))
    if "clean" in conditions and len(conditions) > 1:
        last = counts[-1]
        for cond in conditions:
            if cond == "clean":
                continue
            totals = {}
            for name in map(label, voices):
                group = "flite test family" if name in TEST_VOICES else "the other voices"
                a = agreement(results[(name, "clean", "commands", last)]["align"],
                              results[(name, cond, "commands", last)]["align"])
                totals[group] = tuple(x + y for x, y in zip(totals.get(group, (0,) * 7), a))
            for group, (speech, same, silence, near, quiet, taken, inner) in totals.items():
                print("readings' alignment in %s against clean (%s, %d readings): %.0f %% of the clean speech frames "
                      "get the same state, %.0f %% within %d frames, %.0f %% silence (%.0f %% between words); "
                      "%.0f %% of its silence frames a speech state" % (
                          cond, group, last, 100.0 * same / max(speech, 1), 100.0 * near / max(speech, 1),
                          NEAR_FRAMES, 100.0 * silence / max(speech, 1), 100.0 * inner / max(speech, 1),
                          100.0 * taken / max(quiet, 1)))
    if checked is not None:
        print("errors with a result after %d readings, the adapted engine with only the right text and the result "
              "allowed: %d still prefer the result (the model's choice), %d take the right text (the search's), "
              "%d reject the right text" % (counts[-1], checked["wrong"], checked["right"], checked["rejected"]))
    print("no voice worse at %s readings: %s" % (
        "/".join(map(str, counts)), "yes" if not worse else "NO: " + ", ".join(worse)))
    print("saved and restored into a fresh engine gives the adapted texts and scores, and the engine reports "
          "itself adapted: %s" % ("yes" if not mismatched else "NO: " + ", ".join(mismatched)))
    per_reading = sorted(ms for r in results.values() for ms in r["adapt_ms"])
    ends = sorted(r["end_ms"] for (_, _, _, n), r in results.items() if n > 0)
    if ends:
        print("CPU of the session's end (the final update): median %.1f ms, most %.1f ms (%d sessions)" % (
            ends[len(ends) // 2], ends[-1], len(ends)))
    if per_reading:
        print("CPU per reading (alignment and update): median %.1f ms, 95th percentile %.1f ms, most %.1f ms "
              "(%d readings); wall %.0f s" % (
                  per_reading[len(per_reading) // 2], per_reading[int(len(per_reading) * 0.95)],
                  per_reading[-1], len(per_reading), wall))
    if args.verbose:
        for (name, cond, kind, n), r in sorted(results.items()):
            if (name, cond) not in shown:
                continue
            for phase in ("before", "after"):
                if (phase == "before") != (n == 0):
                    continue
                for uid, said, heard in r[phase][1]:
                    print("  %s %s %s %s %s: said \"%s\", heard \"%s\"" % (
                        name, cond, phase, n if phase == "after" else "", uid, said, heard or "(none)"))


def self_test():
    phrases = dialog_phrases()
    assert len(phrases) == 30, len(phrases)
    assert phrases[0] == "call John Smith at home" and phrases[-1] == "go back", phrases
    names = test_names(["john", "ann"], ["smith", "lee"], 10, ["call John Smith at home"])
    assert names == ["ann lee", "ann smith", "john lee"], names
    assert parse_voice("en-us+m2:158:42") == ("en-us+m2", 158, 42)
    assert parse_voice("flite:awb") == ("flite:awb", 0, 0)
    assert parse_voice("festival:kal_diphone:92:-250") == ("festival:kal_diphone", 92, -250)
    dev = parse_voices("dev")
    assert len(dev) == 8 and len({label(v) for v in dev}) == 8, dev
    groups = [development_group(label(v)) for v in dev]
    assert groups.count("development, festival") == 4 and groups.count("development, espeak-ng") == 4, groups
    assert reduction(10, 5) == "-50%" and reduction(10, 12) == "+20%" and reduction(0, 1) == "worse"
    r = parse_run("before\ta.wav\tx\t1\t2\nadapt\tr.wav\tused\t3.5\nadapt\tq.wav\tunused\t1.0\n"
                  "adapted\t1\t4.5\nafter\ta.wav\ty\t1\t2\nrestored\ta.wav\ty\t1\t2\n")
    assert r["used"] == 1 and r["readings"] == 2 and r["adapted"] is True and r["adapt_ms"] == [3.5, 1.0]
    assert r["end_ms"] == 4.5
    assert r["before"] == ["a.wav\tx\t1\t2"] and r["restored"] == ["a.wav\ty\t1\t2"]
    clean = parse_alignments("align\t/c/r.wav\t0*2 5*3 6*1 0*2 \n")
    noisy = parse_alignments("align\t/n/r.wav\t0*3 5*2 6*2 0*1 \n")
    assert clean == {"r.wav": [0, 0, 5, 5, 5, 6, 0, 0]}, clean
    assert agreement(clean, noisy) == (4, 3, 1, 4, 4, 1, 0)
    inside = parse_alignments("align\t/n/r.wav\t0*2 5*1 0*1 6*2 0*2 \n")
    assert agreement(clean, inside) == (4, 2, 1, 4, 4, 0, 1)
    print("bench_adaptation self-test: ok")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--work", required=True)
    r.add_argument("--recognize", required=True)
    r.add_argument("--set", required=True)
    r.add_argument("--voices", default=DEFAULT_VOICES)
    r.add_argument("--conditions", default="pink10,clean")
    r.add_argument("--counts", default="10,20,30")
    r.add_argument("--names", type=int, default=200)
    r.add_argument("--clean-floor", type=int, default=20)
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("--param", action="append", default=[])
    r.add_argument("--check-errors", action="store_true")
    r.add_argument("--verbose", action="store_true")
    sub.add_parser("self-test")
    args = parser.parse_args()
    if args.command == "self-test":
        self_test()
    else:
        run(args)


if __name__ == "__main__":
    main()
