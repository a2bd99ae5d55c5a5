#!/usr/bin/env python3
"""Choosing the set's rejection thresholds: one pass per grammar and
condition with every threshold out of reach traces each utterance's
margins, and each threshold setting is then decided from those margins as
the recogniser decides it, without another pass. scripts/bench-rejection
--choose drives it.

  choose_thresholds.py --work DIR --recognize BIN --set FILE [--jobs J] [--dev]
                       [--conditions clean,pink10] [--settings FILE]
                       [--sensitivities -10,-5,0,5,10] [--grid] [--param W=V]...
                       [--hold W=V]...

The set's thresholds are read from the trainer's settings (the file the set
is built from). Printed, per condition: the curve over the sensitivities,
then each threshold stepped on its own around the set's value (counts of
false rejections / false acceptances out of grammar / of non-speech, per
grammar, at sensitivity 0); with --grid, the settings of a grid around the
set's values that lose no in-grammar utterance of any grammar in any
condition and take no more non-speech, fewest out-of-grammar acceptances
at the menu and the which-number question first. Non-speech is measured
clean only. One real pass of the set at sensitivity 0 checks the decision
below against the recogniser's own: every utterance's result must agree.
With --hold (parameter words, e.g. the set's own word penalty when --param
tries another), the grid keeps instead the settings whose out-of-grammar
and non-speech acceptances, in every condition measured, are on no grammar
above what the set's thresholds give with the held words (a second margins
pass), fewest in-grammar losses beyond the held ones on any grammar first,
then fewest in all (where none holds the acceptances, the fewest beyond
the held ones first): what a search setting gains once rejection is given
nothing back, in noise as well as clean.
Choose on the development lists (--dev) only.
"""
import argparse
import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_rejection as br  # noqa: E402

rec = br.rec
SETTINGS = os.path.join(HERE, "..", "..", "tools", "brevit_train", "data", "settings.txt")
# The settings' keys of the tests, in the order the trace gives their
# margins, whether the sensitivity moves them, and the step their sweep and
# grid take. 0 turns a test off, except the garbage and loop tests'.
TESTS = (("rejection_threshold", True, 100), ("loop_rejection_threshold", True, 100),
         ("word_loop_threshold", True, 100), ("frame_loop_threshold", True, 100),
         ("frame_garbage_gate", True, 100), ("word_stretch_limit", False, 500),
         ("word_frame_loop_threshold", True, 500), ("ordered_word_threshold", True, 100))
GRAMMAR_NAMES = [name for name, _ in br.GRAMMARS]


