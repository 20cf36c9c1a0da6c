#!/usr/bin/python3
"""Runs selector and serialisation cases, and whole real pages, in headless Chromium
(querySelectorAll and outerHTML over DOMParser documents, which like ours are parsed
without scripting) and in zimbrel-select, and lists where they differ. A developer check,
not part of the suite: it needs chromium. Known, deliberate differences: the Level 4
forms Chromium lacks (:lang() with strings or lists, the s flag).

The whole pages are the largest HTML files of the manuals that Debian packages install
(rust-doc, python3-doc, qtbase5-doc-html, nodejs, and anything else under
/usr/share/doc): each is parsed by both and the serialised trees (the root element's
outer HTML) compared.

    tests/html/chromium_parity.py [BUILD_DIR] [--pages N]   (N pages, default 36; 0 for none)
"""
import html
import json
import pathlib
import re
import subprocess
import sys
import tempfile

ARGS = sys.argv[1:]
PAGE_COUNT = 36
if "--pages" in ARGS:
    at = ARGS.index("--pages")
    PAGE_COUNT = int(ARGS[at + 1])
    del ARGS[at:at + 2]
BUILD = pathlib.Path(ARGS[0] if ARGS else pathlib.Path(__file__).resolve().parents[2] / "build")
# Where the manuals are; the largest pages of each, in turn, until PAGE_COUNT are chosen.
MANUALS = ["/usr/share/doc/rust-doc/html", "/usr/share/doc/python3.11/html", "/usr/share/qt5/doc",
           "/usr/share/doc/nodejs", "/usr/share/doc"]
SELECT = str(BUILD / "bin" / "zimbrel-select")

PAGES = pathlib.Path(__file__).resolve().parent / "pages"
PAGE = (PAGES / "selectors.html").read_text(encoding="utf-8")
FORM = (PAGES / "form.html").read_text(encoding="utf-8")
STATES = (PAGES / "form_states.html").read_text(encoding="utf-8")
docs = {'page': PAGE, 'form': FORM, 'states': STATES,
        'of': "<ul><li id=a class=x><li id=b><li id=c class=x><li id=d class=x><p id=e class=x></ul>",
        'links': "<a id=l1 href=x></a><a id=l2></a><map><area id=l3 href=y></map><link id=l4 href=z>",
        'dirs': "<div id=r dir=rtl><p id=rp></p><p id=lp dir=LTR></p></div><p id=auto dir=auto>שלום</p><p id=auto2 dir=auto>hello</p><bdi id=bdi>مرحبا</bdi>",
        'esc': "<p id=\"foo:bar\"></p><p id=c123 class=123></p><p id=a.b></p><p id=ünï></p><p id=\"sp ace\"></p><p id=q class='\"'></p>",
        'std': "<!DOCTYPE html><div id=Main class=Box><input id=i2 type=text name=Q></div>",
        'quirks': "<div id=Main class=Box><input id=i2 type=text name=Q></div>",
        'svg': "<svg id=s><clipPath id=c></clipPath><foreignObject id=f><p id=fp></p></foreignObject></svg>",
        'templ': "<template id=t><p id=inner></p></template><p id=outer></p>",
        }
