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
sys.path.insert(0, os.path.join(HERE, "..", "rejection"))
import root_menu  # noqa: E402

# With --root-menu the commands are the root menu's own phrases heard over
# its network (bench/rejection/root_menu.py), by this tool.
GRAMMAR_TOOL = os.environ.get("MERROWIND_RECOGNIZE_GRAMMAR", "")
ROOT_MENU_COMMANDS = os.path.join(HERE, "..", "rejection", "root_menu.txt")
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
    """name speed pitch lines; flite's voices are "flite:VOICE" (speed and
    pitch unused)."""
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
        text = "" if fields[1].strip() == "(none)" else normalise(root_menu.result_words(fields[1]))
        ms = None
        if len(fields) >= 4:
            try:
                ms = float(fields[3])
            except ValueError:
                pass
        out[uid] = (text, ms)
    return out


def text_scores(lines):
    """Our output lines -> {utterance id: (text, score)}."""
    out = {}
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 3:
            out[os.path.splitext(os.path.basename(fields[0]))[0]] = (fields[1], fields[2])
    return out


def same_results(a, b):
    """(utterances with the same text and score in both, utterances in a)."""
    return sum(1 for uid, v in a.items() if b.get(uid) == v), len(a)


def sides_of(rows):
    """Our configurations in the order they ran, then PocketSphinx."""
    sides = list(dict.fromkeys(side for _, side in rows if side != "pocketsphinx"))
    return sides + ["pocketsphinx"]


def ours_side(label):
    return "ours" if not label else "ours " + label


def parse_variant(text):
    """"LABEL=ARGS" -> (label, brevit_recognize arguments)."""
    label, _, rest = text.partition("=")
    if not re.match(r"^[A-Za-z0-9_-]+$", label):
        raise argparse.ArgumentTypeError("a configuration is LABEL=ARGUMENTS, the label a plain word")
    return label, rest.split()


def variant_tool(recognize, extra):
    """A configuration's tool and arguments: "--recognize PATH" first names
    another build of brevit_recognize."""
    if extra[:1] == ["--recognize"] and len(extra) > 1:
        return extra[1], extra[2:]
    return recognize, extra


def parse_pocketsphinx(lines):
    """"text (id score)" lines of a hypothesis file -> {id: text}"""
    out = {}
    for line in lines:
        m = re.match(r"^(.*?)\s*\((\S+?)(?:\s+-?\d+)?\)\s*$", line.rstrip("\n"))
        if m:
            out[os.path.basename(m.group(2))] = normalise(m.group(1))
    return out


def same_text(kind, said, heard, menu=False):
    """Names: a recogniser that gives back only the class member (no
    "call") still counts, on both sides alike. The root menu's commands:
    what the dialog acts on."""
    said, heard = normalise(said), normalise(heard)
    if menu and kind == "commands":
        return root_menu.meaning(said) == root_menu.meaning(heard)
    if kind == "names":
        said = re.sub(r"^call ", "", said)
        heard = re.sub(r"^call ", "", heard)
    return said == heard


def accuracy(kind, utts, hyps, menu=False):
    right, wrong = 0, []
    for u in utts:
        h = hyps.get(u[1])
        text = h[0] if isinstance(h, tuple) else (h or "")
        if h is not None and same_text(kind, u[2], text, menu):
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


