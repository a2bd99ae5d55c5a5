#!/usr/bin/env python3
"""Recognition side by side: our recogniser and PocketSphinx on the same
synthetic utterances. scripts/bench-recognition drives it; the parts are
functions so the self-test can check the writers and the scoring alone.

  bench_recognition.py run --work DIR --recognize BIN --set FILE
                           [--names N] [--jobs J] [--verbose]
  bench_recognition.py self-test
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
PS_MODEL = "/usr/share/pocketsphinx/model/en-us"


def read_list(path):
    """Non-empty lines without '#' comments."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                out.append(line)
    return out


def read_voices(path):
    voices = []
    for line in read_list(path):
        name, speed, pitch = line.split()
        voices.append((name, int(speed), int(pitch)))
    return voices


def normalise(text):
    """Lower case, letters and apostrophes only, single spaces."""
    text = re.sub(r"[^a-z' ]+", " ", text.lower())
    return " ".join(text.split())


# ---------------------------------------------------------------- test set

def make_utterances(commands, firsts, lasts, voices, names_sample=None):
    """(set, id, text, voice) for every command in every voice, and "call
    FIRST LAST" for each name (or a fixed random sample of them), the voices taken
    in turn so each voice speaks names from all over the list."""
    utts = []
    k = 0
    for v, voice in enumerate(voices):
        for c, phrase in enumerate(commands):
            utts.append(("commands", "c%02d_%03d" % (v, c), phrase, voice))
            k += 1
    names = [f + " " + l for f in firsts for l in lasts]
    picked = range(len(names))
    if names_sample and names_sample < len(names):
        picked = sorted(random.Random(91).sample(range(len(names)), names_sample))
    for n, i in enumerate(picked):
        voice = voices[n % len(voices)]
        utts.append(("names", "n%04d" % i, "call " + names[i], voice))
    return utts, names


def jsgf_phrases(name, phrases):
    alts = "\n    | ".join(normalise(p) for p in phrases)
    return "#JSGF V1.0;\ngrammar %s;\npublic <%s> = %s;\n" % (name, name, alts)


def jsgf_call(names):
    """"call" then one of the names: the same language as our class-pair
    network (one class whose members are the whole names)."""
    alts = "\n    | ".join(normalise(n) for n in names)
    return ("#JSGF V1.0;\ngrammar names;\npublic <call> = call <name>;\n"
            "<name> = %s;\n" % alts)


def dictionary_subset(cmudict_lines, words):
    """The lines of the pronouncing dictionary for `words`, alternates
    ("word(2)") included, in the dictionary's order; and the words it lacks."""
    wanted = set(words)
    found = set()
    out = []
    for line in cmudict_lines:
        parts = line.split(None, 1)
        if len(parts) < 2:
            continue
        head = re.sub(r"\(\d+\)$", "", parts[0])
        if head in wanted:
            out.append(line.rstrip("\n") + "\n")
            found.add(head)
    return out, sorted(wanted - found)


def phrase_words(phrases):
    words = set()
    for p in phrases:
        words.update(normalise(p).split())
    return words


# ---------------------------------------------------------------- results

def parse_ours(lines):
    """<wav>\\t<text or (none)>\\t<score>\\t<ms> -> {utterance id: (text, ms)}"""
    out = {}
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 2:
            continue
        uid = os.path.splitext(os.path.basename(fields[0]))[0]
        text = "" if fields[1].strip() == "(none)" else normalise(fields[1])
        ms = None
        if len(fields) >= 4:
            try:
                ms = float(fields[3])
            except ValueError:
                pass
        out[uid] = (text, ms)
    return out


def parse_pocketsphinx(lines):
    """"text (id score)" lines of a hypothesis file -> {id: text}"""
    out = {}
    for line in lines:
        m = re.match(r"^(.*?)\s*\((\S+?)(?:\s+-?\d+)?\)\s*$", line.rstrip("\n"))
        if m:
            out[os.path.basename(m.group(2))] = normalise(m.group(1))
    return out


def same_text(kind, said, heard):
    """Names: a recogniser that gives back only the class member (no
    "call") still counts, on both sides alike."""
    said, heard = normalise(said), normalise(heard)
    if kind == "names":
        said = re.sub(r"^call ", "", said)
        heard = re.sub(r"^call ", "", heard)
    return said == heard


def accuracy(kind, utts, hyps):
    right, wrong = 0, []
    for u in utts:
        h = hyps.get(u[1])
        text = h[0] if isinstance(h, tuple) else (h or "")
        if h is not None and same_text(kind, u[2], text):
            right += 1
        else:
            wrong.append((u[1], u[2], text if h is not None else "(no result)"))
    return right, wrong


