#!/usr/bin/env python3
"""Rejection: what the recogniser does with speech a grammar does not hold
and with sounds that are not speech, beside what it rejects of the speech
it should take. scripts/bench-rejection drives it.

For three grammars a user meets most (the root command menu as the suite
builds it, root_menu.py; the which-number question's locations, a yes/no
confirmation), three sets of audio:
  in-grammar     the grammar's phrases by the held-out espeak-ng variants
                 and every flite voice (never trained on); at the menu,
                 every phrase of the pool its network accepts and does
                 not decline (root_menu.txt, and dev_root_menu.txt with
                 --dev, hold the menu's own);
  out-of-grammar other names and commands, sentences of general words,
                 digits, and the other grammars' phrases, same voices;
  non-speech     2-5 s of silence, a noise floor, mains hum, pink, brown and
                 white noise, babble, clicks, breath and cough-like bursts.
At the menu the results are the ones the service acts on: the phone's
dialling rules (the suite's own, through the engine's parser: the grammar
tool's --dialling-rules) run over the choices, so digits they refuse
("eight one three") give no result or the runner-up the rules take, and a
phrase whose digits they refuse (--check-numbers) is out-of-grammar.
Before they did (same set and audio, test voices, sensitivity 0), the menu
read FR 5.3 %, FA out-of-grammar 36.0 %, FA non-speech 0.0 %, right 95.8 %
(in-grammar 264, out-of-grammar 242); with them 2.8, 28.5, 0.0 and 98.8
(253 and 253); at sensitivity -10 FA non-speech 15.5 -> 4.8 %.
False acceptance: a result on out-of-grammar speech or non-speech that the
dialog acts on ("no" heard at the which-number question declines it and
accepts nothing). A menu result the dialog confirms before acting on it (a
name or number its command module asks about below the confidence of the
suite's default settings, root_menu.dialog_asks, with the confidence the
grammar tool reports as the service rates the list) is counted apart, in
the "ask" columns. False
rejection: no result, or a wrong one, on in-grammar speech. Ours at each
rejection sensitivity (-10 .. 10: the curve), PocketSphinx (its JSGF
grammar of the same phrases, on the same 16 kHz samples) beside it.

  bench_rejection.py run --work DIR --recognize BIN --set FILE [--jobs J]
                         [--sensitivities -10,-5,0,5,10] [--param W=V]...
                         [--margins] [--why] [--verbose] [--dev] [--fillers uh,um,...]
                         [--no-product-fillers] [--old-menu]
--margins  also one pass with the thresholds out of reach: the spread of the
           best choice's margin over the garbage path and over the
           phone-loop path per set of audio, and of its worst word's over
           the phone loop on that word's frames, and both whole-pass
           margins a frame (in hundredths), the most speech frames a
           phone of a word holds (in hundredths), and the worst word's
           margin over the loop a frame of its own (in hundredths), and
           its margin over the loop of phones in order ("ordrd"), which
           is what the thresholds are chosen from, and the runner-up's
           score less the best's, negated ("-gap": what the choice list's
           confidence reads). With sensitivity 0 among the sensitivities,
           also per measure how many of the out-of-grammar and non-speech
           passes that stand lie beyond every right in-grammar pass that
           stands (what that measure alone could still reject).
--why      also, per grammar, each in-grammar pass that does not give its
           phrase at sensitivity 0: the voice, the phrase, the result, and
           either the best path once every threshold is out of reach (a
           wrong one) or the tests that reject the right one, with their
           margins against the set's thresholds (read from the trainer's
           settings, as --choose reads them).
--dev      the development voices and sentences in place of the test ones
           (thresholds are chosen on these).
--old-menu the menu as one member of each of the set's 20 command classes
           (bench/recognition/commands.txt), a phrase list, as measured
           before.
--fillers  words heard beside each grammar's phrases that accept nothing
           (hesitations as word-level competitors: a short word outside the
           grammar may be nearer to one of them than to a short command).
           With --old-menu the menu also hears the product's own
           never-acted-on words as the root menu does, unless
           --no-product-fillers: its hesitations (the suite's string 351)
           one or two in a row (the product's loop of them) and the other
           questions' one-word answers (string 566) one alone; a result of
           them counts as no result. The root menu's network holds them
           itself (neither option changes it).
"""
import argparse
import os
import subprocess
import sys
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "recognition"))
import bench_recognition as rec  # noqa: E402
import root_menu  # noqa: E402