def festival_say(voice, duration, lines):
    """Utterances by festival's VOICE at DURATION per cent of its own, one
    process for all (loading a voice takes longer than an utterance):
    lines are (text, output WAV)."""
    script = lines[0][1] + ".scm"
    with open(script, "w") as f:
        f.write("(voice_%s)\n(Parameter.set 'Duration_Stretch %.2f)\n" % (voice, duration / 100.0))
        for text, out in lines:
            quoted = text.replace("\\", "\\\\").replace('"', '\\"')
            f.write('(utt.save.wave (utt.synth (Utterance Text "%s.")) "%s" \'riff)\n' % (quoted, out))
    subprocess.run(["festival", "-b", script], check=True, stderr=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    os.remove(script)


def synthesise(utts, work, jobs):
    """Each utterance once, by espeak-ng, flite ("flite:VOICE") or festival
    ("festival:VOICE", speed a duration in per cent, pitch a shift in cents), kept as
    16 kHz 16-bit WAV (clean16/) without dither (-D): every condition's
    audio for both sides is made from it (conditions())."""
    os.makedirs(os.path.join(work, "clean16"), exist_ok=True)
    progress = Progress("speech (espeak-ng, flite, sox)", len(utts))
    lock = threading.Lock()
    count = [0]

    def one(u):
        _, uid, text, (voice, speed, pitch) = u
        w16 = os.path.join(work, "clean16", uid + ".wav")
        if not os.path.exists(w16):
            src = os.path.join(work, "synth_%s.wav" % uid)
            effects = []
            if voice.startswith("flite:"):
                subprocess.run(["flite", "-voice", voice[6:], "-t", text, "-o", src], check=True,
                               stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            elif voice.startswith("festival:"):
                if not os.path.exists(src):
                    festival_say(voice[9:], speed, [(text, src)])
                if pitch:
                    effects = ["pitch", str(pitch)]
            else:
                subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
                                "-w", src, text], check=True, stderr=subprocess.DEVNULL)
            subprocess.run(["sox", src, "-D", "-r", "16000", "-b", "16", "-e", "signed-integer",
                            "-c", "1", w16 + ".part.wav"] + effects, check=True, stderr=subprocess.DEVNULL)
            os.rename(w16 + ".part.wav", w16)
            os.remove(src)
        with lock:
            count[0] += 1
            progress.show(count[0])

    # festival's utterances first, in batches of one voice and duration.
    batches = {}
    for _, uid, text, (voice, speed, _) in utts:
        if voice.startswith("festival:") and not os.path.exists(os.path.join(work, "clean16", uid + ".wav")):
            batches.setdefault((voice[9:], speed), []).append((text, os.path.join(work, "synth_%s.wav" % uid)))
    chunks = [(key, lines[i:i + 20]) for key, lines in sorted(batches.items()) for i in range(0, len(lines), 20)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(festival_say, key[0], key[1], lines) for key, lines in chunks]:
            f.result()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(one, u) for u in utts]:
            f.result()
    progress.finish()


# ---------------------------------------------------------------- conditions

def parse_condition(name):
    """"clean", "pink20" / "babble5" (noise at that SNR in dB), "gain-20"
    (the level lowered by 20 dB) -> (kind, dB)."""
    m = re.match(r"^(clean|pink|babble|gain)(-?\d+)?$", name)
    if not m or (m.group(1) != "clean") != (m.group(2) is not None):
        raise ValueError("unknown condition %r" % name)
    return m.group(1), int(m.group(2) or 0)


def active_power(x):
    """The mean power of the 20 ms frames within 30 dB of the loudest: the
    speech power an SNR is measured against (the trainer's definition)."""
    import numpy as np
    frame = 320
    n = len(x) // frame
    if n == 0:
        return float(np.mean(x.astype(np.float64) ** 2)) if len(x) else 0.0
    p = np.mean(x[:n * frame].astype(np.float64).reshape(n, frame) ** 2, axis=1)
    return float(np.mean(p[p >= p.max() * 1e-3]))


def pink_noise(n, rng):
    """White noise shaped 1/f in power (1/sqrt(f) in amplitude) by FFT."""
    import numpy as np
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=np.float64)
    f[0] = 1.0
    return np.fft.irfft(spectrum / np.sqrt(f), n)


def degrade(clean, kind, db, rng, babble_sources):
    """The clean samples (int16) in the condition, as int16."""
    import numpy as np
    x = clean.astype(np.float64)
    if kind == "gain":
        y = x * 10 ** (db / 20.0)
    elif kind == "clean":
        y = x
    else:
        if kind == "pink":
            noise = pink_noise(len(x), rng)
        else:
            noise = np.zeros(len(x))
            for _ in range(4):  # four other talkers, equal level, looped
                src = babble_sources[rng.integers(len(babble_sources))].astype(np.float64)
                p = active_power(src)
                if p <= 0:
                    continue
                start = int(rng.integers(len(src)))
                noise += np.resize(np.roll(src, -start), len(x)) / np.sqrt(p)
        pn = float(np.mean(noise ** 2))
        y = x + noise * np.sqrt(active_power(clean) / pn * 10 ** (-db / 10.0)) if pn > 0 else x
    return np.clip(np.round(y), -32768, 32767).astype(np.int16)


