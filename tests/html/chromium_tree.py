#!/usr/bin/env python3
"""Chromium's parse of documents, written in html5lib's "#document" form.

Reads a .dat-style file of cases (only the #data sections are used) and prints each case
again with Chromium's tree as its #document, so that a case whose html5lib expectation
is older than the current standard can be given the browser's tree. The documents are
parsed with DOMParser (scripting disabled), as this program parses pages.

With --compare, our own trees (from zimbrel-tree-dump) are set beside Chromium's and the
cases where they differ are listed, smallest input first; the exit status is 1 when any
differs. With --generated in place of a file, the cases are made here: every element
name of the tag table, alone and in misnested pairs, opened and closed inside each of
the contexts where the tree builder changes its rules (templates, tables, select,
foreign content, framesets, formatting elements, forms), and the tokens whose handling
depends on the insertion mode (NUL, character references, processing instructions, a
lone "<"). That comparison runs in the test suite, so that a kind of input the tables
of cases do not hold yet is still found.

Usage: chromium_tree.py CASES.dat > OUT.dat
       chromium_tree.py --compare BUILD/bin/zimbrel-tree-dump (CASES.dat | --generated)
"""
import json
import os
import re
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
    } else if (n.nodeType === 7) lines.push(pad + "<?" + n.target + " " + n.data + ">");
    else if (n.nodeType === 8) lines.push(pad + "<!-- " + n.data + " -->");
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


def chromium_trees(inputs):
    page = ('<!doctype html><meta charset="utf-8"><pre id="out"></pre><script>const INPUTS = '
            + json.dumps(inputs).replace("<", "\\u003c") + ";" + SCRIPT + "</script>")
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
    return json.loads(htmlmod.unescape(dom[start:end]))


def tag_names():
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "html", "tag_names.inc")
    with open(table, encoding="utf-8") as f:
        names = re.findall(r'ZIMBREL_TAG\(\w+, "([^"]+)"\)', f.read())
    # Names the table does not hold but the tree builder treats apart: SVG's mixed-case
    # names, an autonomous custom element, a name nothing knows.
    return names + ["clipPath", "foreignObject", "x-y", "zz"]


# Contexts whose open elements or insertion mode change how the next token is handled.
CONTEXTS = ["", "<!DOCTYPE html>", "<template>", "<table>", "<table><tr>", "<table><caption>", "<table><colgroup>",
            "<select>", "<select><option>", "<svg>", "<math>", "<math><mi>", "<svg><foreignObject>", "<frameset>",
            "<form>", "<nobr>", "<a>", "<p>", "<em>", "<button>", "<ul><li>", "<template><table>",
            "<template><col>", "<template><tr>", "<template><select>", "<template><form>", "<head>",
            "<body></body>", "</html>", "<table><td>", "<select><selectedcontent>", "<dl><dt>", "<ruby>",
            "<head><noscript>", "<table><tbody>", "<select><optgroup>", "<svg><desc>", "<object>", "<marquee>",
            "<math><annotation-xml encoding=text/html>", "<frameset><frame>", "<b><p>", "<table><caption><p>",
            "<template><template>", "<template><caption>", "<textarea>", "<title>", "<plaintext>",
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>", "<button><p>"]
# Tokens whose handling depends on the insertion mode or on what came before.
TOKENS = ["\0", "&#0", "&#0;", "<\0", "</\0", "<?t d?>", "<?", "<?t d", "<?xml v?>", "<", "</", " ", "x ",
          "<!--c-->", "<!DOCTYPE html>", "\f", "&amp;", "<![CDATA[c]]>"]


def generated_inputs():
    names = tag_names()
    inputs = []
    for context in CONTEXTS:
        for name in names:
            inputs += [context + "<" + name + ">y ", context + "</" + name + ">y ", context + "<" + name + "></em>y ",
                       context + "<" + name + "><td>y", context + "<" + name + "></table><nobr>y",
                       context + "<" + name + "></form>y", context + "<" + name + "><option>y"]
        for token in TOKENS:
            for after in ["", "<frameset>", "<p>x", "<html a=b>", "<head a=b>", "<body a=b>", "<td>x", "</table>x"]:
                inputs.append(context + token + after)
    # Every pair misnested, in HTML, in SVG (where end tags compare as SVG spells names)
    # and in a template's contents.
    for context in ["", "<svg>", "<template>"]:
        for outer in names:
            for inner in names:
                inputs.append(context + "<" + outer + "><" + inner + "></" + outer + ">x")
    return list(dict.fromkeys(inputs))


def our_trees(dump_tool, inputs):
    with tempfile.TemporaryDirectory() as tmp:
        cases = os.path.join(tmp, "cases.dat")
        with open(cases, "w", encoding="utf-8", newline="\n") as f:
            for data in inputs:
                f.write("#data\n" + data + "\n#errors\n\n")
        out = subprocess.run([dump_tool, cases], capture_output=True, check=True).stdout.decode("utf-8", "replace")
    trees = [part.split("\n#document\n", 1)[1] for part in out.split("#data\n")[1:]]
    return [t[:-2] if t.endswith("\n\n") else t for t in trees]


def main():
    args = sys.argv[1:]
    dump_tool = None
    if args and args[0] == "--compare":
        dump_tool = args[1]
        args = args[2:]
    inputs = generated_inputs() if args == ["--generated"] else read_inputs(args[0])
    # One page per batch keeps the page's script and its answer small.
    theirs = []
    for at in range(0, len(inputs), 5000):
        theirs += chromium_trees(inputs[at:at + 5000])
    if dump_tool is None:
        for data, tree in zip(inputs, theirs):
            print("#data\n" + data + "\n#document\n" + tree + "\n")
        return 0
    ours = our_trees(dump_tool, inputs)
    if len(ours) != len(inputs):
        print(f"zimbrel-tree-dump gave {len(ours)} trees for {len(inputs)} inputs")
        return 1
    differing = sorted((len(d), d, t, o) for d, t, o in zip(inputs, theirs, ours) if t != o)
    for _, data, tree, mine in differing[:40]:
        print("#data\n" + data + "\n#chromium\n" + tree + "\n#ours\n" + mine + "\n")
    print(f"{len(inputs)} documents, {len(differing)} differ from Chromium's trees")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
