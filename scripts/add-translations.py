#!/usr/bin/env python3
"""Adds source texts with their English translations to the catalogue, keeping it sorted and unique.

Usage: scripts/add-translations.py entries.tsv   (one "source<TAB>translation" per line)
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

catalogue = Path(__file__).resolve().parent.parent / "Resources/translations/corvane_en.ts"


def main(path):
    tree = ET.parse(catalogue)
    context = tree.getroot().find("context")
    messages = {m.findtext("source"): m for m in context.findall("message")}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip():
            continue
        source, translation = line.split("\t")
        message = messages.get(source)
        if message is None:
            message = ET.SubElement(context, "message")
            ET.SubElement(message, "source").text = source
            ET.SubElement(message, "translation")
            messages[source] = message
        message.find("translation").text = translation
    for message in context.findall("message"):
        context.remove(message)
    for source in sorted(messages):
        context.append(messages[source])
    ET.indent(tree, space="    ")
    text = ET.tostring(tree.getroot(), encoding="unicode")
    catalogue.write_text('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' + text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1])
