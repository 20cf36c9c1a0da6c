// The document layer: encoding found from the bytes, the text and markup of an element,
// and the keys of its item.
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>

#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/encoding.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/html/tree_builder.h"

using zimbrel::ResultItem;
using zimbrel::ResultList;
using zimbrel::css::Selector;
using zimbrel::html::HtmlDocument;

namespace {

// Expected value of each item's "url" key. The fixture pages carry no address of their own, so it
// has to be passed in beside the document.
const QString kUrl = QStringLiteral("https://example.test/page");

// The document is a local here, while callers read the list after it is destroyed, so these tests
// also rely on items that do not point back into it.
ResultList items_of(const QByteArray& bytes, const QString& selector) {
    const HtmlDocument document(bytes);
    return zimbrel::element_items(document, Selector::parse(selector), kUrl);
}

// An absent key comes back as a visible "<missing>", so the comparison fails with a readable
// message instead of dereferencing null. The value must hold a QString: std::get throws for
// another alternative.
QString text_of(const ResultItem& item, const QString& key) {
    const auto* value = item.find(key);
    return value ? std::get<QString>(*value) : QStringLiteral("<missing>");
}

// Builds UTF-16 fixtures from readable text. The byte-order mark is written just when asked for,
// since it is what the document goes by in those rows.
QByteArray encoded(const QString& text, QStringConverter::Encoding encoding, bool bom) {
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

}  // namespace

// Qt Test runs the private slots in declaration order. A slot named X_data fills a table, and X
// then runs once per row, fetching the columns by name, so a column's name and type must agree in
// both.
class TestHtmlDocument : public QObject {
    Q_OBJECT

private slots:
    void text_and_markup_data();
    void text_and_markup();
    void item_keys_data();
    void item_keys();
    void encoding_data();
    void encoding();
    void encoding_labels_data();
    void encoding_labels();
    void body_text_for_regex_data();
    void body_text_for_regex();
    void text_that_is_not_html_data();
    void text_that_is_not_html();
    void items_follow_document_order_and_carry_url_and_time();
    void document_outlives_its_bytes_data();
    void document_outlives_its_bytes();
    void stop_check_ends_the_parse();
    void million_levels_parse_select_and_serialise();
};

// Each selector must match exactly one element of its page. "text" is what the element's item
// shows as text, "html" its markup written back from the tree, so it differs from the source
// wherever the parser normalised something.
void TestHtmlDocument::text_and_markup_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    // The pieces are "Hello ", "world" and "!". Trimming the first loses the space before "world",
    // while the markup keeps it.
    QTest::newRow("pieces trimmed and joined with nothing")
        << QByteArray("<p>Hello <b>world</b>!</p>") << "p" << "Helloworld!" << "<p>Hello <b>world</b>!</p>";
    // Pieces made of nothing but line breaks and indentation trim to empty and add nothing,
    // leaving "one" and "two".
    QTest::newRow("white space between pieces dropped")
        << QByteArray("<ul>\n  <li> one </li>\n  <li>\ttwo\n</li>\n</ul>") << "ul" << "onetwo"
        << "<ul>\n  <li> one </li>\n  <li>\ttwo\n</li>\n</ul>";
    // Trimming counts U+00A0 as white space, but it works on the ends of a piece, so the one
    // between x and y survives.
    QTest::newRow("no-break space trimmed from the text, written as an entity")
        << QByteArray("<p>&nbsp;x&nbsp;y&nbsp;</p>") << "p" << QString::fromUtf8("x\u00a0y")
        << "<p>&nbsp;x&nbsp;y&nbsp;</p>";
    // The source attributes are unquoted or have no value; both come back quoted, the missing
    // value as an empty string.
    QTest::newRow("void elements have no end tag")
        << QByteArray("<p>a<br>b<img src=x><input disabled></p>") << "p" << "ab"
        << "<p>a<br>b<img src=\"x\"><input disabled=\"\"></p>";
    // Quotes need no escaping in text, so they come back bare; compare the attribute row below.
    QTest::newRow("text escaped")
        << QByteArray("<p>a &amp; b &lt; c &gt; d \"q\" 'r'</p>") << "p" << "a & b < c > d \"q\" 'r'"
        << "<p>a &amp; b &lt; c &gt; d \"q\" 'r'</p>";
    // The value arrives in single quotes and leaves in double ones, so its inner double quotes
    // have to become &quot; or they would end the attribute.
    QTest::newRow("attribute values escaped, always double-quoted")
        << QByteArray("<a title='say \"hi\" & <go>' data-x=plain>x</a>") << "a" << "x"
        << "<a title=\"say &quot;hi&quot; &amp; &lt;go&gt;\" data-x=\"plain\">x</a>";
    // Escaping "a<b && c" would change the script, as references are not decoded inside script and
    // style when the markup is parsed again.
    QTest::newRow("script and style: raw in markup, left out of the text")
        << QByteArray("<div>a<script>if (a<b && c) {}</script><style>p>a{}</style>b</div>") << "div" << "ab"
        << "<div>a<script>if (a<b && c) {}</script><style>p>a{}</style>b</div>";
    // Leaving scripts out applies to those below the selected element. When the script itself is
    // selected, as for JSON-LD, its content is the text.
    QTest::newRow("selected script keeps its own text")
        << QByteArray("<script type=\"application/ld+json\">{\"a\": \"<b>\"}</script>") << "script"
        << "{\"a\": \"<b>\"}" << "<script type=\"application/ld+json\">{\"a\": \"<b>\"}</script>";
    // Unlike in a script, references are decoded here, but "<b" opens no tag. The decoded "a<b &
    // c" is then escaped again on the way out.
    QTest::newRow("textarea and title text are escaped text")
        << QByteArray("<textarea>a<b &amp; c</textarea>") << "textarea" << "a<b & c"
        << "<textarea>a&lt;b &amp; c</textarea>";
    QTest::newRow("comments kept in markup, not in text")
        << QByteArray("<div>a<!-- note -->b</div>") << "div" << "ab" << "<div>a<!-- note -->b</div>";
    QTest::newRow("template contents in markup, not in text")
        << QByteArray("<div><template><p>x</p></template>y</div>") << "div" << "y"
        << "<div><template><p>x</p></template>y</div>";
    // Tag and attribute names are folded, values are not: ID=B becomes id="B".
    QTest::newRow("names in lower case")
        << QByteArray("<DIV CLASS=a ID=B>x</DIV>") << "div" << "x" << "<div class=\"a\" id=\"B\">x</div>";
    // HTML names are folded to lower case, but the parser restores the SVG spelling of viewBox and
    // clipPath, and the markup has to show it.
    QTest::newRow("SVG keeps its mixed-case names")
        << QByteArray("<svg viewBox=\"0 0 1 1\"><clipPath id=c></clipPath></svg>") << "svg" << ""
        << "<svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"></clipPath></svg>";
    QTest::newRow("foreign attribute prefixes written back")
        << QByteArray("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><a xlink:href=\"#x\">l</a></svg>") << "svg a"
        << "l" << "<a xlink:href=\"#x\">l</a>";
    // The second "a" is dropped. The attribute behind it must still get its SVG spelling, viewbox
    // to viewBox, and the self-closed rect is written with an end tag.
    QTest::newRow("SVG attribute after a duplicate valueless one keeps its case")
        << QByteArray("<svg><rect a a viewbox=\"0 0 1 1\"/></svg>") << "rect" << ""
        << "<rect a=\"\" viewBox=\"0 0 1 1\"></rect>";
    // A CDATA section is honoured inside foreign content. Its "<" is plain text, so it comes back
    // as &lt; without the CDATA wrapper.
    QTest::newRow("CDATA in SVG is text")
        << QByteArray("<svg><text><![CDATA[a<b]]></text></svg>") << "text" << "a<b" << "<text>a&lt;b</text>";
    // Trees as Chromium builds them under the current standard.
    QTest::newRow("text at the end of a form stays in it")
        << QByteArray("<form>Remember me </form>") << "form" << "Remember me" << "<form>Remember me </form>";
    QTest::newRow("select keeps div, span, hr and svg")
        << QByteArray("<select><div>a</div><span>b</span><hr><svg></svg><option>c</option></select>") << "select"
        << "abc" << "<select><div>a</div><span>b</span><hr><svg></svg><option>c</option></select>";
    // Selecting body shows the two elements as siblings; had the p stayed open, the dialog would
    // sit inside it.
    QTest::newRow("dialog closes an open p")
        << QByteArray("<p>a<dialog>b</dialog>") << "body" << "ab" << "<body><p>a</p><dialog>b</dialog></body>";
    QTest::newRow("search closes an open p")
        << QByteArray("<p>a<search>b</search>") << "body" << "ab" << "<body><p>a</p><search>b</search></body>";
    QTest::newRow("isindex is an ordinary element")
        << QByteArray("<isindex prompt=x>") << "body" << "" << "<body><isindex prompt=\"x\"></isindex></body>";
    // As a void element it would lose its end tag and leave "a" outside. Here "a" stays within and
    // "b" follows as a sibling.
    QTest::newRow("menuitem is not void")
        << QByteArray("<menuitem>a</menuitem>b") << "body" << "ab" << "<body><menuitem>a</menuitem>b</body>";
    // Being void, keygen takes no content, so "a" becomes its sibling inside the select.
    QTest::newRow("keygen in select is void")
        << QByteArray("<select><keygen>a</select>") << "body" << "a" << "<body><select><keygen>a</select></body>";
    // No open element matches </x-b>, so x-a stays open and takes the "b" as well, until the input
    // ends.
    QTest::newRow("end tag of another unknown element ignored")
        << QByteArray("<x-a>a</x-b>b") << "x-a" << "ab" << "<x-a>ab</x-a>";
    // In standards mode a table start tag closes an open p. This doctype puts the document in
    // quirks mode, where the table stays inside the paragraph.
    QTest::newRow("HTML 4.01 Transitional without system id: quirks, table inside p")
        << QByteArray("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>x<table></table>") << "body"
        << "x" << "<body><p>x<table></table></p></body>";
    // The tbody is implied, and the second td closes the first.
    QTest::newRow("parser repairs the tree")
        << QByteArray("<table><tr><td>1<td>2</table>") << "table" << "12"
        << "<table><tbody><tr><td>1</td><td>2</td></tr></tbody></table>";
    // &copy has no semicolon; it is one of the legacy names that are still decoded without one.
    QTest::newRow("character references decoded in text")
        << QByteArray("<p>&eacute;&#x263A;&copy</p>") << "p" << QString::fromUtf8("é☺©") << QString::fromUtf8("<p>é☺©</p>");
}