sels = {}
sels['page'] = ["p","P","#ul > *","#p2",".section",".intro",".Intro","div.section.main","p#p3","div p","body div a","body > p","#p1 + p","#p2 + p","#p1 ~ p","div > p ~ p > a","div\n>\tp+p","p, .intro, #p1, div > p","#p4, #d2, #p1","li:last-child, ul, #d2","[href]","[TITLE]","[name=x]","[title=\"Hello World\"]","[title=\"hello world\"]","[title=\"hello world\" i]","[data-x~=c]","[data-x~=a]","[data-x~=\"\"]","[data-x|=a]","[lang|=en]","[title^=Hello]","[title^=\"\"]","[title$='World']","[title*=\"lo W\"]",":root",":scope",":scope > body",":empty","li:first-child","li:last-child","#d1 > :first-child","#d1 > :last-child",":only-child","#d1 > p:first-of-type","#d1 > :last-of-type","#d1 > :only-of-type","#d1 > :nth-of-type(2)","#d1 > :nth-last-of-type(1)","li:nth-child(2n+1)","li:nth-child(odd)","li:nth-child(EVEN)","li:nth-child(-n+3)","li:nth-child(+5)","li:nth-child(2n+0)","li:nth-child( 3n - 2 )","li:nth-child(n)","li:nth-child(-n-1)","li:nth-child(0n+0)","li:nth-child(-2n+5)","li:nth-child(3N+1)","li:nth-last-child(2)","li:nth-last-child(-n+2)","#d1 > :not(p)","#d1 > :not(.intro, span)","a:not(p > a)","#d1 > p:not(.intro):not(.note)",":is(#p1, #a1)",":is(#d1, #d2) > :is(p, ul)",":where(#d1, #d2) > p","div:has(a)",":has(a[href])","div:has(> p)","div:has(> a)","p:has(+ span)","p:has(~ span)","div:has(> p > a[href])","p:has(+ span + p a)","div:has(ul li)","ul:has(div li)","div:has(span, li)",":has(> li:nth-child(7))","li:has(+ li + li:last-child)","div:not(:has(ul))","p:lang(en)","#d1 > :lang(\"en-us\")",":lang(de)","span:lang(\"*-US\")","span:lang(fr, en)", "li:nth-child(3n+1 of :not(#l1))", "*", "body *:last-child", "head ~ *", ":not(*)", "html > :nth-child(2)"]
sels['form'] = [":checked",":disabled","input:enabled",":enabled",":required","input:optional",":optional",":read-write","textarea:read-only","input:read-only","[type=checkbox]","[type=checkbox s]", "option:disabled", "fieldset :disabled", "legend :enabled"]
sels['states'] = [":checked", ":default", ":indeterminate", ":in-range", ":out-of-range", ":valid", ":invalid",
                  "form:invalid", "fieldset:valid", ":placeholder-shown", ":defined", ":not(:defined)", "svg :defined",
                  ":link", ":any-link", "svg :link", "input:valid", "select:invalid", "textarea:valid", "button:valid",
                  ":is(:valid, :invalid)", "input:not(:valid):not(:invalid)", "option:default", ":checked:default",
                  "input:in-range:valid", ":out-of-range:invalid"]
docs['states2'] = ("<form id=a><input type=radio name=x id=p1 checked></form><input type=radio name=x form=a id=p2 checked>"
    "<input type=radio name=x form=nope id=p3 checked><input type=radio name=x id=p4 checked>"
    "<form id=o><div><form id=i><input type=radio name=y id=n1 checked></form></div></form><input type=radio name=y id=n2>"
    "<input type=RADIO name=k id=k1 checked><input type=radio name=K id=k2 checked>"
    "<select id=sm multiple><option id=sm1 selected><option id=sm2 selected></select>"
    "<input type=number id=nn min=1 max=5 value=1e0><input type=number id=nm value=' 3' min=1 max=2>"
    "<input type=email id=em value=a@b pattern=a@c><input type=url id=ur value='http://'><input type=tel id=tl pattern='\\d+' value=12>"
    "<input id=pt pattern='[' value=x><input type=date id=dd value=2024-02-30 min=2000-01-01><input type=time id=tt value=24:00 min=01:00>"
    "<input type=week id=ww value=2020-W53 max=2020-W52><input type=month id=mm value=2024-05 step=2 min=2024-01>"
    "<input type=datetime-local id=dl value='2024-01-01 10:00' min=2024-01-01T11:00>"
    "<input type=checkbox id=cr required checked disabled><fieldset disabled><input id=fd required></fieldset>"
    "<textarea id=tr required>\n</textarea><select id=sp required><optgroup><option value=''>a</option></optgroup></select>"
    "<select id=sz required size=2><option value=''>a</select><button id=bt type=submit disabled>b</button>"
    "<input id=ph2 placeholder=x value='\n'><progress id=pv value=abc></progress><x-y id=cy is=x-z></x-y><p id=pi is=foo></p>")
sels['states2'] = [":checked", ":default", ":indeterminate", ":in-range", ":out-of-range", ":valid", ":invalid",
                   ":placeholder-shown", ":defined", ":not(:defined)"]