GRAMMARS = (("menu", os.path.join(HERE, "..", "recognition", "commands.txt")),
            ("number", os.path.join(HERE, "number.txt")),
            ("yesno", os.path.join(HERE, "yesno.txt")))
# The root menu's own phrases, what its network accepts (root_menu.py):
# test and development lists apart, like the sentences outside it.
ROOT_MENU = {False: os.path.join(HERE, "root_menu.txt"), True: os.path.join(HERE, "dev_root_menu.txt")}
GRAMMAR_TOOL = os.environ.get("MERROWIND_RECOGNIZE_GRAMMAR", "")
# Answers a question listens for beside its own that accept nothing: the
# which-number question hears yes and no, so that "no" is not taken for a
# label that sounds like it; a result among them dials nothing.
DECLINES = {"number": ("yes", "no")}
STRINGS = os.path.join(HERE, "..", "..", "tools", "voice_data", "data", "strings.txt")
HESITATIONS_ID = 351
ANSWERS_ID = 566


def product_words(string_id):
    """The "|"-separated words of one of the suite's strings."""
    with open(STRINGS, encoding="utf-8") as f:
        for line in f:
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) == 3 and fields[0] == str(string_id):
                return tuple(w for w in fields[2].split("|") if w)
    return ()


# Words the root menu hears beside its commands and never acts on: its
# hesitations (the suite's string 351), one or more in a row, and the other
# questions' one-word answers (string 566), one alone.
PRODUCT_FILLERS = {"menu": (product_words(HESITATIONS_ID), product_words(ANSWERS_ID))}
RATE = 16000


# ---------------------------------------------------------------- non-speech

def non_speech_kinds():
    """(name, generator(rng, seconds) -> float samples at full scale 1.0)."""
    import numpy as np

    def level(x, dbfs):
        rms = float(np.sqrt(np.mean(x ** 2))) or 1.0
        return x / rms * 10 ** (dbfs / 20.0)

    def white(rng, n):
        return rng.standard_normal(n)

    def brown(rng, n):
        x = np.cumsum(rng.standard_normal(n))
        return x - np.convolve(x, np.ones(801) / 801, mode="same")  # no drift

    def hum(rng, n, base):
        t = np.arange(n) / RATE
        phase = rng.uniform(0, 2 * np.pi, 5)
        return sum(np.sin(2 * np.pi * base * (k + 1) * t + phase[k]) / (k + 1) for k in range(5))

    def bursts(rng, n, count, decay, low, high):
        """Noise bursts with a sharp onset and an exponential tail,
        band-limited by FFT: coughs (decay ~0.2 s), clicks (~2 ms)."""
        x = np.zeros(n)
        for _ in range(count):
            start = int(rng.integers(int(0.2 * RATE), max(int(0.2 * RATE) + 1, n - int(0.6 * RATE))))
            m = min(n - start, int(decay * 6 * RATE) + 1)
            env = np.exp(-np.arange(m) / (decay * RATE)) * np.minimum(1.0, np.arange(m) / (0.01 * decay * RATE + 1))
            x[start:start + m] += rng.standard_normal(m) * env * rng.uniform(0.5, 1.0)
        spectrum = np.fft.rfft(x)
        f = np.fft.rfftfreq(n, 1.0 / RATE)
        spectrum[(f < low) | (f > high)] = 0
        return np.fft.irfft(spectrum, n)

    def breath(rng, n):
        x = bursts(rng, n, 2, 0.35, 300, 2500)
        return x

    kinds = [
        ("silence", lambda rng, n: np.zeros(n)),
        ("floor", lambda rng, n: level(white(rng, n), -72)),
        ("hum50", lambda rng, n: level(hum(rng, n, 50), -40) + level(white(rng, n), -70)),
        ("hum60", lambda rng, n: level(hum(rng, n, 60), -30) + level(white(rng, n), -70)),
    ]
    for db in (-50, -40, -30, -20):
        kinds.append(("pink%d" % -db, lambda rng, n, db=db: level(rec.pink_noise(n, rng), db)))
        kinds.append(("brown%d" % -db, lambda rng, n, db=db: level(brown(rng, n), db)))
        kinds.append(("white%d" % -db, lambda rng, n, db=db: level(white(rng, n), db)))
    kinds += [
        ("clicks", lambda rng, n: level(bursts(rng, n, 6, 0.002, 500, 7000), -35) + level(white(rng, n), -70)),
        ("breath", lambda rng, n: level(breath(rng, n), -35) + level(white(rng, n), -70)),
        ("cough", lambda rng, n: level(bursts(rng, n, 1, 0.12, 200, 4000), -25) + level(white(rng, n), -70)),
        ("coughs", lambda rng, n: level(bursts(rng, n, 3, 0.1, 150, 3500), -22) + level(white(rng, n), -70)),
    ]
    return kinds


