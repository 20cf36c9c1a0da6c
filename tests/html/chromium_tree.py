#!/usr/bin/env python3
"""Developer check: Chromium's parse of documents, written in html5lib's "#document" form.

Reads a .dat-style file of cases (only the #data sections are used) and prints each case
again with Chromium's tree as its #document, so that a case whose html5lib expectation
is older than the current standard can be given the browser's tree. The documents are
parsed with DOMParser (scripting disabled), as this program parses pages.
Usage: chromium_tree.py CASES.dat > OUT.dat
"""
import json
import os
import subprocess
import sys
import tempfile

SCRIPT = r"""
const NS = {"http://www.w3.org/2000/svg": "svg ", "http://www.w3.org/1998/Math/MathML": "math "};
const ATTR_NS = {"http://www.w3.org/1999/xlink": "xlink ", "http://www.w3.org/XML/1998/namespace": "xml ",
                 "http://www.w3.org/2000/xmlns/": "xmlns "};
function dump(root) {
  const lines = [];
  const stack = [];
  for (let c = root.lastChild; c; c = c.previousSibling) stack.push([c, 0]);
  while (stack.length) {
    const [n, d] = stack.pop();
    const pad = "| " + "  ".repeat(d);
    if (n === null) continue;
    if (n.nodeType === 10) {
      let s = "<!DOCTYPE " + n.name;
      if (n.publicId || n.systemId) s += ' "' + n.publicId + '" "' + n.systemId + '"';
      lines.push(pad + s + ">");
    } else if (n.nodeType === 8) lines.push(pad + "<!-- " + n.data + " -->");
    else if (n.nodeType === 3) lines.push(pad + '"' + n.data + '"');
    else if (n.nodeType === 11) { lines.push(pad + "content"); for (let c = n.lastChild; c; c = c.previousSibling) stack.push([c, d + 1]); }
    else if (n.nodeType === 1) {
      lines.push(pad + "<" + (NS[n.namespaceURI] || "") + n.localName + ">");
      const attrs = [];
      for (const a of n.attributes) attrs.push([(ATTR_NS[a.namespaceURI] || "") + a.localName, a.value]);
      attrs.sort((x, y) => x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0);
      for (const [k, v] of attrs) lines.push("| " + "  ".repeat(d + 1) + k + '="' + v + '"');
      const kids = n.localName === "template" && n.namespaceURI === "http://www.w3.org/1999/xhtml" ? [n.content] : [];
      if (kids.length) stack.push([n.content, d + 1]);
      else for (let c = n.lastChild; c; c = c.previousSibling) stack.push([c, d + 1]);
    }
  }
  return lines.join("\n");
}
const out = INPUTS.map(s => dump(new DOMParser().parseFromString(s, "text/html")));
document.getElementById("out").textContent = JSON.stringify(out);
"""


def read_inputs(path):
    cases, cur, section, prev_empty = [], None, None, True
    with open(path, encoding="utf-8", newline="\n") as f:
        for line in f.read().split("\n"):
            if line == "#data" and prev_empty:
                cur = []
                cases.append(cur)
                section = "data"
                prev_empty = False
                continue
            prev_empty = line == ""
            if line.startswith("#") and section is not None and line[1:] in (
                    "errors", "new-errors", "document", "document-fragment", "script-on", "script-off", "reason"):
                section = line[1:]
                continue
            if section == "data":
                cur.append(line)
    return ["\n".join(c) for c in cases]


def main():
    inputs = read_inputs(sys.argv[1])
    page = ('<!doctype html><meta charset="utf-8"><pre id="out"></pre><script>const INPUTS = '
            + json.dumps(inputs).replace("</", "<\\/") + ";" + SCRIPT + "</script>")
    with tempfile.TemporaryDirectory() as tmp:
        html = os.path.join(tmp, "cases.html")
        with open(html, "w", encoding="utf-8") as f:
            f.write(page)
        dom = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                              "--user-data-dir=" + os.path.join(tmp, "profile"), "--dump-dom", "file://" + html],
                             capture_output=True, text=True, check=True).stdout
    start = dom.index('<pre id="out">') + len('<pre id="out">')
    end = dom.index("</pre>", start)
    import html as htmlmod
    trees = json.loads(htmlmod.unescape(dom[start:end]))
    for data, tree in zip(inputs, trees):
        print("#data\n" + data + "\n#document\n" + tree + "\n")


if __name__ == "__main__":
    main()