// QCOMPARE returns from the slot when it fails, so the size check has to come before items[0] is
// touched.
void TestHtmlDocument::text_and_markup() {
    QFETCH(QByteArray, page);
    QFETCH(QString, selector);
    QFETCH(QString, text);
    QFETCH(QString, html);
    const ResultList items = items_of(page, selector);
    QCOMPARE(items.size(), 1);
    QCOMPARE(text_of(items[0], "text"), text);
    QCOMPARE(text_of(items[0], "html"), html);
}

// "keys" is the full key list in order. "attribute_values" holds the values of the attr_ keys
// alone, in that same order.
void TestHtmlDocument::item_keys_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("attribute_values");

    // Keys that are present for an element without attributes. The attr_ keys follow them.
    const QStringList base{"tag", "text", "html", "url", "timestamp"};
    QTest::newRow("no attributes: five keys") << QByteArray("<p>x</p>") << "p" << base << QStringList{};
    // The class attribute is not split into a list: both spaces in "c  d" survive.
    QTest::newRow("href then class: seven keys, class one text")
        << QByteArray("<a href=\"/h\" class=\"c  d\">x</a>") << "a" << base + QStringList{"attr_href", "attr_class"}
        << QStringList{"/h", "c  d"};
    // The attributes are neither sorted nor grouped. An empty value and a missing one both read as
    // an empty text.
    QTest::newRow("start-tag order, empty values")
        << QByteArray("<input value=\"\" type=text disabled name=q>") << "input"
        << base + QStringList{"attr_value", "attr_type", "attr_disabled", "attr_name"}
        << QStringList{"", "text", "", "q"};
    // Names are compared after folding, so HREF counts as a second href and its 2 is lost.
    QTest::newRow("first of two duplicates wins")
        << QByteArray("<a href=1 HREF=2>x</a>") << "a" << base + QStringList{"attr_href"} << QStringList{"1"};
    // Dropping the second "a" must not disturb the tokenizer's hold on the next name: "c" has to
    // come out as its own key.
    QTest::newRow("names after a duplicate valueless attribute stay whole")
        << QByteArray("<p a b a c>x</p>") << "p" << base + QStringList{"attr_a", "attr_b", "attr_c"}
        << QStringList{"", "", ""};
    // The slash separates attributes just as a space does. With both repeats of "a" dropped, 5
    // must still belong to c and 6 to d.
    QTest::newRow("value after a duplicate valueless attribute kept, across a solidus")
        << QByteArray("<p a b a/c=5 a d=6>x</p>") << "p" << base + QStringList{"attr_a", "attr_b", "attr_c", "attr_d"}
        << QStringList{"", "", "5", "6"};
    QTest::newRow("repeated duplicates dropped")
        << QByteArray("<p a a a c>x</p>") << "p" << base + QStringList{"attr_a", "attr_c"} << QStringList{"", ""};
    // In a value, &copy without a semicolon stays literal because "=" follows it, which keeps
    // query strings intact. &lt at the end of the title has nothing after it and is decoded.
    QTest::newRow("references decoded in values, except legacy ones before =")
        << QByteArray("<a href=\"?a=1&amp;b=2&copy=3\" title=\"&copy;&lt\">x</a>") << "a"
        << base + QStringList{"attr_href", "attr_title"} << QStringList{"?a=1&b=2&copy=3", QString::fromUtf8("©<")};
    // Foreign attributes are keyed by their qualified name, prefix included.
    QTest::newRow("xlink: and xml: prefixes kept on SVG attributes")
        << QByteArray("<svg><a xlink:href=\"#x\" xml:lang=en>l</a></svg>") << "svg a"
        << base + QStringList{"attr_xlink:href", "attr_xml:lang"} << QStringList{"#x", "en"};
    // The xmlns declarations are ordinary attributes to the item, listed in start-tag order like
    // the others.
    QTest::newRow("xmlns: prefix kept, a bare xmlns as it is")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></svg>")
        << "svg" << base + QStringList{"attr_xmlns", "attr_xmlns:xlink"}
        << QStringList{"http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"};
}