def make_non_speech(work, babble_sources, variants):
    """nonspeech16/<id>.wav: each kind `variants` times, 2-5 s, seeded by its
    id; babble is six of the in-grammar utterances at once, at -30 dBFS."""
    import numpy as np
    out = []
    os.makedirs(os.path.join(work, "clean16"), exist_ok=True)
    kinds = non_speech_kinds()
    for v in range(variants):
        for name, make in kinds + [("babble", None)]:
            uid = "x_%s_%d" % (name, v)
            rng = np.random.default_rng(zlib.crc32(uid.encode()))
            n = int(rng.uniform(2.0, 5.0) * RATE)
            path = os.path.join(work, "clean16", uid + ".wav")
            if not os.path.exists(path):
                if make is None:
                    y = np.zeros(n)
                    for k in range(6):
                        s = babble_sources[int(rng.integers(len(babble_sources)))].astype(np.float64)
                        y += np.resize(np.roll(s, -int(rng.integers(len(s)))), n) / (np.std(s) or 1.0)
                    y = y / (np.sqrt(np.mean(y ** 2)) or 1.0) * 10 ** (-30 / 20.0)
                else:
                    y = make(rng, n)
                samples = np.clip(np.round(y * 32767), -32768, 32767).astype("<i2")
                with wave.open(path + ".part", "wb") as w:
                    w.setnchannels(1)
                    w.setsampwidth(2)
                    w.setframerate(RATE)
                    w.writeframes(samples.tobytes())
                os.rename(path + ".part", path)
            out.append(("nonspeech", uid, "", ("sox", 0, 0)))
    return out


# ---------------------------------------------------------------- running

# Rejection on with every threshold out of reach: each pass's margins are
# traced and nothing is rejected.
# The loop of phones in order runs with its test out of reach.
MARGIN_PARAMS = ["962=1", "811=0", "812=2000000000", "1001=2000000000", "995=0", "996=0", "993=0", "984=0",
                 "983=2000000000"]

class Declines:
    """Results that accept nothing: the listed texts, and those a rule
    declines (the root menu's fillers)."""

    def __init__(self, texts, rule=None):
        self.texts = tuple(texts)
        self.rule = rule

    def __contains__(self, text):
        return text in self.texts or (self.rule is not None and self.rule(text))


