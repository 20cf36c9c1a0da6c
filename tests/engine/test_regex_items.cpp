// Regex items against QRegularExpression, whose matches and error texts they keep, and a
// stop in the middle of one match that would otherwise take the better part of a minute.
#include <QElapsedTimer>
#include <QtTest>

#include "engine/failure.h"
#include "engine/regex_items.h"
#include "tests/fixtures/regex_reference.h"
#include "tests/fixtures/sanitizer.h"

namespace {

using zimbrel::testing::render_content;

// What the items hold, or the failure's text.
QStringList found(const QString& pattern, const QString& text) {
    try {
        QStringList out;
        for (const auto& item : zimbrel::regex_items(pattern, text, QStringLiteral("http://x/")))
            out << render_content(*item.find(u"content"));
        return out;
    } catch (const zimbrel::Failure& failure) {
        return {QStringLiteral("failure: ") + failure.message()};
    }
}

QStringList expected(const QString& pattern, const QString& text) {
    const zimbrel::testing::RegexReference reference = zimbrel::testing::qt_regex_matches(pattern, text);
    if (!reference.failure.isEmpty()) return {QStringLiteral("failure: ") + reference.failure};
    return reference.contents;
}

}  // namespace

class TestRegexItems : public QObject {
    Q_OBJECT

private slots:
    void agrees_with_qregularexpression_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("lookbehind") << "(?<=\\$)\\d+" << "$10 and $20, 30";
        QTest::newRow("named groups") << "(?<key>\\w+)=(?<value>\\w*)" << "a=1&b=&c=3";
        QTest::newRow("optional groups, some not taking part") << "(a)?(b)(c)?" << "b ab bc";
        QTest::newRow("back reference") << "(\\w)\\1" << "aabbcd";
        QTest::newRow("inline case-insensitive") << "(?i)title" << "Title TITLE tItLe";
        QTest::newRow("multi-line anchors") << "(?m)^\\w+$" << "one\ntwo three\nfour";
        QTest::newRow("Unicode property") << "\\p{L}+" << QString::fromUtf8("héllo wörld \xF0\x9F\x98\x80 ok");
        QTest::newRow("dot over a character outside the BMP") << "a.b" << QString::fromUtf8("a\xF0\x9F\x98\x80" "b");
        QTest::newRow("empty alternative") << "|a" << "ba";
        QTest::newRow("\\K drops what came before") << "foo\\Kbar" << "foobar foobaz";
        QTest::newRow("possessive") << "a++b" << "aaab aaa";
        QTest::newRow("word boundary") << "\\bcat\\b" << "cat concat cat.";
        QTest::newRow("the engine's limit") << "(a+)+$" << QString(40, u'a') + u'b';
        // Each step back scans the rest of the line: through the search that reads the stop.
        QTest::newRow("a long line of backtracking") << ".*.*=.*" << u'=' + QString(20000, u'a');
        QTest::newRow("unclosed group") << "(unclosed" << "x";
        QTest::newRow("range out of order") << "[z-a]" << "x";
        QTest::newRow("quantifier out of order") << "a{2,1}" << "x";
        QTest::newRow("duplicate group name") << "(?<n>a)(?<n>b)" << "ab";
        QTest::newRow("trailing backslash") << "ab\\" << "x";
    }
    void agrees_with_qregularexpression() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(found(pattern, text), expected(pattern, text));
    }

    // ".*.*=.*" over one line of 200,000 characters is a single search of about 50 s.
    void stop_ends_one_long_match() {
        const QString text = u'=' + QString(200000, u'a');
        constexpr qint64 kStopAt = 300;
        QElapsedTimer timer;
        timer.start();
        bool asked_after_the_stop = false;
        zimbrel::ItemBounds bounds;
        bounds.stop_requested = [&] {
            if (timer.elapsed() < kStopAt) return false;
            asked_after_the_stop = true;
            return true;
        };
        const zimbrel::ResultList items =
            zimbrel::regex_items(QStringLiteral(".*.*=.*"), text, QStringLiteral("http://x/"), bounds);
        const qint64 after = timer.elapsed() - kStopAt;
        QVERIFY2(asked_after_the_stop, "the search ended before the stop");
        QVERIFY(items.isEmpty());
        qInfo("the search ended %lld ms after the stop", after);
        // Generous for a loaded machine; without the callouts the search runs on for a minute.
        QVERIFY2(after < (zimbrel::testing::kAddressSanitizer ? 3000 : 1000), qPrintable(QString::number(after)));
    }
};

QTEST_GUILESS_MAIN(TestRegexItems)
#include "test_regex_items.moc"
