#!/usr/bin/env python3
"""The root menu's grammar as the suite builds it, for the benches: every
gate command of tools/voice_data/data/gates.txt over the static network it
shares (its command class replaced by the gate's phrases), the next-command
phrase, and the never-acted-on hesitations (a loop) and answers (one
alone), with the demo phone's contacts (sim/data/demo) and digits. Classes
the demo phone leaves empty (nicknames, recent calls, groups, applications,
modes, help topics, music) and the ways through them are left out, as an
empty class holds no path.

The networks are all joined in one class-pair network (the suite hears
them as several constraints at once); the classes they share keep one
name, which lets only "look up NAME" take a location after it.

  root_menu.py grammar FILE     the network for brevit_recognize_grammar
  root_menu.py jsgf FILE        the same language for PocketSphinx
  root_menu.py check PHRASES    which lines the menu does not accept
  root_menu.py self-test
"""
import functools
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DATA = os.path.join(ROOT, "tools", "voice_data", "data")
BOOK = os.path.join(ROOT, "sim", "data", "demo", "com.orvel.person_1.json")

DIGITS = ("zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine")
S, E = "_CONSTRAINT_CLASS_START", "_CONSTRAINT_CLASS_END"
HESITATIONS_ID, ANSWERS_ID = 351, 566


def strings():
    table = {}
    with open(os.path.join(DATA, "strings.txt"), encoding="latin-1") as f:
        for line in f:
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) == 3 and fields[0].isdigit():
                table[int(fields[0])] = fields[2]
    return table