def read_wav16(path):
    import numpy as np
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def make_condition(utts, work, cond, jobs):
    """cond/<cond>/wav8/ (ours, 8 kHz WAV) and raw16/ (PocketSphinx, 16 kHz
    raw) from the clean 16 kHz speech in the condition: the same audio to
    both sides, ours only resampled by sox (-D) to its rate. Noise is
    seeded by the utterance and the condition; babble is made of four other
    utterances of the same family."""
    import numpy as np
    import zlib
    kind, db = parse_condition(cond)
    base = os.path.join(work, "cond", cond)
    os.makedirs(os.path.join(base, "wav8"), exist_ok=True)
    os.makedirs(os.path.join(base, "raw16"), exist_ok=True)
    sources = []
    if kind == "babble":
        for u in utts[:: max(1, len(utts) // 40)][:40]:
            sources.append(read_wav16(os.path.join(work, "clean16", u[1] + ".wav")))
    progress = Progress("audio, " + cond, len(utts))
    lock = threading.Lock()
    count = [0]

    def one(u):
        w8 = os.path.join(base, "wav8", u[1] + ".wav")
        r16 = os.path.join(base, "raw16", u[1] + ".raw")
        if not (os.path.exists(w8) and os.path.exists(r16)):
            clean = read_wav16(os.path.join(work, "clean16", u[1] + ".wav"))
            rng = np.random.default_rng(zlib.crc32((u[1] + "/" + cond).encode()))
            y = degrade(clean, kind, db, rng, [s for s in sources if len(s)] or [clean])
            with open(r16, "wb") as f:
                f.write(y.astype("<i2").tobytes())
            subprocess.run(["sox", "-t", "raw", "-r", "16000", "-b", "16", "-e", "signed-integer", "-c", "1",
                            r16, "-D", "-r", "8000", w8], check=True, stderr=subprocess.DEVNULL)
        with lock:
            count[0] += 1
            progress.show(count[0])

    # festival's utterances first, in batches of one voice and duration.
    batches = {}
    for _, uid, text, (voice, speed, _) in utts:
        if voice.startswith("festival:") and not os.path.exists(os.path.join(work, "clean16", uid + ".wav")):
            batches.setdefault((voice[9:], speed), []).append((text, os.path.join(work, "synth_%s.wav" % uid)))
    chunks = [(key, lines[i:i + 20]) for key, lines in sorted(batches.items()) for i in range(0, len(lines), 20)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(festival_say, key[0], key[1], lines) for key, lines in chunks]:
            f.result()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(one, u) for u in utts]:
            f.result()
    progress.finish()
    return base


def audio_seconds(base, utts):
    total8 = total16 = 0.0
    for u in utts:
        with wave.open(os.path.join(base, "wav8", u[1] + ".wav")) as w:
            total8 += w.getnframes() / w.getframerate()
        total16 += os.path.getsize(os.path.join(base, "raw16", u[1] + ".raw")) / 2 / 16000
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
    """work: the condition's directory (its raw16/ is read)."""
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
    sides = sides_of(rows)
    ours_sides = [s for s in sides if s != "pocketsphinx"]
    for kind in ("commands", "names"):
        for side in sides:
            r = rows.get((kind, side))
            if not r:
                continue
            same = ""
            if r.get("same"):
                same = "  same text and score as %s: %d/%d" % (ours_sides[0], *r["same"])
            print("%-9s %-12s %4d/%-4d %7.1f %9.1f %9.4f %6.1f MB%s" % (
                kind, side, r["right"], r["total"], 100.0 * r["right"] / max(r["total"], 1),
                r["audio"], r["rtf"], r["rss_kb"] / 1024.0, same))
    print()
    print("ratios (ours / PocketSphinx) against the goals:")
    for kind, side in ((k, s) for k in ("commands", "names") for s in ours_sides):
        o, p = rows.get((kind, side)), rows.get((kind, "pocketsphinx"))
        if not o or not p:
            continue
        if side != "ours":
            kind_label = "%s, %s" % (kind, side)
        else:
            kind_label = kind
        acc_o = o["right"] / max(o["total"], 1)
        acc_p = p["right"] / max(p["total"], 1)
        rtf_goal, rss_goal = goals[kind]
        rtf_r = ratio(o["rtf"], p["rtf"])
        rss_mb = o["rss_kb"] / 1024.0
        print("  %-9s accuracy %.1f %% vs %.1f %% (goal: at least theirs) %s" % (
            kind_label, 100 * acc_o, 100 * acc_p, "met" if acc_o >= acc_p else "MISSED"))
        print("  %-9s real-time factor ratio %.3f (goal <= %.2f) %s" % (
            kind_label, rtf_r, rtf_goal, "met" if rtf_r <= rtf_goal else "MISSED"))
        print("  %-9s peak RSS %.1f MB, ratio %.3f (goal <= %d MB) %s" % (
            kind_label, rss_mb, ratio(o["rss_kb"], p["rss_kb"]), rss_goal,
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

FAMILIES = {
    # (voices file, what it is)
    "espeak": ("voices.txt", "espeak-ng variants held out of training"),
    "flite": ("flite_voices.txt", "flite, never trained on"),
    # Tuning only: neither trained on nor a test family.
    "dev": ("dev_voices.txt", "development voices: espeak-ng variants and festival renditions "
                              "outside training and test"),
}
# Voices reported apart within a family: speakers no training voice shares.
APART = {"flite": (("kal, kal16, slt", ("flite:kal", "flite:kal16", "flite:slt")),
                   ("awb, rms", ("flite:awb", "flite:rms")))}
CONDITIONS = "clean,pink20,pink10,pink5,pink0,babble20,babble10,babble5,babble0,gain-20,gain-30"


def measure_condition(base, sets, paths, args, model_set):
    rows = {}
    for kind in ("commands", "names"):
        us = sets[kind]
        if not us:
            continue
        audio8, audio16 = audio_seconds(base, us)
        wavlist = os.path.join(base, "ours_%s.list" % kind)
        with open(wavlist, "w") as f:
            for u in us:
                f.write(os.path.join(base, "wav8", u[1] + ".wav") + "\n")
        menu = kind == "commands" and args.root_menu
        network = (["--grammar", paths["commands_grammar"]] if menu else
                   ["--phrases", paths["commands_phrases"]] if kind == "commands"
                   else ["--call-names", paths["names_list"]])
        first_lines = None
        for label, extra in args.variants:
            side = ours_side(label)
            recognize, extra = variant_tool(GRAMMAR_TOOL if menu else args.recognize, extra)
            argv = [recognize, "--set", model_set] + extra + network + ["--list", wavlist]
            out_path = os.path.join(base, "ours%s_%s.out" % ("_" + label if label else "", kind))
            r = measure_with_lines(argv, Progress(side + ", " + kind, len(us)), out_path)
            if r["exit"] != 0:
                sys.stderr.write("brevit_recognize exited %d: %s\n" % (r["exit"], r["stderr"].strip()))
            with open(out_path) as f:
                lines = f.readlines()
            hyps = parse_ours(lines)
            right, wrong = accuracy(kind, us, hyps, menu)
            ms = [h[1] for h in hyps.values() if h[1] is not None]
            r.update(right=right, wrong=wrong, total=len(us), audio=audio8, rtf=r["cpu"] / audio8,
                     per_voice=per_voice(us, wrong),
                     decode_ms=sum(ms) if ms else None)
            # Texts and scores against the first configuration's, utterance
            # by utterance: a faster search must find what the slower found.
            if first_lines is None:
                first_lines = text_scores(lines)
            else:
                r["same"] = same_results(first_lines, text_scores(lines))
            rows[(kind, side)] = r

        argv, hyp = pocketsphinx_argv(base, kind, us, paths[kind + "_gram"], paths["dict"])
        r = measure_with_count(argv, Progress("PocketSphinx, " + kind, len(us)), hyp)
        if r["exit"] != 0:
            sys.stderr.write("pocketsphinx_batch exited %d (log %s)\n" % (r["exit"], argv[-1]))
        try:
            with open(hyp) as f:
                hyps = parse_pocketsphinx(f.readlines())
        except OSError:
            hyps = {}
        right, wrong = accuracy(kind, us, hyps, menu)
        r.update(right=right, wrong=wrong, total=len(us), audio=audio16, rtf=r["cpu"] / audio16,
                 per_voice=per_voice(us, wrong),
                 decode_ms=None)
        rows[(kind, "pocketsphinx")] = r
    return rows


def apart_lines(family, rows):
    """Accuracy of each group of voices reported apart, both sides."""
    out = []
    for label, voices in APART.get(family, ()):
        for kind in ("commands", "names"):
            cells = []
            for side in sides_of(rows):
                r = rows.get((kind, side))
                if not r:
                    continue
                ok = sum(r["per_voice"].get(v, (0, 0))[0] for v in voices)
                n = sum(r["per_voice"].get(v, (0, 0))[1] for v in voices)
                cells.append("%s %d/%d (%.1f %%)" % (side, ok, n, 100.0 * ok / max(n, 1)))
            if cells:
                out.append("  %s, %s: %s" % (label, kind, ", ".join(cells)))
    return out


def run(args):
    work = os.path.abspath(args.work)
    # The engine's file layer refuses ".." in a path.
    model_set = os.path.realpath(args.set)
    os.makedirs(work, exist_ok=True)
    commands = read_list(ROOT_MENU_COMMANDS if args.root_menu else os.path.join(HERE, "commands.txt"))
    firsts = read_list(os.path.join(HERE, "first_names.txt"))
    lasts = read_list(os.path.join(HERE, "last_names.txt"))
    names = [f + " " + l for f in firsts for l in lasts]

    with open(os.path.join(PS_MODEL, "cmudict-en-us.dict"), encoding="utf-8") as f:
        cmudict = f.readlines()
    words = phrase_words(commands) | phrase_words(["call " + n for n in names])
    menu_words = root_menu.words() if args.root_menu else set()
    dict_lines, missing = dictionary_subset(cmudict, sorted(words | menu_words))
    if set(missing) & words:
        sys.exit("not in PocketSphinx's dictionary: " + " ".join(sorted(set(missing) & words)))
    files = {
        "dict": ("ps.dict", "".join(dict_lines)),
        # The menu's network leaves out members PocketSphinx cannot say.
        "commands_gram": ("commands.gram", root_menu.jsgf("commands", missing=missing) if args.root_menu
                          else jsgf_phrases("commands", commands)),
        "names_gram": ("names.gram", jsgf_call(names)),
        "commands_phrases": ("commands.phrases", "".join(normalise(c) + "\n" for c in commands)),
        "names_list": ("names.list", "".join(normalise(n) + "\n" for n in names)),
    }
    paths = {}
    for key, (name, text) in files.items():
        paths[key] = os.path.join(work, name)
        with open(paths[key], "w") as f:
            f.write(text)
    paths["commands_grammar"] = os.path.join(work, "commands.grammar")
    root_menu.write_grammar(paths["commands_grammar"])

    print("load average %s; CPU RTF = (user + system CPU of the whole process) / seconds of "
          "audio; peak RSS = the process's maximum resident set" %
          " ".join(open("/proc/loadavg").read().split()[:3]))
    print("SNR = the mean power of the clean speech's active 20 ms frames (within 30 dB of its "
          "loudest) over the mean power of the noise across the whole utterance; gain scales "
          "the samples (rounded, clipped)")
    summary = []
    for family in args.families.split(","):
        voices_file, what = FAMILIES[family]
        voices = read_voices(os.path.join(HERE, voices_file))
        utts, _ = make_utterances(commands, firsts, lasts, voices, args.names)
        # The menu's phrases are other audio than the 20 commands under the
        # same places in the list: other names keep a kept directory right.
        utts = [(k, family[0] + ("m" + uid[1:] if args.root_menu and k == "commands" else uid), text, voice)
                for k, uid, text, voice in utts]
        sys.stderr.write("family %s: %d commands x %d voices, %d of %d names, voices %s\n" % (
            family, len(commands), len(voices), sum(u[0] == "names" for u in utts), len(names),
            " ".join(v[0] for v in voices)))
        synthesise(utts, work, args.jobs)
        for cond in args.conditions.split(","):
            us = utts
            if cond != "clean" and args.noisy_names is not None:
                # Every command, and a fixed sample of the names.
                named = [u for u in utts if u[0] == "names"]
                keep = set(u[1] for u in random.Random(100).sample(named, min(args.noisy_names, len(named))))
                us = [u for u in utts if u[0] == "commands" or u[1] in keep]
            base = make_condition(us, work, cond, args.jobs)
            sets = {k: [u for u in us if u[0] == k] for k in ("commands", "names")}
            rows = measure_condition(base, sets, paths, args, model_set)
            print()
            print("== %s (%s), %s ==" % (family, what, cond))
            report(rows, {"commands": (0.1, 12), "names": (0.25, 20)}, args.verbose)
            for line in apart_lines(family, rows):
                print(line)
            for kind in ("commands", "names"):
                for side in sides_of(rows)[:-1]:
                    o, p = rows.get((kind, side)), rows.get((kind, "pocketsphinx"))
                    if o and p:
                        summary.append((family, cond, kind if side == "ours" else kind + " " + side[5:], o, p))
    print()
    print("summary: sentence accuracy, ours / PocketSphinx (CPU RTF, peak RSS ours / theirs)")
    print("%-7s %-9s %-16s %15s %15s %17s %15s" % ("family", "speech", "set", "ours", "PocketSphinx",
                                                  "RTF", "RSS MB"))
    for family, cond, kind, o, p in summary:
        print("%-7s %-9s %-16s %6d/%-4d%4.1f%% %6d/%-4d%4.1f%% %8.4f/%-8.4f %6.1f/%-6.1f" % (
            family, cond, kind, o["right"], o["total"], 100.0 * o["right"] / max(o["total"], 1),
            p["right"], p["total"], 100.0 * p["right"] / max(p["total"], 1), o["rtf"], p["rtf"],
            o["rss_kb"] / 1024.0, p["rss_kb"] / 1024.0))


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

    check("another build", variant_tool("new", ["--recognize", "old", "--param", "957=1"]),
          ("old", ["--param", "957=1"]))
    check("this build", variant_tool("new", ["--param", "957=1"]), ("new", ["--param", "957=1"]))
    check("configuration", parse_variant("shared=--param 957=1 --param-text 755=names"),
          ("shared", ["--param", "957=1", "--param-text", "755=names"]))
    check("same texts and scores",
          same_results(text_scores(["/w/a.wav\tcall ann cy\t-12\t3\n", "/w/b.wav\tgo\t-5\t1\n"]),
                       text_scores(["/w/a.wav\tcall ann cy\t-12\t2\n", "/w/b.wav\tgo\t-6\t1\n"])),
          (1, 2))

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
        # Development voices: espeak-ng variants neither trained on nor
        # tested; festival voices only at a duration training never uses.
        trained_lines = {tuple(line.split()[:2]) for line in read_list(train)}
        tested = {v[0] for f in ("voices.txt", "flite_voices.txt") for v in read_voices(os.path.join(HERE, f))}
        dev = read_voices(os.path.join(HERE, "dev_voices.txt"))
        check("development voices apart", [v[0] for v in dev if v[0] in tested or (
            v[0] in trained if not v[0].startswith("festival:") else (v[0], str(v[1])) in trained_lines)], [])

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
    r.add_argument("--families", default="espeak,flite")
    r.add_argument("--root-menu", action="store_true")
    r.add_argument("--conditions", default=CONDITIONS)
    r.add_argument("--variant", dest="variants", action="append", type=parse_variant, default=None,
                   help="LABEL=ARGUMENTS: a configuration of ours (brevit_recognize arguments, e.g. "
                        "--param WORD=VALUE; first \"--recognize PATH\" for another build of the tool), "
                        "each run in turn with PocketSphinx on the same audio")
    r.add_argument("--noisy-names", type=int, default=200,
                   help="names in each condition other than clean (a fixed sample)")
    sub.add_parser("self-test")
    args = parser.parse_args()
    if args.command == "run" and not args.variants:
        args.variants = [("", [])]
    if args.command == "self-test":
        return self_test()
    run(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