sels['of'] = ["li:nth-child(2 of .x)","li:nth-last-child(1 of li.x)",":nth-child(odd of li.x)",":nth-child(2 of #b, #c)"]
sels['links'] = [":link",":any-link"]
sels['dirs'] = [":dir(rtl)","p:dir(ltr)", ":dir(ltr)"]
sels['esc'] = ["#foo\\:bar",".\\31 23","#a\\.b","#\\FC nï","#ünï","#sp\\ ace","[class=\"\\\"\"]","[id='foo\\3A bar']"]
sels['std'] = ["#main","#Main",".box","DIV","[name=q]","[name=q i]","[TYPE=text]"]
sels['quirks'] = ["#main",".box"]
sels['svg'] = ["clipPath","clippath","foreignObject > p","SVG","svg","foreignobject"]
docs['quirks401'] = '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><div id=Main class=Box></div>'
docs['limited401'] = '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd"><div id=Main class=Box></div>'
sels['quirks401'] = [".box", "#main"]
sels['limited401'] = [".box", "#main"]
docs['xlink'] = "<svg><a id=sa xlink:href=#x></a><a id=sb href=#y></a></svg><a id=ha href=#z></a>"
sels['xlink'] = ["a[href]", "[href]", "svg [href]", "[xlink\\:href]"]
docs['svg2'] = "<svg id=s viewBox='0 0 1 1'><rect id=r1 CLASS=a width=1></rect><text id=t1 lang=EN-gb>x</text></svg><p id=p1 LANG=En>y</p>"
sels['svg2'] = ["[viewbox]", "[viewBox]", "[VIEWBOX]", "rect.a", "RECT", "[lang|=en]", "[lang|=EN]", ":lang(en)", "svg *", "svg > :first-child", "text:only-of-type"]
docs['misc'] = "<p id=pi><?t d?></p><div id=a><p id=b>1</p><p id=c></p><p id=d> </p><p id=e><!--x--></p><input id=f type=TEXT><input id=g type=checkbox CHECKED><datalist id=dl><option id=h selected></datalist><select id=sel><option id=i hidden>a</option><option id=j>b</option></select></div>"
sels['misc'] = [":empty", "p:empty", "[type=text]", "input[type=TEXT i]", ":checked", "#a :nth-child(n+0)", "p:nth-last-of-type(-n+2)", "a:not([href])", ":not(p):not(div)", "div :is(p, input)[id]", ":is(p, :has(> p))", "p:where(:empty)", "html:first-child", ":root:only-child", "body:only-child", "head:first-child", "p:has(+ p:empty)", "div:has(> p:empty ~ input)", ":has(:has(p))", "input:read-write", "#sel :checked", "option:checked", ":nth-child(2 of p, input)"]
sels['templ'] = ["p","template","template:empty"]
SELECTIONS = [(d, s) for d in sels for s in sels[d]]
SERIALISATION = [
 ("<p>Hello <b>world</b>!</p>", "p"),
 ("<p>a<br>b<img src=x><input disabled></p>", "p"),
 ("<p>a &amp; b &lt; c &gt; d \"q\" 'r' &nbsp;</p>", "p"),
 ("<a title='say \"hi\" & <go>' data-x=plain>x</a>", "a"),
 ("<div>a<script>if (a<b && c) {}</script><style>p>a{}</style>b</div>", "div"),
 ("<textarea>a<b &amp; c</textarea>", "textarea"),
 ("<div>a<!-- note -->b</div>", "div"),
 ("<div><template><p>x</p></template>y</div>", "div"),
 ("<DIV CLASS=a ID=B>x</DIV>", "div"),
 ("<svg viewBox=\"0 0 1 1\"><clipPath id=c></clipPath></svg>", "svg"),
 ("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><a xlink:href=\"#x\">l</a></svg>", "svg"),
 ("<svg><text><![CDATA[a<b]]></text></svg>", "svg"),
 ("<table><tr><td>1<td>2</table>", "table"),
 ("<pre>\n\nx</pre>", "pre"),
 ("<noscript><b>n</b></noscript>", "noscript"),
 ("<iframe><b>x</b></iframe>", "iframe"),
 ("<xmp><b>x</b></xmp>", "xmp"),
 ("<math><mi xml:lang=en>x</mi></math>", "math"),
 ("<p>a\u00a0b</p>", "p"),
 ("<select><option selected>x</select>", "select"),
 ("<my-el Foo=Bar>t</my-el>", "my-el"),
 ("<p>&#0;x&#128;</p>", "p"),
 ("<ul><li>one<li>two</ul>", "ul"),
 ("<plaintext><b>x", "plaintext"),
 ("<form>Remember me </form>", "form"),
 ("<select><div>a</div><span>b</span><hr><svg></svg><option>c</option></select>", "select"),
 ("<p>a<dialog>b</dialog>", "body"),
 ("<p>a<search>b</search>", "body"),
 ("<isindex prompt=x>", "body"),
 ("<menuitem>a</menuitem>b", "body"),
 ("<select><keygen>a</select>", "body"),
 ("<x-a>a</x-b>b", "x-a"),
 ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>x<table></table>", "body"),
 ("<p a b a c>", "p"),
 ("<p>a<?t d&amp;<x ?>b<?u?></p>", "p"),
 ("<svg><?pi x?><![CDATA[y]]></svg>", "svg"),
]


