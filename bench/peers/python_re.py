#!/usr/bin/python3
"""Python's re doing what zimbrel-select --regex does: decode the bytes, find every match
from left to right, and print one compact JSON object per match (content, url,
timestamp). The content is the whole match, the one group, or the list of groups."""
import datetime
import json
import pathlib
import re
import sys


def main():
    path, pattern = sys.argv[1], sys.argv[2]
    url = pathlib.Path(path).resolve().as_uri()
    text = pathlib.Path(path).read_bytes().decode("utf-8", errors="replace")
    compiled = re.compile(pattern)
    groups = compiled.groups
    out = sys.stdout
    for match in compiled.finditer(text):
        if groups == 0:
            content = match.group(0)
        elif groups == 1:
            content = match.group(1) or ""
        else:
            content = [g or "" for g in match.groups()]
        item = {"content": content, "url": url, "timestamp": datetime.datetime.now().isoformat()}
        out.write(json.dumps(item, ensure_ascii=False, separators=(",", ":")))
        out.write("\n")


main()