// Comparing the key lists whole checks order as well as presence. It also lets the loop below walk
// the expected keys, since by then they equal the item's own.
void TestHtmlDocument::item_keys() {
    QFETCH(QByteArray, page);
    QFETCH(QString, selector);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, attribute_values);
    const ResultList items = items_of(page, selector);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].keys(), keys);
    QStringList values;
    for (const QString& key : keys) {
        if (key.startsWith("attr_")) values << text_of(items[0], key);
    }
    QCOMPARE(values, attribute_values);
}

// "encoding" is the name the document reports, which can differ from the label in the page. "text"
// belongs to the element with id t, and proves that the bytes were really decoded that way.
void TestHtmlDocument::encoding_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");

    const QString cafe = QString::fromUtf8("Café – “déjà” €5");
    // The d and the 5 are written as \x64 and \x35 because a hex escape swallows following hex
    // digits: "\x93d" would be one oversized escape.
    const QByteArray cafe_1252("Caf\xe9 \x96 \x93\x64\xe9j\xe0\x94 \x80\x35");
    QTest::newRow("windows-1252 by meta charset")
        << "<html><head><meta charset=\"windows-1252\"></head><body><p id=t>" + cafe_1252 + "</p>"
        << "windows-1252" << cafe;
    // The dash, curly quotes and euro sign lie in 0x80 to 0x9F, which are control codes in true
    // ISO-8859-1, so this text tells the two encodings apart.
    QTest::newRow("iso-8859-1 label reads as windows-1252")
        << "<meta charset=ISO-8859-1><p id=t>" + cafe_1252 << "windows-1252" << cafe;
    QTest::newRow("meta http-equiv content-type")
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><p id=t>" + cafe_1252
        << "windows-1252" << cafe;
    // Were the declaration followed, the UTF-8 bytes would read as Cyrillic letters instead.
    QTest::newRow("content without http-equiv is ignored")
        << "<meta content=\"text/html; charset=windows-1251\"><p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    QTest::newRow("UTF-16LE with byte-order mark")
        << encoded("<p id=t>" + cafe + "</p>", QStringConverter::Utf16LE, true) << "UTF-16LE" << cafe;
    // The meta is itself encoded in UTF-16, and the mark has already settled the encoding before
    // it could matter.
    QTest::newRow("UTF-16BE with byte-order mark, meta ignored")
        << encoded("<meta charset=windows-1252><p id=t>" + cafe, QStringConverter::Utf16BE, true) << "UTF-16BE" << cafe;
    QTest::newRow("UTF-8 byte-order mark beats meta")
        << "\xef\xbb\xbf<meta charset=windows-1252><p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    const QString japanese = QString::fromUtf8("日本語のテキストです。これはシフトJISで書かれたページです。東京都の天気は晴れです。");
    // Shift_JIS is not among the encodings built into QStringConverter, so this row needs a Qt
    // that can reach further codecs, such as those of ICU.
    QStringEncoder to_sjis("Shift_JIS");
    const QByteArray sjis = to_sjis.encode(japanese);
    QTest::newRow("Shift_JIS declared")
        << "<meta http-equiv=content-type content='text/html;charset=Shift_JIS'><p id=t>" + sjis << "Shift_JIS" << japanese;
    // The page declares nothing and its bytes are not valid UTF-8, so neither earlier step gives
    // an answer and the content has to be guessed.
    QTest::newRow("Shift_JIS found by the detector")
        << "<html><body><p id=t>" + sjis + "</p></body></html>" << "Shift_JIS" << japanese;
    // The declaration is read before the bytes are tried as UTF-8, as Chromium does: bytes
    // that are valid UTF-8 still read in the encoding the page declares.
    QTest::newRow("meta charset beats bytes that are valid UTF-8")
        << "<meta charset=windows-1252><p id=t>" + cafe.toUtf8() << "windows-1252"
        << QString::fromUtf8("Caf\u00c3\u00a9 \u00e2\u20ac\u201c \u00e2\u20ac\u0153d\u00c3\u00a9j\u00c3\u00a0\u00e2\u20ac\u009d \u00e2\u201a\u00ac5");
    QTest::newRow("UTF-8 without any declaration")
        << "<p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    // ASCII bytes read the same in UTF-8 and the windows encodings, so the reported name is what
    // this row pins down.
    QTest::newRow("ASCII only is UTF-8") << QByteArray("<p id=t>plain") << "UTF-8" << "plain";
    QTest::newRow("meta inside a comment does not count")
        << "<!-- <meta charset=windows-1251> --><p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    // A meta that can be read byte by byte as ASCII cannot stand in a UTF-16 page, so the label is
    // taken as UTF-8.
    QTest::newRow("meta claiming UTF-16 means UTF-8")
        << "<meta charset=utf-16><p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    // The comment takes 4 + 1100 + 3 = 1107 bytes, which puts the meta past the scanned part. The
    // bytes then pass as UTF-8.
    QTest::newRow("meta after the first 1024 bytes is not seen")
        << "<!--" + QByteArray(1100, 'x') + "--><meta charset=windows-1251><p id=t>" + cafe.toUtf8() << "UTF-8" << cafe;
    // The scan must step over the quoted title, or it would take windows-1251 from it. Adding an
    // empty QByteArray gives the cell the column's type; a bare literal would be stored as a
    // QString.
    QTest::newRow("attributes of other tags are skipped")
        << "<div title='<meta charset=windows-1251>'><meta charset=iso-8859-9><p id=t>\xfd" + QByteArray()
        << "windows-1254" << QString::fromUtf8("ı");
    QTest::newRow("gb2312 label decodes as GBK")
        << "<meta charset=gb2312><p id=t>\xd6\xd0\xce\xc4" + QByteArray() << "GBK" << QString::fromUtf8("中文");
    // The "b" stands in a separate string because "\xffb" would be read as a single escape. The
    // bad byte becomes one U+FFFD and the letter after it survives.
    QTest::newRow("malformed UTF-8 declared as UTF-8 becomes U+FFFD")
        << "<meta charset=utf-8><p id=t>a\xff" + QByteArray("b") << "UTF-8" << QString::fromUtf8("a\uFFFDb");
}

