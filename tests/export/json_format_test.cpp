// The compact JSON of items: strings escaped from UTF-8 exactly as from UTF-16, and the
// line of an element item written from the document's own UTF-8 exactly as the line of
// the ResultItem made from it.
#include <QTest>
#include <string_view>

#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/html_document.h"
#include "export/json_format.h"

using namespace zimbrel;
using namespace zimbrel::exporting;

// This lets the mode be a test column, read back with QFETCH.
Q_DECLARE_METATYPE(zimbrel::exporting::NonAscii)

namespace {

// The view owns nothing, so the byte array must outlive it. Callers therefore keep the bytes in a
// named variable instead of passing a temporary.
std::string_view view_of(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

const char* mode_name(NonAscii mode) { return mode == NonAscii::Raw ? "raw" : "escaped"; }

// The same item with another timestamp, so that two items made at different moments
// can be compared byte for byte.
ResultItem with_timestamp(const ResultItem& item, const QString& timestamp) {
    // Entries are copied in their own order, because the JSON made from them is compared byte for
    // byte. An item without a timestamp entry does not gain one.
    ResultItem out;
    for (const ItemEntry& entry : item)
        out.add(entry.key, entry.key == u"timestamp" ? ItemValue(timestamp) : entry.value);
    return out;
}

// A page whose one text is megabytes long, its two- and three-byte characters set so
// that slices of the output cannot all end between characters, then a short element.
QByteArray long_page() {
    // The single leading byte shifts the two-byte characters to odd offsets in the text. In all,
    // the text takes 1 + 600000 + 900000 + 1400000 = 2900001 bytes of the page.
    QByteArray text = "a";
    for (int i = 0; i < 300000; ++i) text += "\xc3\xa9";      // é
    for (int i = 0; i < 300000; ++i) text += "\xe6\xbc\xa2";  // 漢
    // Each repeat is 14 bytes of page. The quote, backslash and tab need escaping in JSON, and the
    // parser turns the two entities into single characters.
    for (int i = 0; i < 100000; ++i) text += "q\"\\\t&amp;&lt; ";
    return "<!DOCTYPE html><div><p>" + text + "</p><p title='\xc3\xa9 x'>short</p></div>";
}

}  // namespace

class TestJsonFormat : public QObject {
    Q_OBJECT

private slots:
    void utf8_string_as_from_utf16_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<NonAscii>("mode");
        QTest::addColumn<QByteArray>("expected");
        // Each text gives two rows, one for each mode, with the expected string including its
        // surrounding quotes.
        const auto row = [](const char* name, const QString& text, const QByteArray& raw, const QByteArray& escaped) {
            QTest::addRow("%s, raw", name) << text << NonAscii::Raw << raw;
            QTest::addRow("%s, escaped", name) << text << NonAscii::Escaped << escaped;
        };
        row("empty", QString(), "\"\"", "\"\"");
        row("ascii", QStringLiteral("plain words, 0-9 ~"), "\"plain words, 0-9 ~\"", "\"plain words, 0-9 ~\"");
        row("quote and backslash", QStringLiteral("say \"a\\b\""), "\"say \\\"a\\\\b\\\"\"",
            "\"say \\\"a\\\\b\\\"\"");
        row("short escapes", QStringLiteral("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"", "\"\\b\\f\\n\\r\\t\"");
        // The explicit length of 4 keeps the final NUL in the text; without it the conversion
        // would stop before that byte.
        row("other controls", QString::fromUtf8("\x01\x1f \x00", 4), "\"\\u0001\\u001f \\u0000\"",
            "\"\\u0001\\u001f \\u0000\"");
        row("delete", QStringLiteral("a\x7f"), "\"a\x7f\"", "\"a\\u007f\"");
        row("e acute", QString::fromUtf8("caf\xc3\xa9"), "\"caf\xc3\xa9\"", "\"caf\\u00e9\"");
        row("han", QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97"), "\"\xe6\xbc\xa2\xe5\xad\x97\"", "\"\\u6f22\\u5b57\"");
        // A character beyond U+FFFF is escaped as a surrogate pair. For U+1F600, subtracting
        // 0x10000 leaves 0xF600; its upper bits, 0x3D, give d83d and its lower ten bits, 0x200,
        // give de00.
        row("astral emoji", QString::fromUtf8("\xf0\x9f\x98\x80!"), "\"\xf0\x9f\x98\x80!\"", "\"\\ud83d\\ude00!\"");
        row("line separator", QString::fromUtf8("a\xe2\x80\xa8z"), "\"a\xe2\x80\xa8z\"", "\"a\\u2028z\"");
        row("non-breaking space", QString::fromUtf8("\xc2\xa0"), "\"\xc2\xa0\"", "\"\\u00a0\"");
        // Every position of a word read eight bytes at a time, and the tail after it.
        const QString line = QStringLiteral("abcdefghijklmnopqrstuvw");
        // The line has 23 letters, so an inserted ASCII character makes 24 bytes, three full
        // words, and the two-byte one makes 25, which leaves a tail of one byte. The last position
        // is 22, so at least one letter follows the special character.
        for (qsizetype at = 0; at < line.size(); ++at) {
            for (const QString& special : {QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\x01"),
                                          QStringLiteral("\x7f"), QString::fromUtf8("\xc3\xa9")}) {
                QString text = line;
                text.insert(at, special);
                // The name holds the position and the code point in hex, so a backslash at
                // position 3 gives "at 3 U+5c".
                const QByteArray name = "at " + QByteArray::number(at) + " U+" + QByteArray::number(special[0].unicode(), 16);
                // A null array means that no literal result is given, so these rows check only
                // that the two encodings agree. An empty but non-null array would be compared.
                QTest::addRow("%s, raw", name.constData()) << text << NonAscii::Raw << QByteArray();
                QTest::addRow("%s, escaped", name.constData()) << text << NonAscii::Escaped << QByteArray();
            }
        }
    }

