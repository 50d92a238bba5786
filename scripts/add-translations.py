#!/usr/bin/env python3
"""Adds source texts with their English translations to the catalogue, keeping it sorted and unique.

Usage: scripts/add-translations.py entries.tsv   (one "source<TAB>translation" per line, or
"source<TAB>translation<TAB>use" for a text looked up with L10n::trIn under that use)
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

catalogue = Path(__file__).resolve().parent.parent / "Resources/translations/corvane_en.ts"
shared = "Corvane"


def context_of(root, name):
    for context in root.findall("context"):
        if context.findtext("name") == name:
            return context
    context = ET.SubElement(root, "context")
    ET.SubElement(context, "name").text = name
    return context


def main(path):
    tree = ET.parse(catalogue)
    root = tree.getroot()
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip():
            continue
        fields = line.split("\t")
        source, translation = fields[0], fields[1]
        name = shared + "." + fields[2] if len(fields) > 2 else shared
        context = context_of(root, name)
        message = next((m for m in context.findall("message") if m.findtext("source") == source), None)
        if message is None:
            message = ET.SubElement(context, "message")
            ET.SubElement(message, "source").text = source
            ET.SubElement(message, "translation")
        message.find("translation").text = translation
    contexts = root.findall("context")
    for context in contexts:
        root.remove(context)
        messages = {m.findtext("source"): m for m in context.findall("message")}
        for message in context.findall("message"):
            context.remove(message)
        for source in sorted(messages):
            context.append(messages[source])
    for context in sorted(contexts, key=lambda c: (c.findtext("name") != shared, c.findtext("name"))):
        root.append(context)
    ET.indent(tree, space="    ")
    text = ET.tostring(root, encoding="unicode")
    catalogue.write_text('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' + text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1])
