#!/usr/bin/python3
"""lxml.html with cssselect doing what zimbrel-select does: parse the bytes, select, and
print one compact JSON object per match (tag, text, outer HTML, url, timestamp,
attributes)."""
import datetime
import json
import pathlib
import sys

import lxml.html
from lxml import etree
from lxml.cssselect import CSSSelector

SKIPPED = {"script", "style", "template"}


def text_of(element):
    pieces = []
    for node in element.iter():
        if not isinstance(node.tag, str):
            # comments and processing instructions: only their tails are text
            if node is not element and node.tail and node.getparent().tag not in SKIPPED:
                pieces.append(node.tail.strip())
            continue
        if node.text and (node is element or node.tag not in SKIPPED):
            pieces.append(node.text.strip())
        if node is not element and node.tail and node.getparent().tag not in SKIPPED:
            pieces.append(node.tail.strip())
    return "".join(pieces)


def main():
    path, selector = sys.argv[1], sys.argv[2]
    url = pathlib.Path(path).resolve().as_uri()
    document = lxml.html.document_fromstring(pathlib.Path(path).read_bytes())
    out = sys.stdout
    for element in CSSSelector(selector, translator="html")(document):
        item = {
            "tag": element.tag,
            "text": text_of(element),
            "html": etree.tostring(element, method="html", encoding="unicode", with_tail=False),
            "url": url,
            "timestamp": datetime.datetime.now().isoformat(),
        }
        for name, value in element.attrib.items():
            item["attr_" + name] = value
        out.write(json.dumps(item, ensure_ascii=False))
        out.write("\n")


main()