def per_voice(utts, wrong):
    """{voice: (right, spoken)} in the order the voices first speak."""
    missed = {w[0] for w in wrong}
    out = {}
    for u in utts:
        ok, n = out.get(u[3][0], (0, 0))
        out[u[3][0]] = (ok + (u[1] not in missed), n + 1)
    return out


# ---------------------------------------------------------------- running

class Progress:
    def __init__(self, label, total):
        self.label, self.total, self.done = label, total, 0
        self.tty = sys.stderr.isatty()
        self.last = 0.0

    def show(self, done, force=False):
        self.done = done = min(done, self.total)
        now = time.monotonic()
        if not force and now - self.last < (0.2 if self.tty else 10):
            return
        self.last = now
        width = 30
        filled = width * done // max(self.total, 1)
        bar = "#" * filled + "." * (width - filled)
        end = "\r" if self.tty else "\n"
        sys.stderr.write("  %-28s [%s] %d/%d%s" % (self.label, bar, done, self.total, end))
        sys.stderr.flush()

    def finish(self):
        self.show(self.total, force=True)
        if self.tty:
            sys.stderr.write("\n")


def synthesise(utts, work, jobs):
    """espeak-ng once per utterance, then sox without dither (-D) to 8 kHz
    WAV (ours) and 16 kHz raw (PocketSphinx) from that same output."""
    os.makedirs(os.path.join(work, "wav8"), exist_ok=True)
    os.makedirs(os.path.join(work, "raw16"), exist_ok=True)
    progress = Progress("speech (espeak-ng, sox)", len(utts))
    lock = threading.Lock()
    count = [0]

    def one(u):
        _, uid, text, (voice, speed, pitch) = u
        w8 = os.path.join(work, "wav8", uid + ".wav")
        r16 = os.path.join(work, "raw16", uid + ".raw")
        if not (os.path.exists(w8) and os.path.exists(r16)):
            src = os.path.join(work, "espeak_%s.wav" % uid)
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
                            "-w", src, text], check=True, stderr=subprocess.DEVNULL)
            subprocess.run(["sox", src, "-D", "-r", "8000", "-b", "16", "-e", "signed-integer",
                            "-c", "1", w8], check=True, stderr=subprocess.DEVNULL)
            subprocess.run(["sox", src, "-D", "-r", "16000", "-b", "16", "-e", "signed-integer",
                            "-c", "1", "-t", "raw", r16], check=True, stderr=subprocess.DEVNULL)
            os.remove(src)
        with lock:
            count[0] += 1
            progress.show(count[0])

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(one, u) for u in utts]:
            f.result()
    progress.finish()


def audio_seconds(work, utts):
    total8 = total16 = 0.0
    for u in utts:
        with wave.open(os.path.join(work, "wav8", u[1] + ".wav")) as w:
            total8 += w.getnframes() / w.getframerate()
        total16 += os.path.getsize(os.path.join(work, "raw16", u[1] + ".raw")) / 2 / 16000
    return total8, total16


def under_time(argv, beside):
    """The kernel's peak resident set of a child that Python forked starts
    at Python's own (exec keeps the larger high-water mark), so the peak is
    read from GNU time, a small parent; CPU times still come from wait4 on
    it (they include its waited-for child, plus time's own ~1 ms)."""
    rss_file = beside + ".rss"
    return ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, rss_file


def peak_rss_kb(rss_file):
    try:
        with open(rss_file) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return 0


def child_running(pid):
    try:
        info = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return False
    return info is None


def pocketsphinx_argv(work, kind, utts, grammar, dictionary):
    ctl = os.path.join(work, "ps_%s.ctl" % kind)
    with open(ctl, "w") as f:
        for u in utts:
            f.write(u[1] + "\n")
    hyp = os.path.join(work, "ps_%s.hyp" % kind)
    if os.path.exists(hyp):  # a kept work directory's last run
        os.remove(hyp)
    argv = ["pocketsphinx_batch", "-hmm", os.path.join(PS_MODEL, "en-us"),
            "-dict", dictionary, "-jsgf", grammar, "-ctl", ctl,
            "-cepdir", os.path.join(work, "raw16"), "-cepext", ".raw",
            "-adcin", "yes", "-adchdr", "0", "-samprate", "16000",
            "-hyp", hyp, "-logfn", os.path.join(work, "ps_%s.log" % kind)]
    return argv, hyp