def read_settings(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if len(fields) == 2:
                values[fields[0]] = int(float(fields[1]))
    return values


class Margins:
    """One set of audio's passes: whether each gave a result, whether it
    accepts anything (not a decline), whether it is the phrase said, and
    its margins as arrays (a margin not weighed can reject nothing). The
    margins are the pass's best choice's, which the pass's end weighs: when
    they fail a test the pass gives nothing. Where the menu's dialling
    rules took that best away (walks: {id: [(text, margins)]}, the choices
    left in order), the result is the first of them that stands the same
    tests, as the list's edit weighs each choice it brings to the top."""

    def __init__(self, utts, declines, walks=None):
        import numpy as np
        walks = walks or {}
        self.ids = [u[1] for u in utts]
        self.texts = [u[3][0] for u in utts]
        said = [u[2] for u in utts]
        self.has = np.array([bool(u[3][0]) and u[3][1] is not None for u in utts], dtype=bool)
        self.accepts = self.has & np.array([u[3][0] not in declines for u in utts], dtype=bool)
        self.right = np.array([u[3][0] == u[2] for u in utts], dtype=bool)
        self.columns = self._columns([u[3][1:9] for u in utts])
        # The choices of the passes whose best was taken away, in order.
        rows = [(i, text, m) for i, uid in enumerate(self.ids) for text, m in walks.get(uid, [])]
        self.walked = np.zeros(len(utts), dtype=bool)
        self.walked[[i for i, _, _ in rows]] = True
        self.walk_utt = np.array([i for i, _, _ in rows], dtype=np.int64)
        self.walk_texts = [text for _, text, _ in rows]
        self.walk_has = np.array([bool(text) and m[0] is not None for _, text, m in rows], dtype=bool)
        self.walk_accepts = self.walk_has & np.array([text not in declines for _, text, _ in rows], dtype=bool)
        self.walk_right = np.array([text == said[i] for i, text, _ in rows], dtype=bool)
        self.walk_columns = self._columns([m for _, _, m in rows])

    @staticmethod
    def _columns(margins):
        import numpy as np
        low = -(1 << 40)
        return tuple(np.array([low if m[i] is None else m[i] for m in margins], dtype=np.int64)
                     for i in range(8))

    @staticmethod
    def _stand(columns, t, shift):
        """Which rows of margins the recogniser's tests let stand: t holds
        the thresholds at sensitivity 0, shift what the sensitivity adds to
        each one it moves."""
        garbage, loop, word, loop_f, garbage_f, stretch, word_f, ordered = columns
        at = lambda key: t[key] + shift
        off = lambda key: t[key] == 0
        rejected = (garbage > at("rejection_threshold")) | (loop > at("loop_rejection_threshold"))
        if not off("frame_loop_threshold"):
            rejected |= (loop_f > at("frame_loop_threshold")) & (garbage_f > at("frame_garbage_gate"))
        if not off("word_stretch_limit"):
            rejected |= stretch > t["word_stretch_limit"]
        if not off("word_frame_loop_threshold"):
            rejected |= word_f > at("word_frame_loop_threshold")
        if not off("word_loop_threshold"):
            rejected |= word > at("word_loop_threshold")
        if not off("ordered_word_threshold"):
            rejected |= ordered > at("ordered_word_threshold")
        return ~rejected

    def outcome(self, t, shift, texts=False):
        """Per pass: whether a result stands, whether it accepts anything,
        whether it is the phrase said, and (with texts) its text."""
        import numpy as np
        stands = self.has & self._stand(self.columns, t, shift)
        accepts, right = self.accepts.copy(), self.right.copy()
        chosen = None
        if self.walk_utt.size:
            ok = np.flatnonzero(self.walk_has & self._stand(self.walk_columns, t, shift))
            utt, first = np.unique(self.walk_utt[ok], return_index=True)
            chosen = np.full(len(self.ids), -1, dtype=np.int64)
            chosen[utt] = ok[first]
            walked = self.walked & (chosen >= 0)
            stands &= ~self.walked | walked
            accepts[walked] = self.walk_accepts[chosen[walked]]
            right[walked] = self.walk_right[chosen[walked]]
        if not texts:
            return stands, stands & accepts, stands & right, None
        if chosen is None:
            return stands, stands & accepts, stands & right, list(self.texts)
        return stands, stands & accepts, stands & right, [
            self.walk_texts[chosen[i]] if self.walked[i] and chosen[i] >= 0 else self.texts[i]
            for i in range(len(self.ids))]

    def kept(self, t, shift):
        """The passes that give a result at these thresholds."""
        return self.outcome(t, shift)[0]


# Each test on its own, by what the trace prints of it: the thresholds
# that turn every other test off (the garbage and loop tests out of reach).
TEST_NAMES = (("garbage", ("rejection_threshold",)), ("loop", ("loop_rejection_threshold",)),
              ("loop a frame", ("frame_loop_threshold", "frame_garbage_gate")),
              ("stretched word", ("word_stretch_limit",)), ("word a frame", ("word_frame_loop_threshold",)),
              ("word", ("word_loop_threshold",)), ("phones in order", ("ordered_word_threshold",)))


def rejecting_tests(m, t, shift=0):
    """[(test name, its keys)] per pass of m: the tests that alone reject
    it at these thresholds."""
    alone = {key: 0 for key, _, _ in TESTS}
    alone.update(rejection_threshold=1 << 40, loop_rejection_threshold=1 << 40)
    out = [[] for _ in m.ids]
    for name, keys in TEST_NAMES:
        kept = m.kept(dict(alone, **{k: t[k] for k in keys}), shift)
        for i in range(len(m.ids)):
            if m.has[i] and not kept[i]:
                out[i].append((name, keys))
    return out


def false_rejections(name, sets, traced, hyps, declines, voices, settings_path=SETTINGS, walks=None):
    """The in-grammar passes without their phrase at sensitivity 0 (hyps),
    each with the best path once every threshold is out of reach (traced)
    and, where that path is the phrase, the tests that reject it with the
    set's thresholds and its margins against them; where the dialling
    rules took the best away (walks, as Margins takes them), the choices
    after it in turn, each with the tests that reject it."""
    walks = walks or {}
    t = {key: v for key, v in read_settings(settings_path).items() if key in {k for k, _, _ in TESTS}}
    fields = dict(zip((k for k, _, _ in TESTS), (1, 2, 3, 4, 5, 6, 7, 8)))
    missed = [u for u in sets["in"] if hyps.get(u[1], ("",))[0] != rec.normalise(u[2])]
    print("  %s: %d of %d in-grammar passes without their phrase (thresholds from %s)" % (
        name, len(missed), len(sets["in"]), os.path.relpath(settings_path)))
    none = ("",) + (None,) * 8
    m = Margins([(u[0], u[1], rec.normalise(u[2]), traced.get(u[1], none)) for u in missed], declines)
    why = rejecting_tests(m, t)
    for i, u in enumerate(missed):
        got = hyps.get(u[1], ("",))[0]
        best = m.texts[i]
        if not m.has[i]:
            cause = "no path"
        elif u[1] in walks:
            # The pass's best is weighed first, then each choice after it.
            rows = [("the best", traced[u[1]][1:9])] + [("\"%s\"" % text, mm) for text, mm in walks[u[1]]]
            alone = rejecting_tests(Margins([("", k, "", ("x",) + tuple(mm)) for k, (_, mm) in enumerate(rows)], ()), t)
            cause = "the rules took the best away; " + "; ".join(
                "%s: %s" % (label, ", ".join(test for test, _ in tests) or "stands")
                for (label, _), tests in zip(rows, alone))
        elif not m.right[i]:
            cause = "wrong best path \"%s\"" % best
        else:
            cause = "rejected by " + (", ".join(
                "%s (%s)" % (test, ", ".join("%d > %d" % (traced[u[1]][fields[k]], t[k]) for k in keys))
                for test, keys in why[i]) or "none of the tests here")
        print("    %-8s %-38s %-22s -> %-18s %s" % (u[1], voices.get(u[1], "-"), u[2], got or "(none)", cause))


def shift_of(scale, sensitivity):
    """What a sensitivity adds to each threshold it moves: scale x
    -sensitivity / 10, the quotient truncated as the recogniser's is."""
    q = abs(scale * sensitivity) // 10
    return -q if sensitivity > 0 else q


def counts(measured, t, sensitivity, scale):
    """{grammar: (false rejections, out-of-grammar accepted, non-speech
    accepted)} for one condition's margins."""
    shift = shift_of(scale, sensitivity)
    out = {}
    for name, sets in measured.items():
        o = {k: m.outcome(t, shift) for k, m in sets.items()}
        out[name] = (len(sets["in"].ids) - int(o["in"][2].sum()), int(o["oog"][1].sum()), int(o["ns"][1].sum()))
    return out


def row(by_condition):
    return " | ".join("%s %s" % (cond, " ".join("%d/%d/%d" % c[n] for n in GRAMMAR_NAMES))
                      for cond, c in by_condition.items())


def measure(args, work, model_set, conditions):
    """{condition: {grammar: {set: Margins}}} from one margins pass each,
    and the clean condition's directory."""
    grammars, _, speech, noise, base = br.make_audio(args, work)
    out = {}
    for cond in conditions:
        directory = base if cond == "clean" else rec.make_condition(speech, work, cond, args.jobs)
        out[cond] = {}
        for name, phrases in grammars:
            _, declines, _, sets, phrase_file = br.grammar_sets(name, phrases, speech, noise, args, work)
            if cond != "clean":
                sets = dict(sets, ns=[])
            every = sets["in"] + sets["oog"] + sets["ns"]
            walks = {}
            hyps = br.ours(args.recognize, model_set, phrase_file, directory, every, None,
                           args.param + br.MARGIN_PARAMS, True, work, "%s_%s_choose" % (name, cond), walks=walks)
            none = ("",) + (None,) * 8
            out[cond][name] = {k: Margins([(u[0], u[1], rec.normalise(u[2]), hyps.get(u[1], none)) for u in v],
                                          declines, walks) for k, v in sets.items()}
    return out, base


def margins_pass(recognize, model_set, phrase_file, base, utts, declines, params, work, tag):
    """Margins of utts (id, phrase said) from one pass with every threshold
    out of reach."""
    walks = {}
    hyps = br.ours(recognize, model_set, phrase_file, base, [("", u[0], u[1], None) for u in utts], None,
                   params + br.MARGIN_PARAMS, True, work, tag, walks=walks)
    none = ("",) + (None,) * 8
    return Margins([("", u[0], rec.normalise(u[1]), hyps.get(u[0], none)) for u in utts], declines, walks)


def differences(recognize, model_set, phrase_file, base, margins, t, scale, sensitivities, params, work, tag):
    """[(id, sensitivity, the recogniser's result, the replay's)] where the
    decision above differs from the recogniser's own at these thresholds
    (the first pass alone, as the margins the decision replays)."""
    differ = []
    utts = [("", i, "", None) for i in margins.ids]
    for s in sensitivities:
        real = br.ours(recognize, model_set, phrase_file, base, utts, s, params, False, work,
                       "%s_%d" % (tag, s), second_look=False)
        kept, _, _, texts = margins.outcome(t, shift_of(scale, s), texts=True)
        for i, uid in enumerate(margins.ids):
            mine = texts[i] if kept[i] else ""
            theirs = real.get(uid, ("",))[0]
            if mine != theirs:
                differ.append((uid, s, theirs or "(none)", mine or "(none)"))
    return differ


def check(args, work, model_set, measured, base, t, scale):
    """Differences between the decision above and the recogniser's own at
    sensitivity 0, clean."""
    differ = []
    for name, sets in measured.items():
        phrase_file = os.path.join(work, name + (".grammar" if name == "menu" and not args.old_menu else ".phrases"))
        for k, m in sets.items():
            differ += [(name,) + d[:1] + d[2:] for d in differences(
                args.recognize, model_set, phrase_file, base, m, t, scale, [0], args.param, work,
                "%s_%s_check" % (name, k))]
    return differ


def around(value, step, steps):
    return [value + step * k for k in range(-steps, steps + 1)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--recognize", required=True)
    ap.add_argument("--set", required=True)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--dev", action="store_true")
    ap.add_argument("--conditions", default="clean,pink10")
    ap.add_argument("--settings", default=SETTINGS)
    ap.add_argument("--sensitivities", default="-10,-5,0,5,10")
    ap.add_argument("--grid", action="store_true")
    ap.add_argument("--param", action="append", default=[])
    ap.add_argument("--hold", action="append", default=[])
    ap.add_argument("--variants", type=int, default=4)
    ap.add_argument("--fillers", default="")
    ap.add_argument("--no-product-fillers", action="store_true")
    ap.add_argument("--old-menu", action="store_true")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    model_set = os.path.realpath(args.set)
    os.makedirs(work, exist_ok=True)
    settings = read_settings(args.settings)
    t0 = {key: settings.get(key, 0) for key, _, _ in TESTS}
    scale = settings.get("rejection_scale", 1000)
    conditions = [c for c in args.conditions.split(",") if c]
    if "clean" not in conditions:
        conditions.insert(0, "clean")
    measured, base = measure(args, work, model_set, conditions)

    differ = check(args, work, model_set, measured["clean"], base, t0, scale)
    print("model set %s; %s lists; thresholds from %s: %s" % (
        model_set, "development" if args.dev else "test", args.settings,
        " ".join("%s %d" % kv for kv in t0.items())))
    print("decision checked against the recogniser at sensitivity 0, clean: %d results differ" % len(differ))
    for d in differ[:20]:
        print("  %s %s: recogniser %s, here %s" % d)
    print("each cell: grammar counts false rejections / out-of-grammar accepted / non-speech accepted, "
          "for %s" % " ".join(GRAMMAR_NAMES))
    print()
    print("curve")
    for s in [int(x) for x in args.sensitivities.split(",")]:
        print("  sens %+3d  %s" % (s, row({c: counts(m, t0, s, scale) for c, m in measured.items()})))
    print()
    print("each threshold alone, sensitivity 0")
    for key, _, step in TESTS:
        for v in around(t0[key], step, 5):
            t = dict(t0, **{key: v})
            mark = "*" if v == t0[key] else " "
            print(" %s%-26s %6d  %s" % (mark, key, v, row({c: counts(m, t, 0, scale) for c, m in measured.items()})))
    if not args.grid:
        return
    base_counts = {c: counts(m, t0, 0, scale) for c, m in measured.items()}
    base_ns = sum(v[2] for v in base_counts["clean"].values())
    held = None
    if args.hold:
        # The held pass's files replace this one's under the same names.
        with_held = argparse.Namespace(**dict(vars(args), param=args.hold))
        held = {c: counts(m, t0, 0, scale)
                for c, m in measure(with_held, work, model_set, conditions)[0].items()}
        print()
        print("held (%s, the set's thresholds): %s" % (" ".join(args.hold), row(held)))
    ranges = [around(t0[key], step, 3 if key != "word_stretch_limit" else 0) for key, _, step in TESTS]
    kept = []
    for values in itertools.product(*ranges):
        t = dict(zip([key for key, _, _ in TESTS], values))
        by = {}
        if held is not None:
            by = {c: counts(m, t, 0, scale) for c, m in measured.items()}
            # Held in noise too: a setting that holds the clean lists can
            # still take more speech outside a grammar in noise.
            excess = sum(max(0, by[c][n][i] - held[c][n][i]) for c in by for n in GRAMMAR_NAMES for i in (1, 2))
            # A grammar the setting does not help keeps its in-grammar
            # speech before another gains.
            losses = sum(max(0, by[c][n][0] - held[c][n][0]) for c in by for n in GRAMMAR_NAMES)
            kept.append(((excess, losses, sum(v[0] for c in by.values() for v in c.values())), t, by))
            continue
        lost = False
        for c, m in measured.items():
            by[c] = counts(m, t, 0, scale)
            if any(by[c][n][0] > base_counts[c][n][0] for n in GRAMMAR_NAMES):
                lost = True
                break
        if lost or sum(v[2] for v in by["clean"].values()) > base_ns:
            continue
        clean = by["clean"]
        kept.append(((clean["menu"][1] + clean["number"][1], clean["yesno"][1],
                      sum(v[0] for c in by.values() for v in c.values())), t, by))
    kept.sort(key=lambda k: k[0])
    print()
    if held is not None:
        print("grid: %d settings accept no more out-of-grammar speech or non-speech on any grammar, in any "
              "condition, than held; the best, one setting for each outcome, with the acceptances beyond the "
              "held ones first where none holds them (+N)" % sum(1 for k in kept if k[0][0] == 0))
    else:
        print("grid: %d settings keep every grammar's in-grammar results and the non-speech; the best, "
              "one setting for each outcome" % len(kept))
    shown = []
    for key, t, by in kept:
        if len(shown) == 10:
            break
        if row(by) not in shown:
            shown.append(row(by))
            extra = " (+%d)" % key[0] if held is not None and key[0] > 0 else ""
            print("  %s\n    %s%s" % (" ".join("%s %d" % kv for kv in t.items()), row(by), extra))


if __name__ == "__main__":
    main()
