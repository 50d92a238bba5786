#!/usr/bin/env python3
"""Checks that every interface text goes through the catalogue.

A Chinese text written in the sources is an interface text: it must be written as the argument of a
translation call (L10n::tr, a page's `localized`, or L10n::noop for a text kept in a table and translated
where it is shown), and the English catalogue must translate it. Every literal text given to a translation
call needs a translation too. A text that needs another translation in one use is looked up with
L10n::trIn(use, text): it needs its own translation under that use, different from the shared one. A
language's own name is marked L10n::untranslated and shown as written. Files whose Chinese texts are
not shown to the user are listed below with the reason.

Usage: scripts/check-translations.py   (exits 1 and lists the texts that bypass the catalogue)
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

root = Path(__file__).resolve().parent.parent

translating_calls = {"L10n::tr", "localized", "L10n::noop"}
use_call = "L10n::trIn"
verbatim_call = "L10n::untranslated"
shared = "Corvane"
keywords = {"if", "while", "for", "switch", "return", "case", "sizeof", "decltype"}

not_interface = {
    # Instructions and material for the language model, written in the language it is prompted in.
    "Sources/TarvishCore/Rewrite/RewritePrompt.cpp": "prompt",
    "Sources/TarvishCore/Rewrite/CommandPrompt.cpp": "prompt",
    "Sources/TarvishCore/Rewrite/Rewriter.cpp": "prompt",
    "Sources/TarvishCore/Rewrite/Untrusted.h": "prompt",
    "Sources/TarvishCore/Engine/CorrectedTerms.cpp": "prompt",
    "Sources/TarvishCore/Engine/TermHarvester.cpp": "prompt",
    "Sources/TarvishCore/Storage/ImportCandidates.cpp": "prompt",
    "Sources/TarvishCore/Storage/CorrectionMemory.cpp": "prompt",
    # Punctuation and words that text processing looks for in what was said or read.
    "Sources/TarvishCore/Engine/Chunking.cpp": "punctuation",
    "Sources/TarvishCore/Engine/DictationEngine.cpp": "punctuation",
    "Sources/TarvishCore/Storage/DictionaryImport.cpp": "column headings of word lists",
    "Sources/TarvishCore/Storage/SharedDocumentLink.cpp": "words of a web page",
    # Drawn as a service's mark, like its logo.
    "Sources/Tarvish/Settings/ServiceBadge.cpp": "marks",
    # Read aloud for the voice print in the languages the speech models know.
    "Sources/Tarvish/Voice/VoiceEnrollment.cpp": "sentences to read",
    # Corrections of the Traditional Chinese conversion's output, not texts of their own.
    "Sources/Tarvish/Localization/TraditionalChinese.cpp": "conversion's corrections",
}

chinese = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]")
token = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)
      | (?:u8|u|U|L)?R"(?P<delimiter>[^(\s]*)\((?P<raw>.*?)\)(?P=delimiter)"
      | (?:u8|u|U|L)?"(?P<text>(?:[^"\\\n]|\\.)*)"
      | '(?:[^'\\\n]|\\.)+'
      | (?P<name>[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)
      | (?P<open>[({\[])
      | (?P<close>[)}\]])
      | (?P<other>\S)""",
    re.VERBOSE | re.DOTALL,
)


escape = re.compile(r"\\(?:U[0-9A-Fa-f]{8}|u[0-9A-Fa-f]{4}|x[0-9A-Fa-f]{1,2}|[0-7]{1,3}|.)", re.DOTALL)


def unescaped(text):
    return escape.sub(lambda match: match.group(0).encode("latin-1").decode("unicode_escape"), text)


def texts(source):
    """Yields each text (adjacent literals joined), its line, the call it is written in and where that
    call opened."""
    calls = []  # the name before each open bracket, None for braces and indexing
    opened = []  # where each of them opened
    last_name = None
    pending = None  # [text, line, call] of literals still being joined
    for match in token.finditer(source):
        if match.group("comment"):
            continue
        literal = match.group("raw") if match.group("raw") is not None else match.group("text")
        if literal is not None:
            value = match.group("raw") if match.group("raw") is not None else unescaped(literal)
            if pending:
                pending[0] += value
            else:
                pending = [value, source.count("\n", 0, match.start()) + 1, calls[-1] if calls else None,
                           opened[-1] if opened else None]
            continue
        if pending:
            yield tuple(pending)
            pending = None
        if match.group("name"):
            name = re.sub(r"\s+", "", match.group("name"))
            last_name = None if name in keywords else name
            continue
        if match.group("open"):
            calls.append(last_name if match.group("open") == "(" else None)
            opened.append(match.start())
        elif match.group("close") and calls:
            calls.pop()
            opened.pop()
        last_name = None
    if pending:
        yield tuple(pending)


def catalogue():
    """The translations by context name and source text."""
    tree = ET.parse(root / "Resources/translations/corvane_en.ts")
    return {(c.findtext("name"), m.findtext("source")): m.findtext("translation")
            for c in tree.iter("context") for m in c.iter("message")}


def problems(translations):
    for path in sorted((root / "Sources").rglob("*")):
        if path.suffix not in (".cpp", ".h", ".in"):
            continue
        where = path.relative_to(root).as_posix()
        use = None  # the first literal of an L10n::trIn call: (where the call opened, the use)
        for text, line, call, at in texts(path.read_text(encoding="utf-8")):
            if call == use_call:
                if use is None or use[0] != at:
                    use = (at, text)
                    continue
                name = shared + "." + use[1]
                own, common = translations.get((name, text)), translations.get((shared, text))
                if not own:
                    yield f"{where}:{line}: no English translation for {text!r} in its use {use[1]!r}"
                elif own == common:
                    yield f"{where}:{line}: {text!r} in its use {use[1]!r} translates as the shared text does"
            elif call in translating_calls:
                if not translations.get((shared, text)):
                    yield f"{where}:{line}: no English translation for {text!r}"
            elif chinese.search(text) and where not in not_interface and call != verbatim_call:
                yield f"{where}:{line}: {text!r} is shown without the translation function ({call or 'no call'})"


def main():
    found = list(problems(catalogue()))
    for problem in found:
        print(problem)
    print(f"{0 if found else 1} passed, {1 if found else 0} failed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