def in_chromium(script_body, data, scratch):
    page = scratch / "harness.html"
    # Every < escaped, so that no "</script" or "<!--" in the data can end or change the
    # harness's script.
    payload = json.dumps(data).replace("<", "\\u003c")
    page.write_text("<!DOCTYPE html><pre id=out></pre><script>const data = " + payload + ";" + script_body +
                    "document.getElementById('out').textContent = JSON.stringify(out);</script>")
    dom = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                          "--user-data-dir=" + str(scratch / "profile"), "--dump-dom", page.as_uri()],
                         capture_output=True, text=True, timeout=300).stdout
    return json.loads(html.unescape(re.search(r'<pre id="out">(.*?)</pre>', dom, re.S).group(1)))


def ours(document, selector, scratch):
    path = scratch / "page.html"
    path.write_text(document, encoding="utf-8")
    run = subprocess.run([SELECT, str(path), selector], capture_output=True, text=True)
    if run.returncode != 0:
        return "ERROR " + run.stderr.strip()
    return [json.loads(line) for line in run.stdout.splitlines()]


def real_pages():
    chosen, seen = [], set()
    per_manual = []
    for root in MANUALS:
        files = [p for p in pathlib.Path(root).rglob("*.html") if p.is_file() and p.stat().st_size > 100_000] \
            if pathlib.Path(root).is_dir() else []
        per_manual.append(sorted(files, key=lambda p: -p.stat().st_size))
    while len(chosen) < PAGE_COUNT and any(per_manual):
        for files in per_manual:
            while files and (files[0].resolve() in seen):
                files.pop(0)
            if files and len(chosen) < PAGE_COUNT:
                page = files.pop(0)
                seen.add(page.resolve())
                chosen.append(page)
    return chosen


def first_difference(a, b):
    n = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return n, a[max(0, n - 60):n + 60], b[max(0, n - 60):n + 60]


def compare_pages(scratch):
    """Whole pages: identical serialised trees, or the first place where they differ."""
    differences = 0
    pages = real_pages()
    for page in pages:
        text = page.read_bytes().decode("utf-8", errors="replace")
        want = in_chromium("const out = new DOMParser().parseFromString(data, 'text/html').documentElement.outerHTML;",
                           text, scratch)
        got = ours(text, ":root", scratch)
        got = got[0]["html"] if isinstance(got, list) and got else got
        size = len(text.encode()) / 1e6
        if got == want:
            print(f"page {page} ({size:.1f} MB): identical")
            continue
        differences += 1
        at, theirs, mine = first_difference(want or "", got or "")
        print(f"page {page} ({size:.1f} MB): differs at character {at}\n  chromium {theirs!r}\n  ours     {mine!r}")
    return len(pages), differences


def main():
    differences = 0
    with tempfile.TemporaryDirectory() as scratch_dir:
        scratch = pathlib.Path(scratch_dir)
        browser = in_chromium("""const out = []; for (const [d, s] of data.cases) {
            const doc = new DOMParser().parseFromString(data.docs[d], 'text/html');
            try { out.push(Array.from(doc.querySelectorAll(s)).map(e => e.id || '(' + e.localName + ')')); }
            catch (e) { out.push('ERROR ' + e.message); } }""", {"docs": docs, "cases": SELECTIONS}, scratch)
        for (d, selector), want in zip(SELECTIONS, browser):
            got = ours(docs[d], selector, scratch)
            if not isinstance(got, str):
                got = [item.get("attr_id") or "(" + item["tag"] + ")" for item in got]
            if (isinstance(want, str) and isinstance(got, str)) or got == want:
                continue
            differences += 1
            print(f"selection {d} {selector!r}\n  chromium {want}\n  ours     {got}")
        browser = in_chromium("""const out = []; for (const [d, s] of data) {
            const e = new DOMParser().parseFromString(d, 'text/html').querySelector(s);
            out.push(e ? e.outerHTML : null); }""", SERIALISATION, scratch)
        for (document, selector), want in zip(SERIALISATION, browser):
            got = ours(document, selector, scratch)
            got = got[0]["html"] if isinstance(got, list) and got else None
            if got != want:
                differences += 1
                print(f"outer HTML of {selector} in {document!r}\n  chromium {want!r}\n  ours     {got!r}")
        pages, page_differences = compare_pages(scratch) if PAGE_COUNT else (0, 0)
    print(f"{len(SELECTIONS)} selections, {len(SERIALISATION)} serialisations, {differences} differences; "
          f"{pages} whole pages, {page_differences} differ")


main()