// Builds the document itself instead of calling items_of, because the reported encoding has to be
// read from the document.
void TestHtmlDocument::encoding() {
    QFETCH(QByteArray, page);
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    const HtmlDocument document(page);
    QCOMPARE(document.encoding(), encoding);
    const ResultList items = zimbrel::element_items(document, Selector::parse(u"#t"), kUrl);
    QCOMPARE(items.size(), 1);
    QCOMPARE(text_of(items[0], "text"), text);
}

// Looks labels up directly, without a page. An empty expected name means that the label is not
// known.
void TestHtmlDocument::encoding_labels_data() {
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("encoding");
    // White space around a label is ignored, whereas inside it, as in the last row, it makes the
    // label unknown.
    QTest::newRow("case and white space") << QByteArray(" \tUTF8\n") << QByteArray("UTF-8");
    QTest::newRow("latin1") << QByteArray("latin1") << QByteArray("windows-1252");
    QTest::newRow("us-ascii") << QByteArray("US-ASCII") << QByteArray("windows-1252");
    QTest::newRow("sjis") << QByteArray("sjis") << QByteArray("Shift_JIS");
    QTest::newRow("ks_c_5601-1987") << QByteArray("ks_c_5601-1987") << QByteArray("EUC-KR");
    // "replacement" is the Encoding Standard's name for labels whose encodings must not be
    // decoded.
    QTest::newRow("iso-2022-kr is replacement") << QByteArray("iso-2022-kr") << QByteArray("replacement");
    QTest::newRow("unknown") << QByteArray("utf-9") << QByteArray();
    QTest::newRow("inner white space") << QByteArray("utf -8") << QByteArray();
}

