// Selector matching as a browser's querySelectorAll matches: which elements, in which
// order; and the failure texts for selectors that are refused.
#include <QFile>
#include <QTest>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"

using zimbrel::css::Selector;
using zimbrel::css::SelectorError;
using zimbrel::html::HtmlDocument;

namespace {

// The pages that tests/html/chromium_parity.py also loads into Chromium.
QByteArray page_file(const char* name) {
    // The macro is joined to "/" by the compiler, so the build must define it as a string literal.
    // A page that can't be read ends the program, as the rows that use it would mean nothing.
    QFile file(QStringLiteral(ZIMBREL_SELECTOR_PAGES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// Parses the page and the selector anew on each call and lists the matches in the order select()
// gives them. An element without an id appears as its name in parentheses, such as "(b)", so that
// it can't pass for an id.
QStringList ids_matching(const QByteArray& page, const QString& selector) {
    const HtmlDocument document(page);
    const auto& table = document.elements();
    QStringList ids;
    for (const std::uint32_t index : zimbrel::css::select(Selector::parse(selector), table)) {
        const std::optional<zimbrel::html::Attribute> id = table.find_attribute(table[index], "id");
        const std::string_view text = id ? id->value : table.name(table[index]);
        const QString name = QString::fromUtf8(text.data(), qsizetype(text.size()));
        ids << (id ? name : QStringLiteral("(%1)").arg(name));
    }
    return ids;
}

// Read during static initialization, before main() runs, so a missing page stops the program
// before the first test.
const QByteArray kPage = page_file("selectors.html");

const QByteArray kForm = page_file("form.html");

// The controls whose states follow from their attributes and from each other (radio
// groups, form owners, constraints); every answer below is the one Chromium 156 gives.
const QByteArray kStates = page_file("form_states.html");

// The second paragraph has the id that would be left if the text from the comment mark on were
// dropped from the string.
QByteArray escapes_for_comments() { return "<p id=\"a/*b\"></p><p id=a></p>"; }

}  // namespace

// Qt Test runs the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. The slots share nothing but the constant pages
// above.
class TestCssSelectors : public QObject {
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void invalid_data();
    void invalid();
    void nesting_limit_data();
    void nesting_limit();
    void compiled_once_matched_many_times();
    void deep_tree_does_not_exhaust_the_stack();
    void failing_chain_over_deep_nesting_stays_linear();
};

void TestCssSelectors::matching_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("ids");
    // Expected ids are given as one string split at spaces, so an id that holds a space needs its
    // own newRow() call. The empty string is handled apart, because splitting it would give a list
    // of one empty id. The selector ends at its first NUL.
    const auto row = [](const char* name, const QByteArray& page, const char* selector, const QString& ids) {
        QTest::newRow(name) << page << QString::fromUtf8(selector)
                            << (ids.isEmpty() ? QStringList{} : ids.split(' '));
    };

    // Type, universal, id, class.
    row("type", kPage, "p", "p1 p2 p3 p4");
    row("type in upper case", kPage, "P", "p1 p2 p3 p4");
    row("universal among children", kPage, "#ul > *", "l1 l2 l3 l4 l5 l6 l7");
    row("id", kPage, "#p2", "p2");
    row("class", kPage, ".section", "d1 d2");
    row("class is case-sensitive", kPage, ".intro", "p1");
    row("class in other case", kPage, ".Intro", "p2");
    row("two classes", kPage, "div.section.main", "d1");
    row("type and id", kPage, "p#p3", "p3");
    row("wrong type with id", kPage, "div#p3", "");

    // Combinators.
    row("descendant", kPage, "div p", "p1 p2 p3");
    row("descendant two levels", kPage, "body div a", "a1 a2");
    row("child", kPage, "body > p", "p4");
    row("child does not reach grandchildren", kPage, "body > a", "");
    row("next sibling", kPage, "#p1 + p", "p2");
    // The span s1 stands between p2 and p3, and '+' looks at the element directly after, whatever
    // its type.
    row("next sibling skips no element", kPage, "#p2 + p", "");
    row("subsequent siblings", kPage, "#p1 ~ p", "p2 p3");
    // a1 fails because its parent p1 has no earlier paragraph; a2 matches because p3 has two.
    row("mixed chain needs backtracking", kPage, "div > p ~ p > a", "a2");
    // Walks over ancestors and earlier siblings are kept per element and reused by the
    // elements after: each must still give its own answer.
    row("sibling walk, then ancestors", kPage, "span ~ p a, .intro ~ * ~ p", "p3 a2");
    // Here d2 is the element that follows a div, and the list items are found by walking up from
    // them to it.
    row("ancestor walk below a sibling walk", kPage, "div ~ * li", "l1 l2 l3 l4 l5 l6 l7");
    // d1 has the class main, so its paragraphs fail both parts; p4 matches through body, and the
    // list through d2.
    row("ancestor walk fails for some", kPage, ":not(.main) > p, div:not(.main) *", "ul l1 l2 l3 l4 l5 l6 l7 p4");
    row("sibling walk fails for some", kPage, "li:nth-child(3) ~ li, p.note ~ *", "s1 p3 l4 l5 l6 l7");
    row("white space around combinators", kPage, "div\n>\tp+p", "p2");
    row("class then descendant", kPage, "div.section p", "p1 p2 p3");

    // Lists: document order, each element once.
    row("overlapping list comes once", kPage, "p, .intro, #p1, div > p", "p1 p2 p3 p4");
    // The order of the parts in the list has no effect on the order of the result.
    row("list in document order", kPage, "#p4, #d2, #p1", "p1 d2 p4");
    row("list across levels", kPage, "li:last-child, ul, #d2", "d2 ul l7");

    // Attribute selectors.
    row("attribute present", kPage, "[href]", "a1");
    row("attribute name without case", kPage, "[TITLE]", "p4");
    row("attribute equals identifier", kPage, "[name=x]", "a2");
    row("attribute equals string", kPage, "[title=\"Hello World\"]", "p4");
    row("attribute value is case-sensitive", kPage, "[title=\"hello world\"]", "");
    row("i flag", kPage, "[title=\"hello world\" i]", "p4");
    // The value of data-x is "a-b c", which is the two words "a-b" and "c". So ~=c matches and ~=a
    // does not, while |=a matches because the value starts with "a-".
    row("word in list", kPage, "[data-x~=c]", "p4");
    row("word must be whole", kPage, "[data-x~=a]", "");
    row("empty word never matches", kPage, "[data-x~=\"\"]", "");
    row("dash match", kPage, "[data-x|=a]", "p4");
    row("lang dash match", kPage, "[lang|=en]", "d1");
    row("prefix", kPage, "[title^=Hello]", "p4");
    // Every string starts with the empty string, but CSS lets an empty value match nothing for ^=,
    // $= and *=.
    row("empty prefix never matches", kPage, "[title^=\"\"]", "");
    row("suffix", kPage, "[title$='World']", "p4");
    row("substring", kPage, "[title*=\"lo W\"]", "p4");
    row("href prefix", kPage, "a[href^=\"/\"]", "a1");

    // Structural pseudo-classes.
    row("root", kPage, ":root", "html");
    // With no scoping element given, :scope stands for the root.
    row("scope is the root", kPage, ":scope", "html");
    row("scope with child", kPage, ":scope > body", "body");
    row("empty", kPage, ":empty", "s1");
    row("first child", kPage, "li:first-child", "l1");
    row("last child", kPage, "li:last-child", "l7");
    row("first child among mixed", kPage, "#d1 > :first-child", "p1");
    row("last child among mixed", kPage, "#d1 > :last-child", "p3");
    // The root counts as an only child although it has no parent element.
    row("only child", kPage, ":only-child", "html title a1 a2 ul");
    row("first of type", kPage, "#d1 > p:first-of-type", "p1");
    // The last of each type is judged among siblings of that type: s1 for the spans and p3 for the
    // paragraphs.
    row("last of type", kPage, "#d1 > :last-of-type", "s1 p3");
    row("only of type", kPage, "#d1 > :only-of-type", "s1");
    row("nth of type", kPage, "#d1 > :nth-of-type(2)", "p2");
    row("nth last of type", kPage, "#d1 > :nth-last-of-type(1)", "s1 p3");
    row("nth-child 2n+1", kPage, "li:nth-child(2n+1)", "l1 l3 l5 l7");
    row("odd", kPage, "li:nth-child(odd)", "l1 l3 l5 l7");
    row("even", kPage, "li:nth-child(even)", "l2 l4 l6");
    row("EVEN in capitals", kPage, "li:nth-child(EVEN)", "l2 l4 l6");
    // n = 0, 1, 2 gives positions 3, 2, 1; from n = 3 on the result is 0 or less, where no element
    // stands.
    row("-n+3", kPage, "li:nth-child(-n+3)", "l1 l2 l3");
    row("+5", kPage, "li:nth-child(+5)", "l5");
    row("2n+0", kPage, "li:nth-child(2n+0)", "l2 l4 l6");
    // n = 0 gives -2, which is no position; n = 1, 2, 3 gives 1, 4, 7.
    row("spaces around the sign", kPage, "li:nth-child( 3n - 2 )", "l1 l4 l7");
    row("n alone", kPage, "li:nth-child(n)", "l1 l2 l3 l4 l5 l6 l7");
    row("-n-1 matches nothing", kPage, "li:nth-child(-n-1)", "");
    row("0n+0 matches nothing", kPage, "li:nth-child(0n+0)", "");
    // n = 0, 1, 2 gives 5, 3, 1. The result is still listed in document order.
    row("-2n+5", kPage, "li:nth-child(-2n+5)", "l1 l3 l5");
    row("N in capitals", kPage, "li:nth-child(3N+1)", "l1 l4 l7");
    row("nth last child", kPage, "li:nth-last-child(2)", "l6");
    row("nth last child -n+2", kPage, "li:nth-last-child(-n+2)", "l6 l7");
    row("nth-child then child", kPage, "li:nth-child(2n+1) > a", "");

    // The paragraph e lies inside d, as no tag closes that item before it. It has the class x but
    // is counted among the children of d and not with the list items.
    const QByteArray of_page = "<ul><li id=a class=x><li id=b><li id=c class=x><li id=d class=x><p id=e class=x></ul>";
    // Counted among .x alone, a is first, c second and d third; b takes no number.
    row("nth-child of S", of_page, "li:nth-child(2 of .x)", "c");
    row("nth-last-child of S", of_page, "li:nth-last-child(1 of li.x)", "d");
    // The numbers are a = 1, c = 2, d = 3, so odd keeps a and d. The paragraph e is no li.x and
    // gets no number.
    row("odd of S", of_page, ":nth-child(odd of li.x)", "a d");
    row("of S with a list", of_page, ":nth-child(2 of #b, #c)", "c");

    // Logical pseudo-classes.
    row("not", kPage, "#d1 > :not(p)", "s1");
    row("not of a list", kPage, "#d1 > :not(.intro, span)", "p2 p3");
    row("not of a complex selector", kPage, "a:not(p > a)", "");
    row("not twice", kPage, "#d1 > p:not(.intro):not(.note)", "p3");
    row("is", kPage, ":is(#p1, #a1)", "p1 a1");
    row("is in a chain", kPage, ":is(#d1, #d2) > :is(p, ul)", "p1 p2 p3 ul");
    row("where", kPage, ":where(#d1, #d2) > p", "p1 p2 p3");

    // :has with each combinator.
    row("has descendant", kPage, "div:has(a)", "d1");
    row("has descendant, deeper", kPage, ":has(a[href])", "html body d1 p1");
    row("has child", kPage, "div:has(> p)", "d1");
    // The links sit one level deeper, inside paragraphs.
    row("has child not grandchild", kPage, "div:has(> a)", "");
    row("has next sibling", kPage, "p:has(+ span)", "p2");
    row("has subsequent sibling", kPage, "p:has(~ span)", "p1 p2");
    row("has complex relative", kPage, "div:has(> p > a[href])", "d1");
    // From p2 the chain goes to s1, then to p3, and ends at the link a2 inside p3.
    row("has sibling then descendant", kPage, "p:has(+ span + p a)", "p2");
    row("has descendant chain", kPage, "div:has(ul li)", "d2");
    // The whole inner chain must lie below the element tested. The div here is an ancestor of ul,
    // so it can't serve as the first step.
    row("has chain stays inside", kPage, "ul:has(div li)", "");
    row("has list", kPage, "div:has(span, li)", "d1 d2");
    row("has with nth", kPage, ":has(> li:nth-child(7))", "ul");
    // From l5 the chain reaches l6 and then l7, which is the last child; from l4 it would end at
    // l6.
    row("has sibling chain", kPage, "li:has(+ li + li:last-child)", "l5");
    row("not has", kPage, "div:not(:has(ul))", "d1");
    // The pair is d1 and p4, both children of body, so body and its ancestor html match.
    row("has sibling pair below", kPage, ":has(div ~ p)", "html body");
    row("has sibling pair stays inside", kPage, "div:has(div ~ p)", "");
    // The sibling that holds a link is p3, so p1 and p2 match while p3 has no later sibling to
    // offer.
    row("has later sibling's child", kPage, "p:has(~ p > a)", "p1 p2");
    row("not has sibling pair", kPage, "div:not(:has(p ~ span))", "d2");

    // Links, language, direction, text.
    const QByteArray links = "<a id=l1 href=x></a><a id=l2></a><map><area id=l3 href=y></map><link id=l4 href=z>";
    row("link", links, ":link", "l1 l3");
    row("any-link", links, ":any-link", "l1 l3");
    // The language is inherited: by the [lang|=en] row above, d1 is the element with the
    // attribute, and its paragraphs match through it. p4 is outside d1.
    row("lang prefix", kPage, "p:lang(en)", "p1 p2 p3");
    row("lang full", kPage, "#d1 > :lang(\"en-us\")", "p1 p2 s1 p3");
    row("lang other", kPage, ":lang(de)", "");
    row("lang wildcard", kPage, "span:lang(\"*-US\")", "s1");
    row("lang list", kPage, "span:lang(fr, en)", "s1");
    // Covers a direction that is set, inherited, set in capitals, worked out from the text for
    // dir=auto, and worked out likewise for a bdi element that has no dir attribute.
    const QByteArray dirs = QString::fromUtf8("<div id=r dir=rtl><p id=rp></p><p id=lp dir=LTR></p></div>"
                                              "<p id=auto dir=auto>שלום</p><p id=auto2 dir=auto>hello</p>"
                                              "<bdi id=bdi>مرحبا</bdi>").toUtf8();
    row("dir rtl", dirs, ":dir(rtl)", "r rp auto bdi");
    row("dir ltr", dirs, "p:dir(ltr)", "lp auto2");
    // Any identifier is accepted and simply matches nothing, because an element's direction comes
    // out as ltr or rtl. A quoted argument is refused instead, as invalid_data() shows.
    row("dir other identifier", dirs, "p:dir(up), :dir(auto)", "");
    row("contains", kPage, "p:contains(\"Two\")", "p2");
    row("contains across elements", kPage, "p:contains(\"One 1\")", "p1");
    row("contains identifier", kPage, "p:contains(last)", "p4");
    row("contains is case-sensitive", kPage, "p:contains(\"two\")", "");

    // Forms.
    row("checked", kForm, ":checked", "cb r o1 o4 o6 o9");
    row("disabled", kForm, ":disabled", "o7 g1 o8 fs in_fs ta2 b1");
    row("enabled inputs", kForm, "input:enabled", "cb cb2 r in_legend t1 t2 hid");
    row("required", kForm, ":required", "t1");
    row("optional inputs", kForm, "input:optional", "cb cb2 r in_legend in_fs t2 hid");
    row("read-write", kForm, ":read-write", "in_legend t1 ta ce ces");
    row("read-only textarea", kForm, "textarea:read-only", "ta2");
    row("optional button", kForm, "button:optional", "b1");
    const QByteArray foreign = "<svg id=s><circle id=c></circle></svg><math id=m><mi id=mi>x</mi></math><p id=p></p>";
    // SVG and MathML elements are neither read-only nor read-write, so the row below finds nothing
    // either.
    row("read-only is for HTML elements", foreign, "[id]:read-only", "p");
    row("read-write neither", foreign, "svg:read-write, circle:read-write, mi:read-write", "");
    row("only the last checked radio of a group", kStates, "input:checked",
        "r3 u4 u5 c1 c3 w2 r5 r6 r7");
    // r1 and r2 are listed here but not in the row above: :default goes by the checked attribute,
    // :checked by the state after the radio group has settled on one button.
    row("default", kStates, ":default", "r1 r2 r3 u4 u5 c1 c3 w2 b2 r4 r5 r6 b6 r7 o2");
    row("indeterminate", kStates, ":indeterminate", "u1 u2 u3 q1 q2 p1");
    // In range does not mean valid: n6, n11 and d9 appear here and again under invalid. The valid
    // n4, n12 and n14 appear in neither range row.
    row("in range", kStates, ":in-range", "n1 n5 n6 n7 n11 n13 d1 d8 d9 h4 h8");
    row("out of range", kStates, ":out-of-range", "n2 n3 n10 n15 d2 d3 d4 d5 d6 d7");
    row("invalid", kStates, ":invalid",
        "f1 c2 q1 q2 s2 s4 n2 n3 n6 n10 n11 n15 d2 d3 d4 d5 d6 d7 d9 e2 e4 e6 e9 t2 t4 t5 t12 a1 fs1 fi1");
    row("valid", kStates, ":valid",
        "r1 r2 r3 u1 u2 u3 u4 u5 c1 c3 w1 w2 b2 b3 r4 r5 f2 r6 b6 b7 r7 s1 s3 n1 n4 n5 n7 n12 n13 n14 d1 d8 "
        "e1 e3 e5 e7 e8 e10 t1 t3 t6 t7 t8 a2 a4 fs2 fi2 h1 h2 h3 h4 h5 h6 h7 h8 h9 h10");
    // Valid and invalid are not opposites. A control barred from validation matches neither, so
    // negating one of them does not give the other.
    row("barred from validation", kStates, "input:not(:valid):not(:invalid)", "b4 b5 n8 n9 t9 t10 t11 dl1");
    row("placeholder shown", kStates, ":placeholder-shown", "h1 h3 h4 h6 h9 h10");
    row("not defined", kStates, ":not(:defined)", "x1 x3 x5");
    row("defined in SVG", kStates, "svg :defined", "sa1 sa2 sa3 sx");
    row("SVG links", kStates, ":any-link", "sa1 sa2");
    row("SVG link", kStates, "svg :link", "sa1 sa2");
    // The processing instruction in a does not count as content, but the single space in b is a
    // text node and does.
    row("empty with a processing instruction", "<p id=a><?t d?></p><p id=b> </p>", "p:empty", "a");
    row("type value without case", kForm, "[type=checkbox]", "cb cb2");
    // HTML compares the value of type without case unless told otherwise. The s flag turns that
    // off, and cb2 drops out.
    row("s flag keeps case", kForm, "[type=checkbox s]", "cb");

    // The end of the selector closes what is open.
    row("open attribute", kPage, "a[href", "a1");
    row("open attribute with value", kPage, "[title=\"Hello World\"", "p4");
    row("open attribute with flag", kPage, "[data-x=\"A-B C\" i", "p4");
    row("open pseudo-class", kPage, "p:not(.intro", "p2 p3 p4");
    row("open :has()", kPage, "div:has(a", "d1");
    row("open An+B", kPage, "li:nth-child(2n+1", "l1 l3 l5 l7");
    // Leaving out l1 makes l2 the first, l4 the third and l6 the fifth, so odd picks the items
    // with even ids.
    row("open An+B with of", kPage, "li:nth-child(odd of :not(#l1)", "l2 l4 l6");
    // Three constructs are open at the end: the attribute, :not( and :is(. CSS closes them all,
    // which leaves the paragraphs without a class.
    row("nested open", kPage, "p:is(:not([class", "p3 p4");

    // Comments between tokens.
    row("comment before combinator", kPage, "p +/* note */ p", "p2");
    row("comment at the start", kPage, "/* c */ #p2", "p2");
    row("comment inside a compound", kPage, "#p1/**/.intro", "p1");
    row("comments around a combinator", kPage, "div /* x */ > /**/ p", "p1 p2 p3");
    row("comment inside brackets", kPage, "[/**/data-x/**/=/**/\"a-b c\"/**/]", "p4");
    // Comment marks inside a string are ordinary characters, so this compares with the full text
    // and does not shrink to "Hello" or nothing.
    row("comment-like text in a string", kPage, "[title=\"/* Hello */\"]", "");
    row("comment open to the end", kPage, "#p4 /* open", "p4");
    row("comment-like text in a matching string", escapes_for_comments(), "[id=\"a/*b\"]", "a/*b");

    // Escapes.
    const QByteArray escapes = QString::fromUtf8("<p id=\"foo:bar\"></p><p id=c123 class=123></p><p id=a.b></p>"
                                                 "<p id=ünï></p><p id=\"sp ace\"></p><p id=q class='\"'></p>").toUtf8();
    row("escaped colon", escapes, "#foo\\:bar", "foo:bar");
    // \31 is the digit 1, written as an escape because a class name can't start with a bare digit.
    // The space ends the escape and is swallowed; without it, \3123 would be read as one code
    // point.
    row("hex escape of a digit", escapes, ".\\31 23", "c123");
    row("escaped dot", escapes, "#a\\.b", "a.b");
    row("hex escape of a letter", escapes, "#\\FC nï", QString::fromUtf8("ünï"));
    row("non-ASCII in a name", escapes, QString::fromUtf8("#ünï").toUtf8().constData(), QString::fromUtf8("ünï"));
    QTest::newRow("escaped space") << escapes << "#sp\\ ace" << QStringList{"sp ace"};
    row("escaped quote in string", escapes, "[class=\"\\\"\"]", "q");
    // 3A is the code of the colon. The space after it belongs to the escape, so the value is
    // foo:bar without a space.
    row("string escape", escapes, "[id='foo\\3A bar']", "foo:bar");
    // The second paragraph would match if the NUL were dropped instead of replaced.
    const QByteArray replaced = "<p id=\"x&#xFFFD;y\"></p><p id=xy></p>";
    // The length is given because the text would otherwise end at the NUL: #, x, NUL and y make 4
    // characters, and the next row has 10.
    QTest::newRow("NUL reads as U+FFFD") << replaced << QString::fromUtf8("#x\0y", 4) << QStringList{QString::fromUtf8("x\uFFFDy")};
    QTest::newRow("NUL in a string") << replaced << QString::fromUtf8("[id='x\0y']", 10) << QStringList{QString::fromUtf8("x\uFFFDy")};

    // Case rules.
    const QByteArray standard = "<!DOCTYPE html><div id=Main class=Box><input id=i2 type=text name=Q></div>";
    // The same elements as above without the doctype, which puts the document in quirks mode,
    // where ids and classes are compared without case.
    const QByteArray quirks = "<div id=Main class=Box><input id=i2 type=text name=Q></div>";
    row("id case-sensitive", standard, "#main", "");
    row("id exact case", standard, "#Main", "Main");
    row("class case-sensitive", standard, ".box", "");
    row("tag without case", standard, "DIV", "Main");
    row("other values keep case", standard, "[name=q]", "");
    row("i flag on other values", standard, "[name=q i]", "i2");
    row("attribute name without case", standard, "[TYPE=text]", "i2");
    row("quirks mode id without case", quirks, "#main", "Main");
    row("quirks mode class without case", quirks, ".box", "Main");

    const QByteArray transitional = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
                                    "<div id=Main class=Box></div>";
    // The system identifier makes the difference: with it this doctype gives limited quirks mode,
    // which still compares classes with case.
    const QByteArray limited = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                               "\"http://www.w3.org/TR/html4/loose.dtd\"><div id=Main class=Box></div>";
    row("HTML 4.01 Transitional without system id is quirks", transitional, ".box", "Main");
    row("HTML 4.01 Transitional with system id is limited quirks", limited, ".box", "");

    // Foreign content and templates.
    const QByteArray svg = "<svg id=s><clipPath id=c></clipPath><foreignObject id=f><p id=fp></p></foreignObject></svg>";
    row("SVG mixed-case name", svg, "clipPath", "c");
    row("SVG names without case too", svg, "clippath, SVG", "s c");
    row("HTML inside SVG", svg, "foreignObject > p", "fp");
    const QByteArray svg_attributes = "<svg id=s2 viewBox='0 0 1 1'></svg>";
    // sa has its link target in the XLink namespace, sb and ha in a plain href, so the three tell
    // apart how the attribute name is looked up.
    const QByteArray xlink = "<svg><a id=sa xlink:href=#x></a><a id=sb href=#y></a></svg><a id=ha href=#z></a>";
    row("attribute without prefix is in no namespace: not xlink:href", xlink, "a[href]", "sb ha");
    row("xlink:href is not a local name", xlink, "[xlink\\:href]", "");
    row("SVG attribute name without case", svg_attributes, "[viewbox]", "s2");
    const QByteArray templ = "<template id=t><p id=inner></p></template><p id=outer></p>";
    row("template contents are not searched", templ, "p", "outer");
    row("template itself is found", templ, "template", "t");
    // The contents of a template are kept in a separate fragment and are not its children, so it
    // is empty even with a paragraph in its markup.
    row("template is empty", templ, "template:empty", "t");
}

void TestCssSelectors::matching() {
    QFETCH(QByteArray, page);
    QFETCH(QString, selector);
    QFETCH(QStringList, ids);
    // The lists are compared whole, so a wrong order or a repeated element fails just as a missing
    // one does.
    QCOMPARE(ids_matching(page, selector), ids);
}

void TestCssSelectors::invalid_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("message");
    // The selector serves as the row's name and is quoted again at the end of the message.
    // Positions count characters from 0.
    const auto row = [](const char* selector, const char* what) {
        QTest::newRow(selector) << QString::fromUtf8(selector)
                                << QStringLiteral("Invalid selector: %1 in '%2'").arg(QString::fromUtf8(what), QString::fromUtf8(selector));
    };
    row("div > p)", "unexpected ')' at position 7");
    row("   ", "empty selector at position 0");
    // When the text runs out, the position is its length, here 4.
    row("div,", "unexpected end of selector at position 4");
    row(",p", "unexpected ',' at position 0");
    row("div >", "expected a selector after '>' at position 5");
    row("div > , p", "expected a selector after '>' at position 6");
    row("p >> a", "unexpected '>' at position 3");
    row("div % p", "unexpected '%' at position 4");
    row("div*", "a type selector must come first in a compound selector at position 3");
    row("#1a", "expected a name after '#' at position 1");
    row("p.", "expected a class name after '.' at position 2");
    row("a[=x]", "expected an attribute name at position 2");
    row("a[href=]", "expected an attribute value (an identifier or a quoted string) at position 7");
    row("a[href=1]", "expected an attribute value (an identifier or a quoted string) at position 7");
    row("a[href=\"x]", "unclosed string at position 7");
    row("a[href=x y]", "unknown attribute flag 'y' (expected i or s) at position 9");
    row("a[x~x]", "expected ']' or an attribute matcher (=, ~=, |=, ^=, $=, *=) at position 3");
    row("ns|div", "namespace prefixes are not supported at position 0");
    // The position is that of the first colon. The next row shows that the old one-colon spelling
    // is recognized as a pseudo-element too.
    row("p::before", "pseudo-element '::before' is not supported: it selects no element of the page at position 1");
    row("p:after", "pseudo-element ':after' is not supported: it selects no element of the page at position 1");
    row("a:hover", "':hover' depends on a live browser and is not supported at position 1");
    row("a:visited", "':visited' depends on a live browser and is not supported at position 1");
    row("input:focus", "':focus' depends on a live browser and is not supported at position 5");
    row("p:foo", "unknown pseudo-class ':foo' at position 1");
    // A name that is recognized but not handled gets "unsupported", unlike the unknown name in the
    // row above.
    row("p:blank", "unsupported pseudo-class ':blank' at position 1");
    row("p:foo(1)", "unknown pseudo-class ':foo()' at position 1");
    row(":first-child(1)", "':first-child' takes no argument at position 0");
    row(":nth-child", "':nth-child' needs an argument in parentheses at position 0");
    // Errors in An+B point at the start of the argument, not at the faulty character:
    // "li:nth-child(" is 13 characters long.
    row("li:nth-child(2n+)", "invalid An+B expression at position 13");
    row("li:nth-child(+ 5)", "invalid An+B expression at position 13");
    row("li:nth-child(3 n)", "invalid An+B expression at position 13");
    row("li:nth-child(n+-1)", "invalid An+B expression at position 13");
    row("li:nth-child()", "invalid An+B expression at position 13");
    // The "of" part belongs to nth-child and nth-last-child; the of-type forms do not take it.
    row("li:nth-of-type(2 of .x)", "invalid An+B expression at position 15");
    row("li:nth-child(2 of)", "invalid An+B expression at position 13");
    row("p:not()", "unexpected ')' at position 6");
    // The end of the text closes the parenthesis but does not complete a formula that stops after
    // its sign.
    row("li:nth-child(2n+", "invalid An+B expression at position 13");
    row("a[href=", "expected an attribute value (an identifier or a quoted string) at position 7");
    row("p:not(", "unexpected end of selector at position 6");
    row("p/**/p", "a comment cannot join two names at position 1");
    row("p /* a */ /", "unexpected '/' at position 10");
    // The backslash makes the slash part of the name, so no comment starts here. The name is "a/"
    // and the star at position 4 is read as a misplaced universal selector.
    row("#a\\/*b*/", "a type selector must come first in a compound selector at position 4");
    row("p:has()", "unexpected ')' at position 6");
    row(":has(:has(p))", "':has()' cannot be nested inside ':has()' at position 5");
    // The ban reaches through :not(); the position is that of the inner :has.
    row("a:has(b:not(:has(c)))", "':has()' cannot be nested inside ':has()' at position 12");
    row("p:dir(\"rtl\")", "':dir()' takes ltr or rtl at position 6");
    row("p:dir()", "':dir()' takes ltr or rtl at position 6");
    row("p:contains()", "':contains()' takes a quoted text at position 11");
}

void TestCssSelectors::invalid() {
    QFETCH(QString, selector);
    QFETCH(QString, message);
    try {
        Selector::parse(selector);
        QFAIL("the selector was accepted");
    } catch (const SelectorError& error) {
        // The whole text is compared, so a change in wording, position or quoting shows up.
        QCOMPARE(error.message(), message);
    }
}

void TestCssSelectors::nesting_limit_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("refused_at");  // where the 65th level starts; -1: accepted
    // Without a limit, 10,000 open levels overflow the stack of the recursive parser.
    QTest::newRow(":is( x 10,000, never closed") << ":is(" << "" << 10000 << 256;
    // ":is(" has 4 characters, so 64 levels take up positions 0 to 255 and the 65th starts at 4 *
    // 64 = 256. The closing parentheses play no part, as the parser stops before it gets to them.
    QTest::newRow(":is( x 10,000, closed") << ":is(" << "p" << 10000 << 256;
    QTest::newRow(":not( x 65") << ":not(" << "p" << 65 << 320;
    QTest::newRow(":not( x 64") << ":not(" << "p" << 64 << -1;
    // Each repeat opens two levels, so 32 repeats reach the limit of 64 exactly.
    QTest::newRow("of :where( x 32, 64 levels") << ":nth-child(1 of :where(" << "p" << 32 << -1;
    // One repeat is 23 characters long. After 32 of them 64 levels are open, and the next
    // :nth-child( starts the 65th at 23 * 32 = 736.
    QTest::newRow("of :where( x 33, 66 levels") << ":nth-child(1 of :where(" << "p" << 33 << 23 * 32;
    QTest::newRow(":is( x 63 around :has()") << ":is(" << "p:has(b)" << 63 << -1;
    // :has() counts as a level as well. It stands after 64 times ":is(" and the letter p, at 256 +
    // 1.
    QTest::newRow(":is( x 64 around :has()") << ":is(" << "p:has(b)" << 64 << 4 * 64 + 1;
}

