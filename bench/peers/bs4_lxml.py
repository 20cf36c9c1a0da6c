#!/usr/bin/python3
"""BeautifulSoup with the lxml parser doing what zimbrel-select does: parse the bytes,
select, and print one compact JSON object per match (tag, text, outer HTML, url,
timestamp, attributes)."""
import datetime
import json
import pathlib
import sys

from bs4 import BeautifulSoup


def main():
    path, selector = sys.argv[1], sys.argv[2]
    url = pathlib.Path(path).resolve().as_uri()
    soup = BeautifulSoup(pathlib.Path(path).read_bytes(), "lxml")
    out = sys.stdout
    for element in soup.select(selector):
        item = {
            "tag": element.name,
            "text": "".join(piece.strip() for piece in element.find_all(string=True)
                            if piece.parent.name not in ("script", "style", "template")
                            and type(piece).__name__ == "NavigableString"),
            "html": str(element),
            "url": url,
            "timestamp": datetime.datetime.now().isoformat(),
        }
        for name, value in element.attrs.items():
            item["attr_" + name] = " ".join(value) if isinstance(value, list) else value
        out.write(json.dumps(item, ensure_ascii=False))
        out.write("\n")


main()