void TestHtmlDocument::encoding_labels() {
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, encoding);
    QCOMPARE(zimbrel::html::encoding_for_label(label).toByteArray(), encoding);
}

// Here the result is the whole body with its tags, not the text of an element. An empty
// content_type stands for a response without that header. The rows fix the precedence: byte-order
// mark, then header, then the same search as for a document.
void TestHtmlDocument::body_text_for_regex_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QString>("text");
    QTest::newRow("header charset") << QByteArray("caf\xe9") << QByteArray("text/html; charset=windows-1252")
                                    << QString::fromUtf8("café");
    // The charset is found behind another parameter and its quotes are removed. Byte 0xC0 is ю in
    // KOI8-R.
    QTest::newRow("quoted header charset, other parameters")
        << QByteArray("\xc0") << QByteArray("text/html; q=1; charset=\"KOI8-R\"; x=y") << QString::fromUtf8("ю");
    // The same body appears two rows of sniffing later without a header: 0xC0 is the Latin À here
    // and the Cyrillic А there.
    QTest::newRow("header beats meta")
        << QByteArray("<meta charset=windows-1251>\xc0") << QByteArray("text/html;charset=windows-1252")
        << QString::fromUtf8("<meta charset=windows-1251>À");
    // The mark chooses the encoding and is then dropped: the expected text starts directly with é.
    QTest::newRow("byte-order mark beats header")
        << QByteArray("\xef\xbb\xbf\xc3\xa9") << QByteArray("text/html; charset=windows-1252") << QString::fromUtf8("é");
    QTest::newRow("no header: meta beats bytes that are valid UTF-8")
        << QByteArray("<meta charset=windows-1252>caf\xc3\xa9") << QByteArray()
        << QString::fromUtf8("<meta charset=windows-1252>caf\u00c3\u00a9");
    // The expected last letter is the Cyrillic А, not the Latin A it resembles.
    QTest::newRow("no header: sniffed like the document")
        << QByteArray("<meta charset=windows-1251>\xc0") << QByteArray() << QString::fromUtf8("<meta charset=windows-1251>А");
    // A label that cannot be resolved counts as no label, so the valid UTF-8 bytes decide.
    QTest::newRow("unknown header charset: sniffed")
        << QByteArray("caf\xc3\xa9") << QByteArray("text/html; charset=x-nonsense") << QString::fromUtf8("café");
}