void TestCssSelectors::nesting_limit() {
    QFETCH(QString, open);
    QFETCH(QString, inner);
    QFETCH(int, repeats);
    QFETCH(int, refused_at);
    QString selector = open.repeated(repeats) + inner;
    // Closes as many parentheses as one repeat opens, two for the :nth-child rows. An empty inner
    // part leaves them all open.
    if (!inner.isEmpty()) selector += QString(open.count(u'('), u')').repeated(repeats);
    try {
        const Selector parsed = Selector::parse(selector);
        QVERIFY2(refused_at < 0, "the selector was accepted");
        // The p is the one match for all accepted rows. The 64 :not( cancel out in pairs; an odd
        // number would select the other elements instead.
        QCOMPARE(zimbrel::css::select(parsed, HtmlDocument("<p><b></b></p>").elements()).size(), std::size_t(1));
    } catch (const SelectorError& error) {
        // The text below takes the first 200 characters, so a refused row needs a selector at
        // least that long; the shortest here has 328.
        QVERIFY2(refused_at >= 0, qPrintable(error.message()));
        // A copy of the selector cut off, so that the message box stays readable.
        QCOMPARE(error.message(), QStringLiteral("Invalid selector: selectors nested more than 64 levels deep at "
                                                 "position %1 in '%2...'")
                                      .arg(refused_at)
                                      .arg(selector.first(200)));
    }
}

