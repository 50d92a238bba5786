#!/usr/bin/env python3
"""Checks that the interface speaks of a Linux desktop: no interface text names another platform's
computer, dock, menu bar or file manager, and no source names a key by another platform's glyph.

Interface texts are the literals of the translation calls in Sources and both sides of the English
catalogue. Labels of the phone app's own screens are quoted as the phone shows them, 「Mac」 in Chinese
and “Mac” in English; quoted passages are not checked.

Usage: scripts/check-linux-words.py   (exits 1 and lists what it refuses)
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

root = Path(__file__).resolve().parent.parent
catalogue = root / "Resources/translations/corvane_en.ts"
call = re.compile(r'\b(?:L10n::tr|tr|localized)\(\s*"((?:[^"\\]|\\.)*)"')
quoted = re.compile(r'「[^」]*」|“[^”]*”')
platform_words = re.compile(r'(?<![A-Za-z])Mac(?![a-z])|\bmacOS\b|\bDock\b|菜单栏|访达|\bmenu bar\b|\bFinder\b')
key_glyphs = re.compile('[\u2318\u2325\u2303\u21e7]')  # command, option, control, shift


def interface_texts():
    for path in sorted((root / "Sources").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for match in call.finditer(path.read_text(encoding="utf-8")):
                yield match.group(1), path.relative_to(root)
    for message in ET.parse(catalogue).iter("message"):
        for text in (message.findtext("source"), message.findtext("translation")):
            if text:
                yield text, catalogue.relative_to(root)


def glyph_lines():
    for path in sorted((root / "Sources").rglob("*")) + [catalogue]:
        if not path.is_file():
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if key_glyphs.search(line):
                yield f"{path.relative_to(root)}:{number}", line.strip()


def main():
    refused = []
    for text, where in interface_texts():
        if found := platform_words.search(quoted.sub("", text)):
            refused.append(f"names {found.group(0)!r} outside quotes: {text!r} ({where})")
    for where, line in glyph_lines():
        refused.append(f"a macOS key glyph; name keys Ctrl, Alt, Shift, Super: {where}: {line}")
    for line in refused:
        print(line)
    print(f"{0 if refused else 1} passed, {1 if refused else 0} failed")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