void TestHtmlDocument::body_text_for_regex() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, content_type);
    QFETCH(QString, text);
    QCOMPARE(zimbrel::html::decode_body_text(body, content_type), text);
}

// "body_text" is the text of the body element that the parser creates even when the input has no
// tags.
void TestHtmlDocument::text_that_is_not_html_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("body_text");
    QTest::newRow("plain text") << QByteArray("just some words\nand a line") << "just some words\nand a line";
    // The <b> inside the JSON string is parsed as a tag, so it vanishes from the text and leaves
    // an empty pair of quotes.
    QTest::newRow("JSON") << QByteArray("{\"items\": [1, 2], \"a\": \"<b>\"}") << "{\"items\": [1, 2], \"a\": \"\"}";
    QTest::newRow("empty") << QByteArray() << "";
    // The length is given because the constructor would otherwise stop at the first zero byte. The
    // parser drops the zero from the body, leaving "ab".
    QTest::newRow("binary zeros") << QByteArray("a\0b", 3) << "ab";
}

// Even the empty input must give one body item, so callers can select body without first checking
// for content.
void TestHtmlDocument::text_that_is_not_html() {
    QFETCH(QByteArray, body);
    QFETCH(QString, body_text);
    const HtmlDocument document(body);
    QVERIFY(zimbrel::element_items(document, Selector::parse(u"p, a, div"), kUrl).isEmpty());
    const ResultList items = zimbrel::element_items(document, Selector::parse(u"body"), kUrl);
    QCOMPARE(items.size(), 1);
    QCOMPARE(text_of(items[0], "text"), body_text);
}