void TestCssSelectors::compiled_once_matched_many_times() {
    // What a selection works out per document (positions among "of S", :has() counts)
    // must not leak into the next document.
    const Selector selector = Selector::parse(u"li:nth-child(2 of .x), div:has(> p)");
    // Captures the one compiled selector by reference and runs it on a fresh document each time.
    const auto ids = [&](const QByteArray& page) {
        const HtmlDocument document(page);
        QStringList out;
        for (const std::uint32_t index : zimbrel::css::select(selector, document.elements()))
        {
            const auto& table = document.elements();
            // The id is read without a check, so each element the selector matches in these pages
            // must have one.
            const std::string_view id = table.find_attribute(table[index], "id")->value;
            out << QString::fromUtf8(id.data(), qsizetype(id.size()));
        }
        return out;
    };
    QCOMPARE(ids("<ul><li id=a class=x><li id=b class=x></ul>"), QStringList{"b"});
    // The div matches through its child p. In the list, e has no class x, f is the first .x and c
    // the second, though c is the third child. Positions kept from the page before would pick the
    // wrong item.
    QCOMPARE(ids("<div id=d><p id=p></p></div><ul><li id=e><li id=f class=x><li id=c class=x></ul>"),
             (QStringList{"d", "c"}));
    // Nothing here can match, so any result left over from an earlier page would show.
    QCOMPARE(ids("<div id=g></div>"), QStringList{});
}