def trace_fields(fields):
    """The rejection measures of a traced line ("<wav or rank>\t<text>\t<score>\t<ms or non-acoustic>"
    then the trace): margin over the garbage path, over the loop, the
    worst word's over the loop, both whole-pass ones a frame, the most
    stretched word, the worst word's a frame of its own and over the loop
    of phones in order; None where not weighed."""
    margin = None if len(fields) < 6 or fields[4] == "-" else int(fields[4])
    loop = None if len(fields) < 7 or fields[6] == "-" else int(fields[6])
    words = None if len(fields) < 10 or fields[9] == "-" else int(fields[9])
    frames = int(fields[11]) if len(fields) > 11 and fields[11] != "0" else None
    # Rounded up: above an integer threshold exactly when the recogniser's
    # 100 x margin > threshold x frames is.
    per_frame = lambda v: None if v is None or frames is None else -(-100 * v // frames)
    stretch = int(fields[12]) if len(fields) > 12 and margin is not None else None
    squeeze = int(fields[13]) if len(fields) > 13 and words is not None else None
    ordered = int(fields[14]) if len(fields) > 14 and fields[14] != "-" else None
    return (margin, loop, words, per_frame(loop), per_frame(margin), stretch, squeeze, ordered)


def ours(recognize, model_set, phrases, base, utts, sensitivity, params, trace, work, tag, second_look=None,
         walks=None):
    """phrases: a phrase list, or a class-pair network (".grammar") heard
    by the grammar tool. second_look (by default when not tracing): the
    menu's lists of more than one choice decoded once more, as the service
    does; a traced pass weighs the first pass's margins alone. The margins
    of a traced pass are the decoder's best choice's, which the pass's end
    weighs; walks (a dict), traced at the menu: for each pass whose best
    the dialling rules took away, the choices left in their order as
    [(text, margins)], each weighed as the list's edit weighs a choice it
    brings to the top (the first that stands is the result)."""
    wavlist = os.path.join(work, "%s.list" % tag)
    with open(wavlist, "w") as f:
        f.write("".join(os.path.join(base, "wav8", u[1] + ".wav") + "\n" for u in utts))
    menu = phrases.endswith(".grammar")
    if menu:
        # The menu's numbers go through the region's dialling rules, as the
        # service's do: a digit string they refuse is no result.
        argv = [GRAMMAR_TOOL, "--set", model_set, "--grammar", phrases, "--dialling-rules", "--trace-rejection",
                "--list", wavlist]
        if not (not trace if second_look is None else second_look):
            argv.append("--first-look")
    else:
        argv = [recognize, "--set", model_set, "--phrases", phrases, "--trace-rejection", "--list", wavlist]
    if trace or menu:
        # Every choice as well: the gap from the best to the runner-up, and
        # at the menu what the dialog weighs before acting.
        argv.append("--verbose")
    if sensitivity is not None:
        argv += ["--sensitivity", str(sensitivity)]
    for p in params:
        argv += ["--param", p]
    p = subprocess.run(argv, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("brevit_recognize exited %d: %s" % (p.returncode, p.stderr.strip()))
    out = {}
    scores = {}
    choices = {}
    confidence = {}
    weighed = {}
    replaced = set()
    uid = None
    for line in p.stdout.splitlines():
        fields = line.split("\t")
        if line.startswith(" "):
            # --verbose: "  word\t..." per word, "  <rank>\t<text>\t<score>\t<non-acoustic>" per choice
            # (traced at the menu, its own margins after); with the dialling rules "  confidence\t<0-100>",
            # traced "  best replaced\t<0|1>".
            if uid is not None and fields[0].strip().isdigit() and len(fields) > 2:
                scores.setdefault(uid, []).append(int(fields[2]))
                choices.setdefault(uid, []).append(rec.normalise(root_menu.result_words(fields[1])))
                weighed.setdefault(uid, []).append(trace_fields(fields))
            elif uid is not None and fields[0].strip() == "confidence":
                confidence[uid] = int(fields[1])
            elif uid is not None and fields[0].strip() == "best replaced" and fields[1] == "1":
                replaced.add(uid)
            continue
        uid = os.path.splitext(os.path.basename(fields[0]))[0]
        text = "" if fields[1] == "(none)" else rec.normalise(root_menu.result_words(fields[1]))
        if menu:
            text = root_menu.meaning(text)
        out[uid] = (text,) + trace_fields(fields)
    if walks is not None:
        for uid in replaced & set(out):
            walks[uid] = [(root_menu.meaning(t) if menu else t, m) for t, m in zip(choices[uid], weighed[uid])]
    # The runner-up's lead taken away (minus the gap from the best choice to
    # the second; higher is closer, like every margin here): a near tie is
    # what the confidence of the choice list reads. None with one choice.
    for uid, s in scores.items():
        if uid in out:
            out[uid] += (s[0] - s[1] if len(s) > 1 else None,)
    for uid in out:
        if len(out[uid]) < 10:
            out[uid] += (None,)
    # Last, whether the dialog asks before it acts on the menu's result.
    parsed = root_menu.grammar() if menu else None
    for uid in out:
        out[uid] += (menu and bool(out[uid][0]) and root_menu.dialog_asks(choices.get(uid, []), confidence.get(uid),
                                                                         parsed),)
    return out


def pocketsphinx(base, utts, gram, dictionary, tag, menu=False):
    argv, hyp = rec.pocketsphinx_argv(base, tag, utts, gram, dictionary)
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(hyp) as f:
        hyps = rec.parse_pocketsphinx(f.readlines())
    return {k: (root_menu.meaning(v) if menu else v, None) for k, v in hyps.items()}


def asked(hyp):
    """Whether the dialog asks before acting on a result (ours() gives it
    last at the menu; PocketSphinx's results and phrase lists never are)."""
    return len(hyp) > 10 and hyp[-1] is True


def rates(sets, hyps, declines=()):
    """(false rejection %, false acceptance on out-of-grammar %, on
    non-speech %, accepted and right %, out-of-grammar results the dialog
    asks about %, non-speech ones %) from {id: (text, margin, ...)}; a
    result among `declines` accepts nothing, nor does one the dialog asks
    the user about before acting on it (it is counted apart)."""
    ig, oog, ns = sets["in"], sets["oog"], sets["ns"]
    hyp = lambda u: hyps.get(u[1], ("", None))
    got = lambda u: "" if hyp(u)[0] in declines else hyp(u)[0]
    wrong = sum(1 for u in ig if got(u) != rec.normalise(u[2]))
    accepted = [u for u in ig if got(u)]
    right = sum(1 for u in accepted if got(u) == rec.normalise(u[2]))
    fa_oog = sum(1 for u in oog if got(u) and not asked(hyp(u)))
    fa_ns = sum(1 for u in ns if got(u) and not asked(hyp(u)))
    ask_oog = sum(1 for u in oog if got(u) and asked(hyp(u)))
    ask_ns = sum(1 for u in ns if got(u) and asked(hyp(u)))
    pc = lambda a, b: 100.0 * a / max(b, 1)
    return (pc(wrong, len(ig)), pc(fa_oog, len(oog)), pc(fa_ns, len(ns)), pc(right, len(accepted)),
            pc(ask_oog, len(oog)), pc(ask_ns, len(ns)))


def quantiles(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return "(none weighed)"
    q = lambda p: values[min(len(values) - 1, int(p * len(values)))]
    return "n %4d  min %7d  5%% %7d  25%% %7d  50%% %7d  75%% %7d  95%% %7d  max %7d" % (
        len(values), values[0], q(0.05), q(0.25), q(0.5), q(0.75), q(0.95), values[-1])


# The traced measures (higher is nearer rejection) and their field.
MEASURES = (("margin", 1), ("loop", 2), ("word", 3), ("loop/f", 4), ("marg/f", 5), ("strtch", 6), ("word/f", 7),
            ("ordrd", 8), ("-gap", 9))


def separation(sets, traced, hyps, declines):
    """What a measure alone could still take away: of the out-of-grammar
    and non-speech passes that stand (hyps, the set's thresholds), how many
    lie beyond every in-grammar pass that stands and is right, i.e. would
    go with a threshold just past the worst in-grammar pass (traced: the
    margins pass)."""
    got = lambda u: "" if hyps.get(u[1], ("",))[0] in declines else hyps.get(u[1], ("",))[0]
    right = [u for u in sets["in"] if got(u) and got(u) == rec.normalise(u[2])]
    standing = {k: [u for u in sets[k] if got(u)] for k in ("oog", "ns")}
    cells = []
    for label, field in MEASURES:
        values = [traced[u[1]][field] for u in right if u[1] in traced and traced[u[1]][field] is not None]
        if not values:
            continue
        worst = max(values)
        beyond = lambda us: sum(1 for u in us if u[1] in traced and traced[u[1]][field] is not None and
                                traced[u[1]][field] > worst)
        cells.append("%s %d/%d" % (label, beyond(standing["oog"]), beyond(standing["ns"])))
    print("  beyond every right in-grammar pass (out-of-grammar/non-speech of %d/%d standing): %s" % (
        len(standing["oog"]), len(standing["ns"]), "  ".join(cells)))


def speech_id(voice, text):
    """An utterance's file name from what it is, so that a kept work
    directory never hands one phrase's audio to another when the lists
    change."""
    return "s_%08x" % zlib.crc32(("%r|%s" % (tuple(voice), text)).encode())


def make_audio(args, work):
    """The grammars, every phrase, the speech (each phrase by each voice) and
    the non-speech, made under work, and the clean condition's directory."""
    if args.dev:
        # Thresholds are chosen here: other voices and other sentences than
        # the ones the figures are measured on.
        voices = rec.read_voices(os.path.join(HERE, "..", "recognition", "dev_voices.txt"))
        oog_phrases = rec.read_list(os.path.join(HERE, "dev_out_of_grammar.txt"))
    else:
        voices = (rec.read_voices(os.path.join(HERE, "..", "recognition", "voices.txt")) +
                  rec.read_voices(os.path.join(HERE, "..", "recognition", "flite_voices.txt")))
        oog_phrases = rec.read_list(os.path.join(HERE, "out_of_grammar.txt"))
    grammars = [(name, rec.read_list(ROOT_MENU[args.dev] if name == "menu" and not args.old_menu else path))
                for name, path in GRAMMARS]
    every = sorted({rec.normalise(p) for _, ps in grammars for p in ps} | {rec.normalise(p) for p in oog_phrases})
    speech = []
    for voice in voices:
        for t in every:
            speech.append(("speech", speech_id(voice, t), t, voice))
    sys.stderr.write("%d phrases x %d voices (%s)\n" % (len(every), len(voices), " ".join(x[0] for x in voices)))
    rec.synthesise(speech, work, args.jobs)
    babble = [rec.read_wav16(os.path.join(work, "clean16", u[1] + ".wav")) for u in speech[::23]]
    noise = make_non_speech(work, babble, args.variants)
    base = rec.make_condition(speech + noise, work, "clean", args.jobs)
    return grammars, every, speech, noise, base


def digits_said(text):
    """The first run of digit words of a phrase, as digits ("8 1 3"), or
    None: what the service's dialling rules are asked about."""
    run = []
    for w in text.split():
        if w in root_menu.DIGITS:
            run.append(str(root_menu.DIGITS.index(w)))
        elif run:
            break
    return " ".join(run) or None


def dialling_refused(texts, model_set, work):
    """The phrases whose digits the phone's dialling rules refuse, as the
    suite's own rules answer them (the grammar tool's --check-numbers): the
    service drops a hearing of them, so they are none of the menu's."""
    numbers = {t: digits_said(t) for t in texts}
    asked = sorted({n for n in numbers.values() if n})
    if not asked:
        return set()
    path = os.path.join(work, "numbers.txt")
    with open(path, "w") as f:
        f.write("".join(n + "\n" for n in asked))
    p = subprocess.run([GRAMMAR_TOOL, "--set", model_set, "--check-numbers", path], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("brevit_recognize_grammar exited %d: %s" % (p.returncode, p.stderr.strip()))
    taken = {}
    for line in p.stdout.splitlines():
        number, _, answer = line.partition("\t")
        taken[number] = answer == "1"
    if set(taken) != set(asked):
        sys.exit("brevit_recognize_grammar answered %d of %d numbers" % (len(taken), len(asked)))
    return {t for t, n in numbers.items() if n and not taken[n]}


def grammar_sets(name, phrases, speech, noise, args, work):
    """What one grammar hears (its phrases file under work), the results
    that accept nothing, and its in-grammar, out-of-grammar and non-speech
    audio."""
    if name == "menu" and not args.old_menu:
        # The root menu's network: what it accepts and does not decline is
        # in its grammar, whatever list the phrase came from.
        parsed = root_menu.grammar()
        texts = {u[2] for u in speech}
        refused = dialling_refused(texts, os.path.realpath(args.set), work)
        mine = {t for t in texts if root_menu.accepts(t, parsed) and not root_menu.declined(t, parsed) and
                t not in refused}
        grammar_file = os.path.join(work, "menu.grammar")
        root_menu.write_grammar(grammar_file)
        # In-grammar results are weighed by what the dialog acts on.
        sets = {"in": [(k, i, root_menu.meaning(t, parsed), v) for k, i, t, v in speech if t in mine],
                "oog": [u for u in speech if u[2] not in mine], "ns": noise}
        return set(), Declines((), lambda t: root_menu.declined(t, parsed)), mine, sets, grammar_file
    mine = {rec.normalise(p) for p in phrases}
    fillers = {rec.normalise(w) for w in args.fillers.split(",") if w}
    if not args.no_product_fillers:
        hesitations, answers = (
            [rec.normalise(w) for w in words] for words in PRODUCT_FILLERS.get(name, ((), ())))
        # The product loops the hesitations ("uh um" may beat a short
        # command); two in a row stand for the loop here. An answer is
        # heard alone.
        fillers |= set(hesitations) | set(answers)
        fillers |= {"%s %s" % (a, b) for a in hesitations for b in hesitations}
    declines = Declines(tuple(rec.normalise(p) for p in DECLINES.get(name, ())) + tuple(sorted(fillers)))
    heard = mine | set(declines.texts)
    sets = {"in": [u for u in speech if u[2] in mine],
            "oog": [u for u in speech if u[2] not in mine],
            "ns": noise}
    phrase_file = os.path.join(work, name + ".phrases")
    with open(phrase_file, "w") as f:
        f.write("".join(p + "\n" for p in sorted(heard)))
    return fillers, declines, heard, sets, phrase_file


def run(args):
    work = os.path.abspath(args.work)
    model_set = os.path.realpath(args.set)
    os.makedirs(work, exist_ok=True)
    grammars, every, speech, noise, base = make_audio(args, work)

    with open(os.path.join(rec.PS_MODEL, "cmudict-en-us.dict"), encoding="utf-8") as f:
        cmudict = f.readlines()
    heard = rec.phrase_words(every) | (set() if args.old_menu else root_menu.words())
    dict_lines, missing = rec.dictionary_subset(cmudict, sorted(heard))
    dictionary = os.path.join(work, "ps.dict")
    with open(dictionary, "w") as f:
        f.write("".join(dict_lines))
    if missing:
        sys.stderr.write("not in PocketSphinx's dictionary (its grammars leave them out): %s\n" % " ".join(missing))

    print("load average %s; model set %s" % (" ".join(open("/proc/loadavg").read().split()[:3]), model_set))
    print("false rejection (FR): no or a wrong result on in-grammar speech; false acceptance (FA): a result the "
          "dialog acts on unasked, on out-of-grammar speech (OOG) or non-speech (NS); 'ask': a result the dialog "
          "confirms with the user first (the menu's names and numbers below confidence %d); 'right' = accepted "
          "in-grammar results that are right" % root_menu.CONFIRM_BELOW)
    sens = [int(s) for s in args.sensitivities.split(",")]
    curve = []
    for name, phrases in grammars:
        fillers, declines, heard, sets, phrase_file = grammar_sets(name, phrases, speech, noise, args, work)
        mine = {rec.normalise(p) for p in phrases}
        everything = sets["in"] + sets["oog"] + sets["ns"]
        gram = os.path.join(work, name + ".gram")
        with open(gram, "w") as f:
            if phrase_file.endswith(".grammar"):
                # The same network, hesitations and answers declined alike.
                f.write(root_menu.jsgf(name, missing=missing))
            else:
                # PocketSphinx's grammar as it was: its dictionary is made
                # from the bench's phrases, which hold no fillers.
                f.write(rec.jsgf_phrases(name, [p for p in sorted(heard - fillers)
                                                if not set(p.split()) & set(missing)]))
        print()
        print("== %s: %d phrases; in-grammar %d, out-of-grammar %d, non-speech %d ==" % (
            name, len(mine), len(sets["in"]), len(sets["oog"]), len(sets["ns"])))
        print("%-14s %7s %8s %8s %8s %8s %8s" % ("", "FR %", "FA OOG%", "FA NS%", "right%", "ask OOG%", "ask NS%"))
        ps = pocketsphinx(base, everything, gram, dictionary, name, phrase_file.endswith(".grammar"))
        fr, fo, fn, ok, _, _ = rates(sets, ps, declines)
        print("%-14s %7.1f %8.1f %8.1f %8.1f" % ("PocketSphinx", fr, fo, fn, ok))
        traced = None
        walks = {}
        if args.margins or args.why:
            hyps = traced = ours(args.recognize, model_set, phrase_file, base, everything, None,
                                 args.param + MARGIN_PARAMS, True, work, name + "_margins", walks=walks)
        if args.margins:
            for k in ("in", "oog", "ns"):
                right = [hyps[u[1]][1] for u in sets[k] if u[1] in hyps and
                         (k != "in" or hyps[u[1]][0] == rec.normalise(u[2]))]
                print("  margin %-4s %s" % (k, quantiles(right)))
                loops = [hyps[u[1]][2] for u in sets[k] if u[1] in hyps and
                         (k != "in" or hyps[u[1]][0] == rec.normalise(u[2]))]
                print("  loop   %-4s %s" % (k, quantiles(loops)))
                words = [hyps[u[1]][3] for u in sets[k] if u[1] in hyps and
                         (k != "in" or hyps[u[1]][0] == rec.normalise(u[2]))]
                print("  word   %-4s %s" % (k, quantiles(words)))
                for label, field in (("loop/f", 4), ("marg/f", 5), ("strtch", 6), ("word/f", 7), ("ordrd", 8),
                                     ("-gap", 9)):
                    values = [hyps[u[1]][field] for u in sets[k] if u[1] in hyps and
                              (k != "in" or hyps[u[1]][0] == rec.normalise(u[2]))]
                    print("  %-6s %-4s %s" % (label, k, quantiles(values)))
            if args.verbose:
                for k in ("ns", "oog"):
                    for u in sorted(sets[k], key=lambda u: -(hyps.get(u[1], ("", None))[1] or -10 ** 9))[:12]:
                        print("    %s %-26s %-24s %s" % (k, u[1], u[2], hyps.get(u[1])))
        for s in sens:
            hyps = ours(args.recognize, model_set, phrase_file, base, everything, s, args.param, False, work,
                        "%s_%d" % (name, s))
            fr, fo, fn, ok, ao, an = rates(sets, hyps, declines)
            curve.append((name, s, fr, fo, fn, ok, ao, an))
            print("%-14s %7.1f %8.1f %8.1f %8.1f %8.1f %8.1f" % ("ours, sens %+d" % s, fr, fo, fn, ok, ao, an))
            if args.margins and s == 0:
                separation(sets, traced, hyps, declines)
            if args.why and s == 0:
                # Imported here: the chooser imports this module.
                import choose_thresholds
                voices = {u[1]: " ".join(str(x) for x in u[3] if x) for u in sets["in"]}
                choose_thresholds.false_rejections(name, sets, traced, hyps, declines, voices, walks=walks)
            if args.verbose and s == 0:
                for k in ("in", "oog", "ns"):
                    for u in sets[k]:
                        t = hyps.get(u[1], ("", None))[0]
                        t = "" if t in declines else t
                        if (t != rec.normalise(u[2])) if k == "in" else t:
                            print("    %s %-14s %-26s -> %s%s" % (k, u[1], u[2] or "-", t or "(none)",
                                                            "  (asked)" if asked(hyps.get(u[1], ())) else ""))
    print()
    print("curve (ours): grammar, sensitivity, FR %, FA OOG %, FA NS %, asked OOG %, asked NS %")
    for row in curve:
        print("%-7s %+3d %6.1f %6.1f %6.1f %6.1f %6.1f" % (row[:5] + row[6:]))


def self_test():
    voice, other = ("en-us+m4", "", ""), ("flite", "slt", "")
    ids = {speech_id(v, t) for v in (voice, other) for t in ("call ann lee", "calendar")}
    if len(ids) != 4 or speech_id(voice, "calendar") != speech_id(tuple(voice), "calendar"):
        sys.exit("bench_rejection self-test failed: utterance names")
    print("bench_rejection self-test: ok")


def main():
    if sys.argv[1:] == ["self-test"]:
        return self_test()
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("--work", required=True)
    r.add_argument("--recognize", required=True)
    r.add_argument("--set", required=True)
    r.add_argument("--jobs", type=int, default=3)
    r.add_argument("--sensitivities", default="-10,-5,0,5,10")
    r.add_argument("--variants", type=int, default=4)
    r.add_argument("--param", action="append", default=[])
    r.add_argument("--margins", action="store_true")
    r.add_argument("--why", action="store_true")
    r.add_argument("--dev", action="store_true")
    r.add_argument("--fillers", default="")
    r.add_argument("--no-product-fillers", action="store_true")
    r.add_argument("--old-menu", action="store_true")
    r.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    run(args)


if __name__ == "__main__":
    main()
