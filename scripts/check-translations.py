#!/usr/bin/env python3
"""Checks that every interface text written literally in an L10n::tr call has an English translation.

Usage: scripts/check-translations.py   (exits 1 and lists the texts that have none)
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

root = Path(__file__).resolve().parent.parent
call = re.compile(r'L10n::tr\(\s*"((?:[^"\\]|\\.)*)"')


def catalogue():
    tree = ET.parse(root / "Resources/translations/corvane_en.ts")
    return {m.findtext("source"): m.findtext("translation") for m in tree.iter("message")}


def literals():
    found = {}
    for path in sorted((root / "Sources").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        for match in call.finditer(path.read_text(encoding="utf-8")):
            text = bytes(match.group(1), "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
            found.setdefault(text, path.relative_to(root))
    return found


def main():
    translations = catalogue()
    missing = [(text, where) for text, where in literals().items() if not translations.get(text)]
    for text, where in missing:
        print(f"no English translation for {text!r} ({where})")
    print(f"{0 if missing else 1} passed, {1 if missing else 0} failed")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