def measure_with_count(argv, progress, count_file):
    """As measure_with_lines, the progress read from a file the process
    writes. The child is only peeked at (WNOWAIT) until it ends, so wait4
    still reaps it with its resource usage."""
    start = time.monotonic()
    argv, rss_file = under_time(argv, count_file)
    with open(os.devnull, "w") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null)
        while child_running(proc.pid):
            try:
                with open(count_file) as f:
                    progress.show(sum(1 for _ in f))
            except OSError:
                pass
            time.sleep(0.3)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    progress.finish()
    return {"cpu": usage.ru_utime + usage.ru_stime, "user": usage.ru_utime,
            "system": usage.ru_stime, "rss_kb": peak_rss_kb(rss_file),
            "wall": time.monotonic() - start, "exit": proc.returncode, "stderr": ""}


def measure_with_lines(argv, progress, stdout_path):
    """Runs one process to the end, counting its output lines as progress;
    its own user + system CPU time and peak resident set come from the
    kernel (wait4), not from sampling."""
    start = time.monotonic()
    argv, rss_file = under_time(argv, stdout_path)
    with open(stdout_path, "w") as out, tempfile.TemporaryFile("w+") as err:
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, text=True)
        n = 0
        for line in proc.stdout:
            out.write(line)
            n += 1
            progress.show(n)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        stderr = err.read()
    progress.finish()
    return {"cpu": usage.ru_utime + usage.ru_stime, "user": usage.ru_utime,
            "system": usage.ru_stime, "rss_kb": peak_rss_kb(rss_file),
            "wall": time.monotonic() - start, "exit": proc.returncode, "stderr": stderr}


# ---------------------------------------------------------------- report

def ratio(a, b):
    return a / b if b else float("nan")


def report(rows, goals, verbose):
    print()
    print("%-9s %-12s %9s %7s %9s %9s %9s" % ("set", "recogniser", "correct", "acc %", "audio s",
                                              "CPU RTF", "peak RSS"))
    for kind in ("commands", "names"):
        for side in ("ours", "pocketsphinx"):
            r = rows.get((kind, side))
            if not r:
                continue
            print("%-9s %-12s %4d/%-4d %7.1f %9.1f %9.4f %6.1f MB" % (
                kind, side, r["right"], r["total"], 100.0 * r["right"] / max(r["total"], 1),
                r["audio"], r["rtf"], r["rss_kb"] / 1024.0))
    print()
    print("ratios (ours / PocketSphinx) against the goals:")
    for kind in ("commands", "names"):
        o, p = rows.get((kind, "ours")), rows.get((kind, "pocketsphinx"))
        if not o or not p:
            continue
        acc_o = o["right"] / max(o["total"], 1)
        acc_p = p["right"] / max(p["total"], 1)
        rtf_goal, rss_goal = goals[kind]
        rtf_r = ratio(o["rtf"], p["rtf"])
        rss_mb = o["rss_kb"] / 1024.0
        print("  %-9s accuracy %.1f %% vs %.1f %% (goal: at least theirs) %s" % (
            kind, 100 * acc_o, 100 * acc_p, "met" if acc_o >= acc_p else "MISSED"))
        print("  %-9s real-time factor ratio %.3f (goal <= %.2f) %s" % (
            kind, rtf_r, rtf_goal, "met" if rtf_r <= rtf_goal else "MISSED"))
        print("  %-9s peak RSS %.1f MB, ratio %.3f (goal <= %d MB) %s" % (
            kind, rss_mb, ratio(o["rss_kb"], p["rss_kb"]), rss_goal,
            "met" if rss_mb <= rss_goal else "MISSED"))
    if verbose:
        print()
        print("raw figures:")
        for (kind, side), r in sorted(rows.items()):
            print("  %s %s: user %.3f s, system %.3f s, wall %.2f s, max RSS %d kB, audio %.2f s, "
                  "exit %d" % (kind, side, r["user"], r["system"], r["wall"], r["rss_kb"],
                               r["audio"], r["exit"]))
            if r.get("decode_ms") is not None:
                print("    per-file decode time summed: %.1f ms (RTF %.4f without start-up)" % (
                    r["decode_ms"], r["decode_ms"] / 1000.0 / max(r["audio"], 1e-9)))
            if r.get("per_voice"):
                print("    correct per voice: " + ", ".join(
                    "%s %d/%d" % (v, ok, n) for v, (ok, n) in r["per_voice"].items()))
            for uid, said, heard in r["wrong"]:
                print("    %s: said \"%s\", heard \"%s\"" % (uid, said, heard or "(none)"))


