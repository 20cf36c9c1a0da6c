// zimbrel-select as a developer runs it: items as JSON lines, exit codes, the regex mode.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Outcome of one run: the objects parsed from standard output and the text of standard error. An
// exit_code of -1 means that the process did not finish.
struct Run {
    int exit_code;
    QList<QJsonObject> items;
    QString error;
};

// ZIMBREL_SELECT has to be defined by the build as a string literal, the program to start.
// Arguments go as a list without a shell, so spaces and ">" need no quoting.
Run run_tool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ZIMBREL_SELECT), arguments);
    // Also false when the program cannot be started, so that case ends as -1 too and fails the
    // exit code checks.
    if (!process.waitForFinished(30000)) return {-1, {}, QStringLiteral("did not finish")};
    Run run{process.exitCode(), {}, QString::fromUtf8(process.readAllStandardError())};
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // The output's final newline leaves an empty piece, skipped here. A line that is not JSON
        // still adds an empty object, so it shows up in the item count.
        if (!line.isEmpty()) run.items << QJsonDocument::fromJson(line).object();
    }
    return run;
}

}  // namespace

class TestSelectTool : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and skips them if it fails. The file name has a
    // space in it, so the tool's argument and the item's URL are both tried with one.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        page_ = dir_.filePath(QStringLiteral("a page.html"));
        QFile file(page_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first link has two attributes and the second none, which the key counts below depend
        // on. The file is flushed when it goes out of scope, before a tool run reads it.
        file.write("<meta charset=windows-1252><ul><li><a href='/1' class=x>caf\xe9</a></li><li><a>two</a></li></ul>");
    }

    // Five fixed keys plus href and class make 7 for the first link; the bare second link has 5.
    void items_as_json_lines_in_key_order() {
        const Run run = run_tool({page_, QStringLiteral("li > a")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.items.size(), 2);
        QCOMPARE(run.items[0].keys().size(), 7);
        QCOMPARE(run.items[0].value("text").toString(), QString::fromUtf8("café"));
        QCOMPARE(run.items[0].value("html").toString(), QString::fromUtf8("<a href=\"/1\" class=\"x\">café</a>"));
        // Fully encoded, the space in the file name is %20.
        QCOMPARE(run.items[0].value("url").toString(), QUrl::fromLocalFile(page_).toString(QUrl::FullyEncoded));
        QCOMPARE(run.items[1].keys().size(), 5);
        QVERIFY2(run.error.contains("parse") && run.error.contains("windows-1252"), qPrintable(run.error));
    }

    // QJsonObject sorts its keys, so the order can be checked only on the raw line, which is why
    // run_tool is not used.
    void key_order_on_the_line() {
        QProcess process;
        process.start(QStringLiteral(ZIMBREL_SELECT), {page_, QStringLiteral("a[href]")});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray line = process.readAllStandardOutput().trimmed();
        const QList<QByteArray> keys{"\"tag\"", "\"text\"", "\"html\"", "\"url\"", "\"timestamp\"", "\"attr_href\"",
                                     "\"attr_class\""};
        // Each search starts where the last key was found. A key that is absent gives -1 and one
        // that comes too early is not found again, so both fail the check.
        qsizetype at = 0;
        for (const QByteArray& key : keys) {
            const qsizetype found = line.indexOf(key, at);
            QVERIFY2(found >= at, key.constData());
            at = found;
        }
    }

    // A line of megabytes goes out in pieces; they must join into the one item.
    void long_text_as_one_line() {
        QString text;
        // Mixes what JSON must escape (quotes, backslash), what HTML must escape, and multi-byte
        // letters. At 19 characters a round this makes 1.9 million.
        for (int i = 0; i < 100000; ++i) text += QString::fromUtf8("caf\xc3\xa9 \xe6\xbc\xa2 \"a\\b\" x&y<z ");
        // Drops the last space, which the item's text would lose to trimming.
        text.chop(1);
        const QString page = dir_.filePath(QStringLiteral("long.html"));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString escaped = text;
        // The ampersand goes first; the other way round, &lt; would turn into &amp;lt;.
        escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
        file.write("<!DOCTYPE html><title>t</title><div><p class=long>" + escaped.toUtf8() + "</p></div>");
        // Closed explicitly because the tool reads the file while this object is still in scope.
        file.close();

        const Run run = run_tool({page, QStringLiteral("div p")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.items.size(), 1);
        QCOMPARE(run.items[0].value("text").toString(), text);
        // The escaped text serves as input and expectation alike, as the tool must escape it the
        // same way.
        QCOMPARE(run.items[0].value("html").toString(),
                 QStringLiteral("<p class=\"long\">") + escaped + QStringLiteral("</p>"));
        QCOMPARE(run.items[0].value("attr_class").toString(), QStringLiteral("long"));
    }

    // The position counts from 0: in "div > p)" the p is at 6 and the parenthesis at 7.
    void bad_selector_exits_2_with_the_text() {
        const Run run = run_tool({page_, QStringLiteral("div > p)")});
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.items.isEmpty());
        QCOMPARE(run.error.trimmed(), QStringLiteral("Invalid selector: unexpected ')' at position 7 in 'div > p)'"));
    }

    // "content" holds the capture groups in order. The first link does not match because \w+ stops
    // before the é, so the second gives the one item, with an empty first group for its missing
    // attributes.
    void regex_items() {
        const Run run = run_tool({QStringLiteral("--regex"), page_, QStringLiteral("<a([^>]*)>(\\w+)</a>")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.items.size(), 1);
        QCOMPARE(run.items[0].keys(), (QStringList{"content", "timestamp", "url"}));
        QCOMPARE(run.items[0].value("content").toVariant().toStringList(), (QStringList{"", "two"}));
    }

    // Exit code 2 stands for a bad pattern or a missing argument, 1 for a page that cannot be
    // read.
    void bad_regex_and_missing_file() {
        QCOMPARE(run_tool({QStringLiteral("--regex"), page_, QStringLiteral("(a")}).exit_code, 2);
        QCOMPARE(run_tool({dir_.filePath(QStringLiteral("none.html")), QStringLiteral("a")}).exit_code, 1);
        QCOMPARE(run_tool({page_}).exit_code, 2);
    }

private:
    // Removes the directory and its pages when the test object is destroyed.
    QTemporaryDir dir_;
    QString page_;
};

QTEST_GUILESS_MAIN(TestSelectTool)
#include "test_select_tool.moc"