void TestCssSelectors::deep_tree_does_not_exhaust_the_stack() {
    // Far deeper than any real page; matching and item building walk without recursion
    // on the tree's depth.
    const int depth = 100000;
    QByteArray page;
    // The spans are left open, so each one nests inside the one before.
    for (int i = 0; i < depth; ++i) page += "<span>";
    page += "<b id=leaf>x</b>";
    const HtmlDocument document(page);
    const auto items = zimbrel::element_items(document, Selector::parse(u"body > span"), QStringLiteral("u"));
    // Just the outermost span is a child of body, so one item comes back however deep the rest
    // goes.
    QCOMPARE(items.size(), 1);
    QCOMPARE(ids_matching(page, "span b"), QStringList{"leaf"});
}

void TestCssSelectors::failing_chain_over_deep_nesting_stays_linear() {
    // Without stopping early, the failing selectors below try every choice of three or
    // four ancestors out of 400 for each of the 400 elements: billions of steps.
    QByteArray page;
    // Nothing is closed, so div and span alternate down through 800 levels.
    for (int i = 0; i < 400; ++i) page += "<div><span>";
    // There is no section element, nor a p for the next row, so the leftmost step fails for any
    // choice of the others.
    QCOMPARE(ids_matching(page, "section div span div span"), QStringList{});
    QCOMPARE(ids_matching(page, "p ~ div div span div span"), QStringList{});
    // The first three steps fix the outermost span. Below it a match needs two more divs above it,
    // which the third span is the first to have, so spans 3 to 400 match: 398.
    QCOMPARE(ids_matching(page, "body > div > span div div span").size(), 399 - 1);
}

// Supplies main() with a core application and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCssSelectors)
#include "test_css_selectors.moc"