# ---------------------------------------------------------------- main

def run(args):
    work = os.path.abspath(args.work)
    # The engine's file layer refuses ".." in a path.
    model_set = os.path.realpath(args.set)
    os.makedirs(work, exist_ok=True)
    commands = read_list(os.path.join(HERE, "commands.txt"))
    firsts = read_list(os.path.join(HERE, "first_names.txt"))
    lasts = read_list(os.path.join(HERE, "last_names.txt"))
    voices = read_voices(os.path.join(HERE, "voices.txt"))
    utts, names = make_utterances(commands, firsts, lasts, voices, args.names)
    sets = {k: [u for u in utts if u[0] == k] for k in ("commands", "names")}
    sys.stderr.write("test set: %d commands x %d voices, %d of %d names (\"call FIRST LAST\"), "
                     "voices %s\n" % (len(commands), len(voices), len(sets["names"]), len(names),
                                      " ".join(v[0] for v in voices)))

    with open(os.path.join(PS_MODEL, "cmudict-en-us.dict"), encoding="utf-8") as f:
        cmudict = f.readlines()
    words = phrase_words(commands) | phrase_words(["call " + n for n in names])
    dict_lines, missing = dictionary_subset(cmudict, sorted(words))
    if missing:
        sys.exit("not in PocketSphinx's dictionary: " + " ".join(missing))
    files = {
        "dict": ("ps.dict", "".join(dict_lines)),
        "commands_gram": ("commands.gram", jsgf_phrases("commands", commands)),
        "names_gram": ("names.gram", jsgf_call(names)),
        "commands_phrases": ("commands.phrases", "".join(normalise(c) + "\n" for c in commands)),
        "names_list": ("names.list", "".join(normalise(n) + "\n" for n in names)),
    }
    paths = {}
    for key, (name, text) in files.items():
        paths[key] = os.path.join(work, name)
        with open(paths[key], "w") as f:
            f.write(text)

    synthesise(utts, work, args.jobs)

    rows = {}
    for kind in ("commands", "names"):
        us = sets[kind]
        if not us:
            continue
        audio8, audio16 = audio_seconds(work, us)
        wavlist = os.path.join(work, "ours_%s.list" % kind)
        with open(wavlist, "w") as f:
            for u in us:
                f.write(os.path.join(work, "wav8", u[1] + ".wav") + "\n")
        network = (["--phrases", paths["commands_phrases"]] if kind == "commands"
                   else ["--call-names", paths["names_list"]])
        argv = [args.recognize, "--set", model_set] + network + ["--list", wavlist]
        out_path = os.path.join(work, "ours_%s.out" % kind)
        r = measure_with_lines(argv, Progress("ours, " + kind, len(us)), out_path)
        if r["exit"] != 0:
            sys.stderr.write("brevit_recognize exited %d: %s\n" % (r["exit"], r["stderr"].strip()))
        with open(out_path) as f:
            hyps = parse_ours(f.readlines())
        right, wrong = accuracy(kind, us, hyps)
        ms = [h[1] for h in hyps.values() if h[1] is not None]
        r.update(right=right, wrong=wrong, total=len(us), audio=audio8, rtf=r["cpu"] / audio8,
                 per_voice=per_voice(us, wrong),
                 decode_ms=sum(ms) if ms else None)
        rows[(kind, "ours")] = r

        argv, hyp = pocketsphinx_argv(work, kind, us, paths[kind + "_gram"], paths["dict"])
        r = measure_with_count(argv, Progress("PocketSphinx, " + kind, len(us)), hyp)
        if r["exit"] != 0:
            sys.stderr.write("pocketsphinx_batch exited %d (log %s)\n" % (r["exit"], argv[-1]))
        try:
            with open(hyp) as f:
                hyps = parse_pocketsphinx(f.readlines())
        except OSError:
            hyps = {}
        right, wrong = accuracy(kind, us, hyps)
        r.update(right=right, wrong=wrong, total=len(us), audio=audio16, rtf=r["cpu"] / audio16,
                 per_voice=per_voice(us, wrong),
                 decode_ms=None)
        rows[(kind, "pocketsphinx")] = r

    print("load average %s; CPU RTF = (user + system CPU of the whole process) / seconds of "
          "audio; peak RSS = the process's maximum resident set" %
          " ".join(open("/proc/loadavg").read().split()[:3]))
    report(rows, {"commands": (0.5, 12), "names": (0.25, 20)}, args.verbose)


# ---------------------------------------------------------------- self-test