    void utf8_string_as_from_utf16() {
        QFETCH(QString, text);
        QFETCH(NonAscii, mode);
        QFETCH(QByteArray, expected);
        // Starting from "x" shows that the function appends and leaves what is already in the
        // buffer alone.
        QByteArray from_utf16 = "x";
        append_json_string(from_utf16, QStringView(text), mode);
        QByteArray from_utf8 = "x";
        const QByteArray utf8 = text.toUtf8();
        append_json_string(from_utf8, view_of(utf8), mode);
        QCOMPARE(from_utf8, from_utf16);
        if (!expected.isNull()) QCOMPARE(from_utf8, "x" + expected);
    }

    void element_line_as_result_item_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<NonAscii>("mode");
        // Every page is run in both modes, and the selector is parsed in the test body.
        const auto row = [](const char* name, const QByteArray& page, const QString& selector) {
            for (const NonAscii mode : {NonAscii::Raw, NonAscii::Escaped})
                QTest::addRow("%s, %s", name, mode_name(mode)) << page << selector << mode;
        };
        row("namespaced attributes",
            "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><a xlink:href='/x' xml:lang=fr href=y>t</a></svg>",
            QStringLiteral("a"));
        row("svg clipPath", "<svg><clipPath id=c><rect width=1 /></clipPath></svg>", QStringLiteral("clipPath"));
        row("non-ascii and controls",
            "<p title='\xc3\xa9\x01\xe6\xbc\xa2 &quot;q&quot; \\' data-x='\xf0\x9f\x98\x80\t\xe2\x80\xa8'>"
            "caf\xc3\xa9 \x01 \xe6\xbc\xa2 \xf0\x9f\x98\x80 \xe2\x80\xa8 \"q\" \\ \x7f &lt;&amp;&nbsp;</p>",
            QStringLiteral("p"));
        // The selector matches the outer element and the b nested inside it, so one page yields
        // several items. The script holds a bare < that must stay text and not open a tag.
        row("element with children",
            "<div id=d class='a b'> <p>one <b>two</b></p><!--c--><p>three</p><script>x<y</script> </div>",
            QStringLiteral("div, b"));
        row("no text", "<ul><li><img src=a.png alt=''></li><li></li></ul>", QStringLiteral("li, img"));
        // The lone byte E9 is é in windows-1252 but is not valid UTF-8, so the page has to be
        // decoded by its declared charset before its text can be written as UTF-8.
        row("windows-1252 page", "<meta charset=windows-1252><a href='/1' class=x>caf\xe9</a>", QStringLiteral("a"));
        row("long text", long_page(), QStringLiteral("p"));
    }

    void element_line_as_result_item() {
        QFETCH(QByteArray, page);
        QFETCH(QString, selector);
        QFETCH(NonAscii, mode);
        // The address contains a non-ASCII letter and quotes, so it needs the same escaping as the
        // text taken from the page.
        const QString url = QStringLiteral("https://example.test/p\xe9?q=\"1\"");
        const QString timestamp = QStringLiteral("2024-01-31T15:45:02.123456");
        const html::HtmlDocument document(page);
        const css::Selector parsed = css::Selector::parse(selector);
        const ResultList items = element_items(document, parsed, url);
        // Without any items the loop below would compare nothing and the test would pass.
        QVERIFY(!items.isEmpty());

        qsizetype index = 0;
        for_each_element_view(document, parsed, [&](const ElementItemView& view) {
            // Inside the callback a failed check returns from the lambda only, so the traversal
            // goes on to the next element. The bound is checked first because the next line
            // indexes the list.
            QVERIFY(index < items.size());
            // The index moves on here, which is why the later comparison with the same item uses
            // index - 1.
            const QByteArray expected = compact_json(with_timestamp(items[index++], timestamp), mode);
            // Whole, and handed out in pieces: the same bytes either way.
            QByteArray whole;
            append_compact_json(whole, view, url, timestamp, mode);
            QCOMPARE(whole, expected);
            QByteArray written;
            QByteArray line = "x";
            qsizetype largest = 0;
            // The callback receives the pending buffer and has to empty it, or the same bytes
            // would be collected again. The first piece still carries the leading "x".
            append_compact_json(line, view, url, timestamp, mode, [&](QByteArray& out) {
                largest = std::max(largest, out.size());
                written += out;
                out.clear();
            });
            // Whatever was not handed out is still in the buffer; for a short line that may be all
            // of it.
            written += line;
            QCOMPARE(written, "x" + expected);
            QVERIFY(element_item(view, url, timestamp) == with_timestamp(items[index - 1], timestamp));
            // A line of megabytes is never held whole: at most a megabyte and a slice.
            if (expected.size() > (4 << 20)) {
                // The check applies to lines above 4 MiB, 4194304 bytes. For those, both the
                // remainder and the largest piece must stay below 2621440 bytes, which is 2.5 MiB.
                QVERIFY(line.size() < (5 << 19));
                // A largest size of zero would mean that the callback never ran and the line was
                // held whole.
                QVERIFY2(largest > 0 && largest < (5 << 19), QByteArray::number(largest).constData());
            }
        });
        // Failed checks in the lambda do not leave this function, so it stops here rather than
        // report a second, misleading failure about the count.
        if (QTest::currentTestFailed()) return;
        // This catches a traversal that yields fewer elements than the list; one that yields more
        // fails the bound check in the callback.
        QCOMPARE(index, items.size());
    }
};

QTEST_GUILESS_MAIN(TestJsonFormat)
#include "json_format_test.moc"