// The selector names p before div, yet the div comes first in the result: order follows start tags
// in the page, not the selector list.
void TestHtmlDocument::items_follow_document_order_and_carry_url_and_time() {
    const ResultList items = items_of("<div id=a><p id=b></p></div><p id=c></p>", "p, div");
    QCOMPARE(items.size(), 3);
    QStringList ids;
    // Date and time with an optional fraction of exactly six digits; a zone suffix would fail the
    // match.
    const QRegularExpression timestamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$)");
    for (const ResultItem& item : items) {
        ids << text_of(item, "attr_id");
        QCOMPARE(text_of(item, "url"), kUrl);
        QVERIFY2(timestamp.match(text_of(item, "timestamp")).hasMatch(), qPrintable(text_of(item, "timestamp")));
    }
    QCOMPARE(ids, (QStringList{"a", "b", "c"}));
}

// "given_as" selects how the bytes reach the constructor.
void TestHtmlDocument::document_outlives_its_bytes_data() {
    QTest::addColumn<QString>("given_as");
    // An owning array is shared with the document; a raw-data array and a view are copied.
    QTest::newRow("owning array") << "array";
    QTest::newRow("array over raw data") << "raw";
    QTest::newRow("view") << "view";
}

void TestHtmlDocument::document_outlives_its_bytes() {
    QFETCH(QString, given_as);
    // Custom element names come from the source text; the document must not point into
    // bytes that the caller changes or frees.
    const std::string page = "<my-widget data-k=v>text</my-widget><svg><clipPath/></svg>";
    // Two separate heap objects, so that the storage and the array over it can each be overwritten
    // and freed while the document is alive.
    auto buffer = std::make_unique<std::string>(page);
    // fromRawData copies nothing, so in the "raw" case the array borrows the buffer. Otherwise it
    // owns a copy.
    auto bytes = std::make_unique<QByteArray>(given_as == "raw" ? QByteArray::fromRawData(buffer->data(), qsizetype(buffer->size()))
                                                                : QByteArray(buffer->data(), qsizetype(buffer->size())));
    const HtmlDocument document = given_as == "view" ? HtmlDocument(QByteArrayView(*bytes)) : HtmlDocument(*bytes);
    // In the raw case the buffer is overwritten directly: fill() on the array would first detach
    // to a copy and leave the borrowed bytes unchanged. With an owning array that same detaching
    // leaves the shared bytes to the document.
    if (given_as == "raw") std::fill(buffer->begin(), buffer->end(), '#');
    else bytes->fill('#');
    // The array goes first because it may still refer to the buffer. From here on the document has
    // to live on its own storage.
    bytes.reset();
    buffer.reset();
    const ResultList items = zimbrel::element_items(document, Selector::parse(u"my-widget, clipPath"), kUrl);
    QCOMPARE(items.size(), 2);
    QCOMPARE(text_of(items[0], "tag"), "my-widget");
    QCOMPARE(text_of(items[0], "html"), "<my-widget data-k=\"v\">text</my-widget>");
    // The "tag" key is lower case even for SVG, while the markup below keeps clipPath.
    QCOMPARE(text_of(items[1], "tag"), "clippath");
    QCOMPARE(text_of(items[1], "html"), "<clipPath></clipPath>");
}

