// Records: the fields of each container, as a table of pages, fields and expected values.
#include <QtTest>

#include "engine/crawl/job_file.h"
#include "engine/css/selector.h"
#include "engine/html/html_document.h"
#include "engine/records.h"

// The JSON of a test file written as it reads; the preprocessor makes the string.
#define J(...) #__VA_ARGS__

namespace {

// A record without its timestamp, as "key=value; ..." with lists in brackets and null
// as "null".
QString shown(const zimbrel::ResultItem& record) {
    QStringList parts;
    for (const auto& entry : record) {
        if (entry.key == QLatin1String("timestamp")) continue;
        QString value;
        if (const auto* text = std::get_if<QString>(&entry.value))
            value = *text;
        else if (const auto* list = std::get_if<QStringList>(&entry.value))
            value = QLatin1Char('[') + list->join(QLatin1Char('|')) + QLatin1Char(']');
        else
            value = QStringLiteral("null");
        parts.append(entry.key + QLatin1Char('=') + value);
    }
    return parts.join(QStringLiteral("; "));
}

std::vector<zimbrel::FieldDefinition> fields_of(const QByteArray& fields_json) {
    const QByteArray file = QByteArray(J({"zimbrel_job": 1, "url": "http://a/", "selector": "x", "fields": )) + fields_json + '}';
    return zimbrel::crawl::parse_job(file).fields;
}

}  // namespace

class RecordsTest : public QObject {
    Q_OBJECT

private slots:
    void records_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QStringList>("expected");
        const QString url = QStringLiteral("url=http://shop.test/list/");

        QTest::newRow("text collapses white space")
            << QByteArray("<div class=p><h3>  Hello <b>world</b>!\n </h3></div>") << "div.p"
            << QByteArray(J([{"name": "t", "css": "h3"}])) << QStringList{"t=Hello world!; " + url};
        QTest::newRow("container itself, html")
            << QByteArray("<p class=x>a<br>b</p>") << "p" << QByteArray(J([{"name": "h", "take": "html"}]))
            << QStringList{"h=<p class=\"x\">a<br>b</p>; " + url};
        QTest::newRow("attr as written, url resolved")
            << QByteArray("<div><a href='../item?id=1#top' title='T &amp; U'>x</a></div>") << "div"
            << QByteArray(J([{"name": "t", "css": "a", "take": "attr:title"}, {"name": "u", "css": "a", "take": "url:href"}]))
            << QStringList{"t=T & U; u=http://shop.test/item?id=1#top; " + url};
        QTest::newRow("nothing found is null")
            << QByteArray("<div><a>no href</a></div>") << "div"
            << QByteArray(J([{"name": "missing", "css": "b"}, {"name": "noattr", "css": "a", "take": "attr:href"},
                             {"name": "nomatch", "css": "a", "regex": "[0-9]+"}]))
            << QStringList{"missing=null; noattr=null; nomatch=null; " + url};
        QTest::newRow("regex group, whole match")
            << QByteArray("<div><i>Price: 12.50 EUR</i></div>") << "div"
            << QByteArray(J([{"name": "g", "css": "i", "regex": "([0-9]+)\\.([0-9]+)"}, {"name": "w", "css": "i", "regex": "[0-9]+\\.[0-9]+"}]))
            << QStringList{"g=12; w=12.50; " + url};
        QTest::newRow("all in document order, misses left out")
            << QByteArray("<ul><li>a1<li>b<li>c3<li>d4</ul>") << "ul"
            << QByteArray(J([{"name": "all", "css": "li", "all": true}, {"name": "digits", "css": "li", "regex": "[0-9]", "all": true},
                             {"name": "none", "css": "b", "all": true}]))
            << QStringList{"all=[a1|b|c3|d4]; digits=[1|3|4]; none=[]; " + url};
        QTest::newRow("one record per container, each its own")
            << QByteArray("<div class=p><b>1</b></div><div class=p></div><div class=p><b>3</b><b>4</b></div>") << "div.p"
            << QByteArray(J([{"name": "b", "css": "b"}]))
            << QStringList{"b=1; " + url, "b=null; " + url, "b=3; " + url};
        QTest::newRow("nested containers")
            << QByteArray("<section><b>outer</b><section><b>inner</b></section></section>") << "section"
            << QByteArray(J([{"name": "b", "css": "b"}, {"name": "all", "css": "b", "all": true}]))
            << QStringList{"b=outer; all=[outer|inner]; " + url, "b=inner; all=[inner]; " + url};
        QTest::newRow(":scope is the container")
            << QByteArray("<div class=c><p>1</p><span><p>2</p></span></div><div class=c><p>3</p></div>") << "div.c"
            << QByteArray(J([{"name": "direct", "css": ":scope > p", "all": true}, {"name": "self", "css": ":scope", "take": "attr:class"}]))
            << QStringList{"direct=[1]; self=c; " + url, "direct=[3]; self=c; " + url};
        QTest::newRow("selector sees the whole document")
            << QByteArray("<main><div class=c><p>in</p></div></main><p>out</p>") << "div.c"
            << QByteArray(J([{"name": "p", "css": "main p", "all": true}])) << QStringList{"p=[in]; " + url};
        QTest::newRow("script text left out as in items")
            << QByteArray("<div>a<script>x()</script> b</div>") << "div" << QByteArray(J([{"name": "t"}]))
            << QStringList{"t=a b; " + url};
    }

    void records() {
        QFETCH(QByteArray, page);
        QFETCH(QString, container);
        QFETCH(QByteArray, fields);
        QFETCH(QStringList, expected);
        const zimbrel::html::HtmlDocument document(page);
        const auto selector = zimbrel::css::Selector::parse(container);
        const zimbrel::RecordFields compiled(fields_of(fields));
        const zimbrel::ResultList records = compiled.records(document, selector, QStringLiteral("http://shop.test/list/"));
        QStringList got;
        for (const auto& record : records) {
            QVERIFY(record.is_record());
            QVERIFY(record.contains(u"timestamp"));
            got.append(shown(record));
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "test_records.moc"
