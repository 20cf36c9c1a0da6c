#!/usr/bin/python3
"""Compares our robots.txt matcher with protego (Debian python3-protego) on generated cases.

    robots_protego_check.py TOOL [--files N] [--seed S] [--show K] [--examples K]

TOOL is zimbrel-robots-check. The cases are generated from a fixed seed, so a run is
repeatable: N robots.txt files (groups for several user-agents, rules drawn from a pool of
patterns that exercise wildcards, anchors, escapes and reserved characters) and for each of
them the same pool of paths, asked for the product token Zimbrel. Each disagreement is
put down to one of the differences we keep on purpose (as_we_read_agents, PREDICATES and
UNDOINGS below, each with its reason); the run fails when one cannot be, or when the crawl
delays differ. --show prints the unexplained cases, --examples cases of each known
difference. Exit status:
0 all explained, 1 not, 2 usage, 77 protego missing (CTest counts that as skipped).
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from collections import Counter

try:
    from protego import Protego
except ImportError:
    print("protego is not installed (Debian python3-protego): check skipped")
    sys.exit(77)

TOKEN = "Zimbrel"

AGENTS = ["*", "Zimbrel", "zimbrel", "ZIMBREL", "Zimbrel/1.0", "Zimbrel-News", "Zim", "brel", "OtherBot", "*"]
PATTERNS = [
    "/", "/a", "/a/", "/a/b", "/ab", "/a*", "/a*b", "/a*b$", "/*.gif$", "/*.gif", "*.php", "/a$", "/$",
    "/a/*/c", "/%61", "/%61/b", "/a%2Fb", "/a/b?c=1", "/a?", "/*?sort=", "/caf\u00e9", "/caf%C3%A9", "/caf%c3%a9",
    "/a b", "/%2A", "/a%24", "/a:b", "/a%3Ab", "/index.html", "/d/index.html", "private", "/A", "/a/b/c$",
    "/~x", "/%7Ex", "/q?x=%41", "/q?x=A", "", "/a;b",
]
PATHS = [
    "/", "/a", "/a/", "/a/b", "/a/b/c", "/ab", "/abc", "/A", "/x.gif", "/x.gif?y=1", "/a/x.gif", "/index.php",
    "/a/x/c", "/a/x/y/c", "/%61", "/%61/b", "/a%2Fb", "/a/b?c=1", "/a/b?c=2", "/a?", "/list?sort=a",
    "/caf%C3%A9", "/caf%c3%a9", "/caf\u00e9", "/a%20b", "/*", "/%2A", "/a$", "/a%24", "/a:b", "/a%3Ab",
    "/index.html", "/d/", "/d/index.html", "/private", "/robots.txt", "/~x", "/%7Ex", "/%7ex", "/q?x=%41",
    "/q?x=A", "/a;b", "/a%3Bb",
]
OTHER_LINES = ["Sitemap: http://example.com/sitemap.xml", "# a comment", "Host: example.com", "Foo: bar", ""]


def generate(rng):
    """One robots.txt: two to four groups, each of one to three user-agent lines and up to
    six rules, with an occasional crawl delay and unrelated lines between them."""
    lines = []
    if rng.random() < 0.2:
        lines.append("Disallow: " + rng.choice(PATTERNS))  # before any group: ignored
    for _ in range(rng.randint(1, 4)):
        for _ in range(rng.randint(1, 3)):
            lines.append("User-agent: " + rng.choice(AGENTS))
            if rng.random() < 0.1:
                lines.append(rng.choice(OTHER_LINES))
        for _ in range(rng.randint(0, 6)):
            lines.append(rng.choice(["Allow", "Disallow"]) + ": " + rng.choice(PATTERNS))
            if rng.random() < 0.1:
                lines.append(rng.choice(OTHER_LINES))
        if rng.random() < 0.3:
            lines.append("Crawl-delay: " + rng.choice(["1", "2.5", "10", "soon"]))
        lines.append("")
    return "\n".join(lines) + "\n"


def ours(tool, text, paths=PATHS):
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(text.encode("utf-8"))
        name = f.name
    try:
        run = subprocess.run([tool, name], input="\n".join(paths).encode("utf-8"), capture_output=True, check=True)
    finally:
        os.unlink(name)
    out = run.stdout.decode("utf-8").splitlines()
    delay = out[0].split(": ", 1)[1]
    return (None if delay == "none" else float(delay)), [line == "allow" for line in out[1:]]


def theirs(text, paths=PATHS):
    rp = Protego.parse(text)
    answers = [rp.can_fetch("http://example.com" + path, TOKEN) for path in paths]
    delay = rp.crawl_delay(TOKEN)
    return (None if delay is None else float(delay)), answers


# The differences we keep on purpose. First the product token, undone by rewriting the
# user-agent lines; then those a case shows by itself; then those undone by a rewrite.

def token_of(value):
    m = re.match(r"[A-Za-z_-]*", value)
    return m.group(0).lower()


def as_we_read_agents(text):
    """The file with each user-agent written so that protego reads it as we do: ours as
    "zimbrel", "*" as itself, anything else as a name that no substring rule can match.

    Protego takes the group whose user-agent is the longest substring of the crawler's
    name ("Zim" applies to Zimbrel) and compares the whole value ("Zimbrel/1.0" is not
    Zimbrel). RFC 9309 matches the product token itself, case-insensitively: the value's
    leading run of letters, "-" and "_" must be the token. A case that agrees once the
    names are written so is a product_token_matching difference."""
    def rewrite(m):
        value = m.group(2).strip()
        if value == "*":
            name = "*"
        elif token_of(value) == TOKEN.lower():
            name = "zimbrel"
        else:
            name = "other-" + re.sub(r"[^a-z]", "", value.lower())
        return m.group(1) + name
    return re.sub(r"(?im)^(user-agent:\s*)(.*)$", rewrite, text)


def robots_txt_itself(text, path):
    """RFC 9309 allows the /robots.txt URI whatever the rules say; protego applies them."""
    return path == "/robots.txt"


def index_html_allows_its_folder(text, path):
    """Protego reads "Allow: /d/index.html" as allowing "/d/" too. RFC 9309 has no such
    rule; the pattern matches what it says."""
    return path.endswith("/") and re.search(r"(?im)^allow:\s*" + re.escape(path) + r"index\.html\s*$", text) is not None


def dollar_also_literal(text, path):
    """Protego adds, for a pattern with "$", the same pattern with a literal "$" ("/a$"
    also refuses "/a$"). For RFC 9309 a final "$" only ends the pattern."""
    return ("$" in path or "%24" in path) and re.search(r"(?im)^(?:dis)?allow:.*\$\s*$", text) is not None


# The others are shown by undoing them: a case is put down to one when writing the file
# and the path without it makes the two agree.

def rule_values(text, change):
    return re.sub(r"(?im)^((?:dis)?allow:\s*)(.*)$", lambda m: m.group(1) + change(m.group(2)), text)


def empty_query_dropped(text, path):
    """Protego's URL parsing drops an empty query ("/a?" is "/a" to it); a URI with an
    empty query is another URI (RFC 3986, 6.2.3), and a crawl keeps it as written."""
    def drop(s):
        return s[:-1] if s.endswith("?") else s
    return rule_values(text, drop), drop(path)


RESERVED = ":@!&'()+,;="


def reserved_escape_decoded(text, path):
    """Protego treats a reserved character and its escape as one ("/a%3Ab" is "/a:b" to
    it) and measures a rule by its escaped form. RFC 3986 (2.2) says a reserved character
    and its escape are not equivalent, and RFC 9309's own figure compares "/", "?" and "="
    as written; we keep each as written. Undone by writing every reserved character of a
    path (before its query) escaped."""
    def escape(s):
        q = s.find("?")
        head, tail = (s, "") if q < 0 else (s[:q], s[q:])
        head = re.sub(r"%(3[AaBbDd]|40|2[1-9BbCc])", lambda m: "%" + m.group(1).upper(), head)
        return "".join("%%%02X" % ord(c) if c in RESERVED else c for c in head) + tail
    return rule_values(text, escape), escape(path)


def query_escapes_kept(text, path):
    """Protego leaves the escapes of a query as they are ("?x=%41" is not "?x=A" to it);
    RFC 9309 asks for the escapes of unreserved characters to be decoded in the whole URI,
    so we normalise the query as the path."""
    def normalise(s):
        q = s.find("?")
        if q < 0:
            return s
        def one(m):
            c = chr(int(m.group(1), 16))
            return c if re.match(r"[A-Za-z0-9._~-]", c) else "%" + m.group(1).upper()
        return s[:q] + re.sub(r"%([0-9A-Fa-f]{2})", one, s[q:])
    return rule_values(text, normalise), normalise(path)


def other_line_ends_agent_lines(text, path):
    """Protego closes a run of user-agent lines at any other line (a Sitemap between two
    user-agent lines splits them into two groups); as RFC 9309's grammar has it, only a
    rule closes the run for us."""
    kept = [l for l in text.splitlines()
            if not l.strip() or re.match(r"(?i)\s*(user-agent|allow|disallow|crawl-delay)\s*:", l)]
    return "\n".join(kept) + "\n", path


PREDICATES = [robots_txt_itself, index_html_allows_its_folder, dollar_also_literal]
UNDOINGS = [empty_query_dropped, reserved_escape_decoded, query_escapes_kept, other_line_ends_agent_lines]


def explain(tool, text, path):
    """The name of the known difference behind a disagreement, or None."""
    for known in PREDICATES:
        if known(text, path):
            return known.__name__
    def agree(t, p):
        return ours(tool, t, [p])[1] == theirs(t, [p])[1]
    for known in UNDOINGS:
        t, p = known(text, path)
        if (t, p) != (text, path) and agree(t, p):
            return known.__name__
    t, p = text, path
    for known in UNDOINGS:
        t, p = known(t, p)
    return "several of the above" if agree(t, p) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--seed", type=int, default=9309)
    parser.add_argument("--show", type=int, default=0, help="print this many unexplained cases")
    parser.add_argument("--examples", type=int, default=0, help="print this many cases of each known difference")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    cases = agree = 0
    explained = Counter()
    examples = {}
    unexplained = []
    delays_differ = []
    for _ in range(args.files):
        text = generate(rng)
        our_delay, our_answers = ours(args.tool, text)
        their_delay, their_answers = theirs(text)
        rewritten = as_we_read_agents(text)
        their_rewritten_delay, their_rewritten_answers = theirs(rewritten)
        if our_delay != their_rewritten_delay and theirs(other_line_ends_agent_lines(rewritten, "")[0])[0] != our_delay:
            delays_differ.append((text, our_delay, their_delay))
        for path, mine, other, other_rewritten in zip(PATHS, our_answers, their_answers, their_rewritten_answers):
            cases += 1
            if mine == other:
                agree += 1
                continue
            if mine == other_rewritten:
                explained["product_token_matching"] += 1
                continue
            reason = explain(args.tool, rewritten, path)
            if reason:
                explained[reason] += 1
                examples.setdefault(reason, []).append((rewritten, path, mine, other_rewritten))
            else:
                unexplained.append((text, path, mine, other))

    print(f"{cases} cases from {args.files} files: {agree} agree ({100.0 * agree / cases:.1f} %), "
          f"{cases - agree} differ")
    for name, count in explained.most_common():
        print(f"  {count:6d} {name}")
    print(f"  {len(unexplained):6d} unexplained")
    print(f"  {len(delays_differ):6d} crawl delays differ")
    for text, path, mine, other in unexplained[:args.show]:
        print("----\n" + text + f"path {path!r}: ours {'allow' if mine else 'deny'}, "
              f"protego {'allow' if other else 'deny'}")
    for name, cases_of_name in examples.items():
        for text, path, mine, other in cases_of_name[:args.examples]:
            print(f"---- {name}\n" + text + f"path {path!r}: ours {'allow' if mine else 'deny'}, "
                  f"protego {'allow' if other else 'deny'}")
    for text, mine, other in delays_differ[:args.show]:
        print("----\n" + text + f"crawl delay: ours {mine}, protego {other}")
    return 0 if not unexplained and not delays_differ else 1


if __name__ == "__main__":
    sys.exit(main())