// The page is about 1.2 MB, 100000 rows of 12 bytes, long enough for the check to be asked several
// times during one parse.
void TestHtmlDocument::stop_check_ends_the_parse() {
    const QByteArray page = "<ul>" + QByteArray("<li>row</li>").repeated(100000) + "</ul>";
    int asked = 0;
    bool stopped = false;
    try {
        // Answers yes at the third call. The constructor then throws, so no half-built document is
        // left to use.
        const HtmlDocument document(page, [&] { return ++asked == 3; });
    } catch (const zimbrel::html::ParseStopped&) {
        stopped = true;
    }
    QVERIFY(stopped);
    // Exactly three: once the answer is yes, the check must not be asked again.
    QCOMPARE(asked, 3);
    // A check that never answers yes changes nothing.
    const HtmlDocument document(page, [] { return false; });
    QCOMPARE(zimbrel::element_items(document, Selector::parse(u"li"), kUrl).size(), 100000);
}

void TestHtmlDocument::million_levels_parse_select_and_serialise() {
    // No walk recurses on the depth of the input, and the tree stops deepening at the
    // browser's cap, so the one item holds all million elements in its markup.
    const int depth = 1000000;
    // The input has no end tags, so the open elements are closed by the end of input.
    const QByteArray page = QByteArray("<div>").repeated(depth) + "x";
    const HtmlDocument document(page);
    // The three beyond the divs are the implied html, head and body.
    QCOMPARE(document.elements().size(), std::size_t(depth) + 3);
    // The child combinator picks the outermost div. A second match would mean that elements past
    // the cap had spilled out to body level.
    const ResultList items = zimbrel::element_items(document, Selector::parse(u"body > div"), kUrl);
    QCOMPARE(items.size(), 1);
    const QString html = text_of(items[0], "html");
    QCOMPARE(html.count(QLatin1String("<div>")), depth);
    // None of these end tags was in the input; the serialiser has to supply one per element.
    QCOMPARE(html.count(QLatin1String("</div>")), depth);
    QCOMPARE(text_of(items[0], "text"), "x");
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestHtmlDocument)
#include "test_html_document.moc"