def self_test():
    """The writers and the scoring on three names, without speech or
    either recogniser."""
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    voices = [("v1", 150, 50), ("v2", 160, 40)]
    utts, names = make_utterances(["Go Home", "dial"], ["ann", "bo"], ["cy", "di", "ed"], voices)
    check("names", names, ["ann cy", "ann di", "ann ed", "bo cy", "bo di", "bo ed"])
    check("commands per voice", [u[1] for u in utts if u[0] == "commands"],
          ["c00_000", "c00_001", "c01_000", "c01_001"])
    check("voices in turn", [u[3][0] for u in utts if u[0] == "names"], ["v1", "v2"] * 3)
    sample, _ = make_utterances([], ["ann", "bo"], ["cy", "di", "ed"], voices, 3)
    check("sample", [u[2] for u in sample], ["call ann cy", "call ann di", "call bo di"])

    gram = jsgf_call(["ann cy", "Bo Di", "ed fox"])
    check("call grammar", gram, "#JSGF V1.0;\ngrammar names;\npublic <call> = call <name>;\n"
          "<name> = ann cy\n    | bo di\n    | ed fox;\n")
    check("phrase grammar", jsgf_phrases("commands", ["Go  Home", "what can I say"]),
          "#JSGF V1.0;\ngrammar commands;\npublic <commands> = go home\n    | what can i say;\n")

    cmu = ["ann AE N\n", "annan AE N AH N\n", "bo B OW\n", "bo(2) B AO\n", "call K AO L\n",
           "cy S AY\n"]
    lines, missing = dictionary_subset(cmu, ["bo", "call", "ann", "zed"])
    check("dictionary lines", lines, ["ann AE N\n", "bo B OW\n", "bo(2) B AO\n", "call K AO L\n"])
    check("dictionary missing", missing, ["zed"])

    ours = parse_ours(["/w/wav8/n0001.wav\tcall ann cy\t-1234\t12.5\n",
                       "/w/wav8/n0002.wav\t(none)\t0\t3\n", "junk\n"])
    check("our lines", ours, {"n0001": ("call ann cy", 12.5), "n0002": ("", 3.0)})
    ps = parse_pocketsphinx(["call ann cy (n0001 -5000)\n", " (n0002 -1)\n", "go home (c00_000)\n"])
    check("hypotheses", ps, {"n0001": "call ann cy", "n0002": "", "c00_000": "go home"})

    us = [("names", "n0001", "call ann cy", None), ("names", "n0002", "call bo di", None),
          ("names", "n0003", "call ed fox", None)]
    check("names scored", accuracy("names", us, {"n0001": "ann cy", "n0002": "call bo cy"})[0], 1)
    check("command needs the whole phrase",
          same_text("commands", "call back", "back"), False)
    check("per voice", per_voice([("names", "a", "x", ("v1",)), ("names", "b", "y", ("v2",)),
                                  ("names", "c", "z", ("v1",))], [("c", "z", "")]),
          {"v1": (1, 2), "v2": (1, 1)})
    check("wrong list", accuracy("names", us, {"n0001": ("call ann cy", 1.0)})[1],
          [("n0002", "call bo di", "(no result)"), ("n0003", "call ed fox", "(no result)")])

    # The committed lists: every word in PocketSphinx's dictionary needs no
    # check here (the package may be absent), but the sizes and the
    # held-out voices are the bench's promise.
    firsts = read_list(os.path.join(HERE, "first_names.txt"))
    lasts = read_list(os.path.join(HERE, "last_names.txt"))
    commands = read_list(os.path.join(HERE, "commands.txt"))
    check("list sizes", (len(firsts), len(lasts), len(commands)), (30, 40, 20))
    check("distinct names", (len(set(firsts)), len(set(lasts)), len(set(commands))), (30, 40, 20))
    train = os.path.join(HERE, "..", "..", "tools", "brevit_train", "data", "voices.txt")
    if os.path.exists(train):
        trained = {line.split()[0] for line in read_list(train)}
        check("test voices held out",
              [v[0] for v in read_voices(os.path.join(HERE, "voices.txt")) if v[0] in trained], [])

    for f in failures:
        print("FAIL " + f)
    print("self-test: %s" % ("ok" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--work", required=True)
    r.add_argument("--recognize", required=True)
    r.add_argument("--set", required=True)
    r.add_argument("--names", type=int, default=None, help="a fixed random sample of this many names")
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("--verbose", action="store_true")
    sub.add_parser("self-test")
    args = parser.parse_args()
    if args.command == "self-test":
        return self_test()
    run(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