def gates():
    """(command, [phrase string ids], shared constraint) per gate line."""
    out = []
    with open(os.path.join(DATA, "gates.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                fields = [x.strip() for x in line.split("|")]
                out.append((int(fields[0]), [int(x) for x in fields[2].split()], int(fields[3])))
    return out


def contacts():
    with open(BOOK, encoding="utf-8") as f:
        records = json.load(f)["records"]
    names = ["%s %s" % (r["name"]["givenName"], r["name"]["familyName"]) for r in records]
    kinds = {p["type"].replace("type_", "") for r in records for p in r.get("phoneNumbers", [])}
    return names, sorted(kinds)


# The static networks the gates share, as the suite's tables give them
# (c: the gate's own class; penalties as there).
def name_rows(c, f):
    return [(c, "names", 0), (c, f, 0), (c, E, 0), (f, "names", 0), ("names", "nameLabelFill", 0),
            ("names", "location", 0), ("names", E, 0), ("nameLabelFill", "location", 0),
            ("location", "labelFill", 0), ("location", E, 0), ("labelFill", E, 0)]


def digit_rows(c, f):
    return [(c, "digits1", 15), (c, "plus", 0), (c, f, 0), (f, "digits1", 15), (f, "plus", 0),
            ("plus", "digits1", 15), ("digits1", "digits2", 0), ("digits2", "digits1", 0),
            ("digits1", E, 15), ("digits2", E, 15)]


def command_rows(c, after):
    return [(S, c, 0), (c, after, 0), (after, E, 0), (c, E, 0)]


def shared_rows(constraint, c):
    if constraint == 1:  # call, a name or a number, or either alone
        return ([(S, c, 0)] + name_rows(c, "callNameFill") + [(c, "voiceMail", 0), ("voiceMail", E, 0)] +
                digit_rows(c, "callDigitsFill") + [(S, "names", 0), (S, "digits1", 15), (S, "plus", 0)])
    if constraint == 6:  # send, a name or a number
        return [(S, c, 0)] + name_rows(c, "msgNameFill") + digit_rows(c, "msgDigitsFill")
    if constraint == 7:  # send email, a name
        return [(S, c, 0)] + name_rows(c, "msgNameFill")
    if constraint == 10:  # look up
        return [(S, c, 0), (c, "names", 0), (c, "lookupNameFill", 0), (c, E, 0), ("lookupNameFill", "names", 0),
                ("names", E, 0)]
    if constraint == 11:
        return command_rows(c, "goToApplist")
    if constraint == 15:
        return command_rows(c, "modeList")
    if constraint == 17:
        return command_rows(c, "helpTopicList")
    if constraint == 19:
        return command_rows(c, "simplePlaylist")
    if constraint == 21:  # play, a category word and its item, or an item
        rows = [(S, c, 0), (c, E, 0)]
        for item in ("playlist", "song", "artist", "album"):
            rows += [(c, item, 0), (item, E, 0), (c, item + "Type", 0), (item + "Type", item, 0),
                     (item + "Type", E, 0)]
        return rows + [("song", "playSongByArtistFill", 15), ("playSongByArtistFill", "artist", 0),
                       (c, "playSongByArtistFill", 0), ("songType", "playSongByArtistFill", 0),
                       ("song", "artist", 0), ("album", "artist", 0)]
    if constraint == 27:  # check, perhaps "my", an item
        return [(S, c, 0), (c, "checkItem", 0), (c, "checkItemFill", 0), (c, E, 0), ("checkItemFill", "checkItem", 0),
                ("checkItem", E, 0)]
    return [(S, c, 0), (c, E, 0)]  # one class of the gate's phrases


@functools.lru_cache(maxsize=1)
def grammar():
    """({class: [member texts]}, {names classes}, [(from, to, penalty)]),
    empty classes and the ways through them left out."""
    text = strings()
    names, kinds = contacts()
    words = lambda *ids: [text[i].lower() for i in ids if i in text]
    members = {
        "names": names,
        "location": kinds,
        "nameLabelFill": words(38), "labelFill": words(23), "callNameFill": words(7),
        "callDigitsFill": words(6), "msgNameFill": words(34), "msgDigitsFill": words(33),
        "lookupNameFill": words(26), "checkItemFill": words(11), "voiceMail": words(95),
        "checkItem": words(76, 43, 95, 28, 30, 81, 71, 70, 39, 4, 36, 99),
        "playlistType": words(47), "songType": words(74), "artistType": words(1), "albumType": words(0),
        "playSongByArtistFill": words(48),
        "digits1": list(DIGITS), "digits2": list(DIGITS), "plus": ["plus"],
        "nextCmd": words(32),
        "hesitation": text[HESITATIONS_ID].split("|"),
        "answer": text[ANSWERS_ID].split("|"),
    }
    rows = [(S, "nextCmd", 0), ("nextCmd", E, 0), (S, "hesitation", 0), ("hesitation", "hesitation", 0),
            ("hesitation", E, 0), (S, "answer", 0), ("answer", E, 0)]
    for command, phrases, constraint in gates():
        c = "gate%d" % command
        members[c] = words(*phrases)
        rows += shared_rows(constraint, c)
    live = lambda k: k in (S, E) or members.get(k)
    rows = [r for r in rows if live(r[0]) and live(r[1])]
    while True:  # only classes on a way from the start to the end
        ahead = {S}
        back = {E}
        for _ in range(len(members) + 2):
            ahead |= {t for f, t, _ in rows if f in ahead}
            back |= {f for f, t, _ in rows if t in back}
        kept = [r for r in rows if r[0] in ahead and r[1] in back]
        if kept == rows:
            break
        rows = kept
    rows = sorted(set(rows), key=rows.index)
    used = {k for r in rows for k in r[:2]} - {S, E}
    return {k: v for k, v in members.items() if k in used}, {"names"}, rows


def menu_class(name):
    """The engine's class name: the contacts keep the suite's own ("names",
    what the set's shared name search is for), the rest are kept apart
    from the model set's command classes."""
    return name if name in (S, E, "names") else "menu_" + name


def write_grammar(path):
    members, names, rows = grammar()
    with open(path, "w") as f:
        for k, texts in members.items():
            f.write("%s %s\n" % ("names" if k in names else "class", menu_class(k)))
            # Digits are the suite's digit symbols, as its digit classes add them.
            f.write("".join("member %s\n" % (str(DIGITS.index(t)) if k.startswith("digits") else
                                             "+" if k == "plus" else t) for t in texts))
        f.write("".join("next %s %s %d\n" % (menu_class(a), menu_class(b), p) for a, b, p in rows))


def result_words(text):
    """A result's text in the bench's words: digit symbols as digit words."""
    out = []
    for w in text.replace("+", " plus ").split():
        out += [DIGITS[int(ch)] for ch in w] if w.isdigit() else [w.lower()]
    return " ".join(out)


def meaning(text, parsed=None):
    """The words the dialog acts on: the filler words between a command and
    its values ("to", "at", "contact", ...) left out, as either reading of
    an optional one gives the same call."""
    members = (parsed or grammar())[0]
    fills = {w for k, texts in members.items() if k.endswith("Fill") for t in texts for w in t.split()}
    words = [w for w in text.split() if w not in fills]
    # The call gate's phrases ("call", "dial") are one command.
    if words and words[0] in members["gate1"]:
        words[0] = members["gate1"][0]
    return " ".join(words)


# The gate commands whose module confirms a low-confidence result before
# acting on it (call, the send commands, look up and find), with the most
# entries each keeps (look up keeps every one); a name or number said alone
# is the call command's.
CONFIRMING = {1: 3, 3: 3, 4: 3, 5: 3, 6: 3, 7: 3, 9: 3, 10: 3, 11: 3, 12: 3, 13: 3, 14: 3, 15: 0, 16: 0}
# Below this confidence the dialog asks (the suite's default sensitivity
# and its choice-list confirmation mode).
CONFIRM_BELOW = 50


def _values(words, parsed):
    """(gate, phrase, name, digits, voicemail) of a result's words: the
    gate whose phrase starts them and that phrase as said ("dial" is the
    call gate's; None for a bare value), the contact named, the digit words
    and whether voicemail is."""
    members = parsed[0]
    gate, phrase = None, None
    for k, texts in members.items():
        if not k.startswith("gate"):
            continue
        for t in texts:
            tw = t.lower().split()
            if words[:len(tw)] == tw and (phrase is None or len(tw) > len(phrase.split())):
                gate, phrase = int(k[4:]), t.lower()
    rest = words[len(phrase.split()) if phrase else 0:]
    text = " " + " ".join(rest) + " "
    name = next((n.lower() for n in members["names"] if " %s " % n.lower() in text), None)
    digits = tuple(w for w in rest if w in DIGITS or w == "plus")
    if gate is None and (name or digits):
        gate = 1
    return gate, phrase, name, digits, "voicemail" in rest


def dialog_asks(choices, confidence, parsed=None):
    """Whether the dialog asks the user before acting on a menu result:
    choices are the list's texts in the bench's words (result_words, the
    best first), confidence what the recogniser rated the list. As the
    suite does: the runners-up said with the same command words as the best
    (a bare value's with none) that are not bare commands stay, the command
    module drops numbers below a name and names below a number and keeps
    its most, and a name, voicemail or number is confirmed below the
    confidence the dialog asks under, unless every entry kept names the
    same contact."""
    parsed = parsed or grammar()
    if not choices or confidence is None:
        return False
    gate, phrase, name, digits, voicemail = _values(choices[0].split(), parsed)
    if gate not in CONFIRMING or not (name or digits or voicemail) or confidence >= CONFIRM_BELOW:
        return False
    if not name:
        return True
    names = [name]
    for c in choices[1:]:
        g, p, n, d, v = _values(c.split(), parsed)
        if g != gate or p != phrase or not (n or d or v) or (d and not n):
            continue
        names.append(n)
    keep = CONFIRMING[gate]
    names = names[:keep] if keep else names
    return len(names) < 2 or any(n != name for n in names)


def accepts(phrase, parsed=None):
    """Whether the menu's network holds the words of `phrase`; the classes
    of one way through when it does."""
    members, _, rows = parsed or grammar()
    words = phrase.lower().split()
    nexts = {}
    for a, b, _ in rows:
        nexts.setdefault(a, []).append(b)
    seen = set()

    def walk(at, pos):
        if (at, pos) in seen:
            return None
        seen.add((at, pos))
        for b in nexts.get(at, ()):
            if b == E:
                if pos == len(words):
                    return [at]
                continue
            for m in members[b]:
                mw = m.lower().split()
                if words[pos:pos + len(mw)] == mw:
                    rest = walk(b, pos + len(mw))
                    if rest is not None:
                        return [at] + rest
        return None

    return walk(S, 0)


def declined(text, parsed=None):
    """A result the menu never acts on: hesitations only, or one answer."""
    members = (parsed or grammar())[0]
    words = text.split()
    return bool(words) and (all(w in members["hesitation"] for w in words) or
                            (len(words) == 1 and words[0] in members["answer"]))


def words(parsed=None):
    """Every word the network holds, lower case."""
    return {w for texts in (parsed or grammar())[0].values() for t in texts for w in t.lower().split()}


def jsgf(name, parsed=None, missing=()):
    """The network as JSGF: a rule per class, its members then what may
    follow (the class-pair network's language); members with a word in
    `missing` (not in PocketSphinx's dictionary) are left out."""
    members, _, rows = parsed or grammar()
    members = {k: [t.lower() for t in v if not set(t.lower().split()) & set(missing)] or ["<VOID>"]
               for k, v in members.items()}
    rule = lambda k: "<%s>" % k
    out = ["#JSGF V1.0;", "grammar %s;" % name]
    follow = {}
    for a, b, _ in rows:
        follow.setdefault(a, []).append(b)

    def reach(k):
        seen, todo = set(), [k]
        while todo:
            for b in follow.get(todo.pop(), ()):
                if b not in seen and b != E:
                    seen.add(b)
                    todo.append(b)
        return seen

    ahead = {k: reach(k) for k in members}
    for k, texts in members.items():
        # A loop (the hesitations; the two digit classes, each any digit)
        # is written as a repetition after its first word: PocketSphinx's
        # grammar compiler loses the way out of rules that refer back to
        # themselves, and a repetition at a rule's start lets every other
        # alternative follow it.
        loop = {j for j in ahead[k] if k in ahead[j]}
        after = sorted({b for j in loop | {k} for b in follow.get(j, ()) if b not in loop})
        body = "(%s)" % " | ".join(sorted({t for j in loop | {k} for t in members[j]}))
        body += " %s*" % body if loop else ""
        refs = [rule(b) for b in after if b != E]
        if refs:
            tail = "(%s)" % " | ".join(refs)
            body += " [%s]" % tail if E in after else " %s" % tail
        out.append("%s = %s;" % (rule(k), body))
    out.append("public <%s> = %s;" % (name, " | ".join(rule(b) for b in follow[S])))
    return "\n".join(out) + "\n"


def self_test():
    parsed = grammar()
    good = ["call ann lee", "dial ann lee at home", "call mary johnson mobile phone", "ann lee",
            "call two zero six five five five zero one zero one", "plus four four two zero", "send text to ann lee",
            "send message to number one two three", "look up contact ann lee", "check my battery",
            "check messages", "surprise me", "calendar", "redial", "turn bluetooth off", "more options",
            "uh um uh", "home", "call voicemail", "call contact ann lee", "play song", "go to", "tutorial"]
    bad = ["open", "go home", "call peter parker", "play music", "uh home", "home work", "look up contact",
           "send a text", "what can i say", "redial last number", "call ann lee work"]
    fails = [p for p in good if not accepts(p, parsed)] + ["not " + p for p in bad if accepts(p, parsed)]
    fails += [t for t, d in (("uh um", True), ("home", True), ("ann lee", False), ("home home", False))
              if declined(t, parsed) != d]
    if meaning("send message to karen garcia", parsed) != meaning("send message karen garcia", parsed) or \
            meaning("dial linda brown at home", parsed) != "call linda brown home":
        fails.append("meaning")
    if result_words("call 2065 +1") != "call two zero six five plus one":
        fails.append("result words")
    # (choices, confidence, whether the dialog asks before acting)
    asks = [((["call ann lee"], 40), True), ((["call ann lee"], 50), False), ((["calendar"], 0), False),
            ((["call"], 0), False), ((["ann lee"], 0), True), ((["call four one one"], 10), True),
            ((["call ann lee", "call ann lee home"], 10), False), ((["call ann lee", "call john smith"], 10), True),
            ((["call ann lee", "calendar", "call ann lee home"], 10), False),
            ((["call ann lee", "call ann lee home", "call ann lee mobile", "call john smith"], 10), False),
            ((["look up ann lee", "look up ann lee home", "look up ann lee mobile", "look up john smith"], 10), True),
            ((["send text ann lee", "call john smith"], 10), True), ((["call voicemail"], 30), True),
            ((["check voicemail"], 0), False)]
    fails += ["asks %r" % (c,) for c, want in asks if dialog_asks(c[0], c[1], parsed) != want]
    text = jsgf("menu", parsed)
    if not re.search(r"^public <menu> = <", text, re.M):
        fails.append("jsgf")
    # No rule may come back to itself (PocketSphinx then loses the way out).
    refs = {m.group(1): set(re.findall(r"<(\w+)>", m.group(2)))
            for m in re.finditer(r"^<(\w+)> = (.*);$", text, re.M)}
    for k in refs:
        seen, todo = set(), list(refs[k])
        while todo:
            j = todo.pop()
            if j not in seen:
                seen.add(j)
                todo += refs.get(j, ())
        if k in seen:
            fails.append("jsgf rule <%s> refers back to itself" % k)
    if fails:
        sys.exit("root menu self-test failed: %s" % "; ".join(fails))
    print("root menu self-test: ok")


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "self-test":
        return self_test()
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cmd, path = sys.argv[1:]
    if cmd == "grammar":
        write_grammar(path)
    elif cmd == "jsgf":
        with open(path, "w") as f:
            f.write(jsgf("menu"))
    elif cmd == "check":
        parsed = grammar()
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line and not accepts(line, parsed):
                    print(line)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
