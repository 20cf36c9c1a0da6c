// Job files: defaults, refusals and their messages, and the written form read back.
#include <QTemporaryDir>
#include <QtTest>

#include "engine/crawl/job_file.h"

using zimbrel::FieldTake;
using zimbrel::crawl::JobDefinition;
using zimbrel::crawl::JobFileError;
using zimbrel::crawl::parse_job;

// The JSON of a test file written as it reads; the preprocessor makes the string.
#define J(...) #__VA_ARGS__

namespace {

const QByteArray kPlain = J({"zimbrel_job": 1, "url": "http://shop.test/", "selector": "a"});

QByteArray with(const QByteArray& extra) {
    return QByteArray(J({"zimbrel_job": 1, "url": "http://shop.test/", "selector": "a", )) + extra + '}';
}

}  // namespace

class JobFileTest : public QObject {
    Q_OBJECT

private slots:
    void plain_file_is_todays_job() {
        const JobDefinition job = parse_job(kPlain);
        QCOMPARE(job.config.url, QStringLiteral("http://shop.test/"));
        QCOMPARE(job.config.method, QStringLiteral("http"));
        QCOMPARE(job.config.selector_type, QStringLiteral("css"));
        QCOMPARE(job.config.use_headers, true);
        QCOMPARE(job.config.follow_links, false);
        QCOMPARE(job.config.max_depth, 1);
        QCOMPARE(job.config.delay, 1);
        QVERIFY(job.fields.empty());
        QVERIFY(!job.crawl);
        QVERIFY(!job.is_crawl());
    }

    void crawl_defaults() {
        const JobDefinition job = parse_job(with(J("crawl": {})));
        QVERIFY(job.crawl);
        QCOMPARE(job.crawl->scope, QStringLiteral("same-host"));
        QCOMPARE(job.crawl->max_pages, 1000);
        QCOMPARE(job.crawl->max_depth, 10);
        QCOMPARE(job.crawl->robots_txt, true);
        QCOMPARE(job.crawl->delay, 1.0);
        QCOMPARE(job.crawl->concurrency, 8);
        QCOMPARE(job.crawl->per_host, 1);
        QVERIFY(job.is_crawl());
    }

    void fields_read() {
        const JobDefinition job = parse_job(with(J("fields": [
            {"name": "title", "css": "h3 a", "take": "attr:title"},
            {"name": "price", "css": ".price", "regex": "([0-9]+)"},
            {"name": "link", "css": "h3 a", "take": "url:href"},
            {"name": "tags", "css": ".tag", "all": true},
            {"name": "whole", "take": "html"}])));
        QCOMPARE(job.fields.size(), std::size_t(5));
        QCOMPARE(job.fields[0].take, FieldTake::attr);
        QCOMPARE(job.fields[0].attribute, QStringLiteral("title"));
        QCOMPARE(job.fields[1].take, FieldTake::text);
        QCOMPARE(job.fields[1].regex, QStringLiteral("([0-9]+)"));
        QCOMPARE(job.fields[2].take, FieldTake::url);
        QCOMPARE(job.fields[3].all, true);
        QCOMPARE(job.fields[4].css, QString());
        QCOMPARE(job.fields[4].take, FieldTake::html);
    }

    void url_list() {
        const JobDefinition job = parse_job(J({"zimbrel_job": 1, "url": ["http://a.test/", "https://b.test/x"], "selector": "p"}));
        QCOMPARE(job.start_urls, (QStringList{"http://a.test/", "https://b.test/x"}));
        QCOMPARE(job.config.url, QStringLiteral("http://a.test/"));
        QVERIFY(job.is_crawl());
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{") << "Not a job file: unterminated object at offset 1";
        QTest::newRow("array") << QByteArray("[]") << "Not a job file: expected a JSON object";
        QTest::newRow("no version") << QByteArray(J({"url": "http://a/", "selector": "a"}))
                                    << "Not a job file: \"zimbrel_job\" is missing";
        QTest::newRow("newer version") << QByteArray(J({"zimbrel_job": 2, "url": "http://a/", "selector": "a"}))
                                       << "\"zimbrel_job\": version 2 is newer than this program reads (1)";
        QTest::newRow("unknown key") << with(J("colour": "red")) << "\"colour\": unknown key";
        QTest::newRow("no url") << QByteArray(J({"zimbrel_job": 1, "selector": "a"}))
                                << "\"url\": expected a URL or a list of URLs, got nothing";
        QTest::newRow("file url") << QByteArray(J({"zimbrel_job": 1, "url": "file:///etc/passwd", "selector": "a"}))
                                  << "\"url\": expected an http:// or https:// URL, got \"file:///etc/passwd\"";
        QTest::newRow("method") << with(J("method": "ftp")) << "\"method\": expected \"http\" or \"browser\", got \"ftp\"";
        QTest::newRow("bad selector") << QByteArray(J({"zimbrel_job": 1, "url": "http://a/", "selector": "a["}))
                                      << "";
        QTest::newRow("max_depth") << with(J("max_depth": 6)) << "\"max_depth\": expected a whole number from 1 to 5, got 6";
        QTest::newRow("use_headers") << with(J("use_headers": "yes")) << "\"use_headers\": expected true or false, got \"yes\"";
        QTest::newRow("concurrency") << with(J("crawl": {"concurrency": "eight"}))
                                     << "\"crawl.concurrency\": expected a whole number from 1 to 64, got \"eight\"";
        QTest::newRow("concurrency high") << with(J("crawl": {"concurrency": 65}))
                                          << "\"crawl.concurrency\": expected a whole number from 1 to 64, got 65";
        QTest::newRow("scope") << with(J("crawl": {"scope": "planet"}))
                               << "\"crawl.scope\": expected \"same-host\", \"same-domain\" or \"any\", got \"planet\"";
        QTest::newRow("crawl key") << with(J("crawl": {"speed": 1})) << "\"crawl.speed\": unknown key";
        QTest::newRow("crawl delay") << with(J("crawl": {"delay": -1}))
                                     << "\"crawl.delay\": expected a number from 0 to 3600, got -1";
        QTest::newRow("include") << with(J("crawl": {"include": "*"}))
                                 << "\"crawl.include\": expected a list of texts, got \"*\"";
        QTest::newRow("crawl and follow_links") << with(J("follow_links": true, "crawl": {}))
                                                << "\"crawl\": \"crawl\" and \"follow_links\" cannot be used together";
        QTest::newRow("field name missing") << with(J("fields": [{"css": "b"}]))
                                            << "\"fields[0].name\": expected a name, got nothing";
        QTest::newRow("field named url") << with(J("fields": [{"name": "url"}]))
                                         << "\"fields[0].name\": \"url\" is a key every record has already";
        QTest::newRow("field twice") << with(J("fields": [{"name": "a"}, {"name": "a"}]))
                                     << "\"fields[1].name\": \"a\" names an earlier field too";
        QTest::newRow("field take") << with(J("fields": [{"name": "a", "take": "attr:"}]))
                                    << "\"fields[0].take\": expected \"text\", \"html\", \"attr:NAME\" or \"url:NAME\", got \"attr:\"";
        QTest::newRow("field key") << with(J("fields": [{"name": "a", "xpath": "//a"}])) << "\"fields[0].xpath\": unknown key";
        QTest::newRow("field regex") << with(J("fields": [{"name": "a", "regex": "("}])) << "";
        QTest::newRow("crawl with xpath")
            << QByteArray(J({"zimbrel_job": 1, "url": "http://a/", "method": "browser", "selector_type": "xpath", "selector": "//a", "crawl": {}}))
            << "\"crawl\": XPath selectors work on a single page with the browser method; use a CSS selector";
        QTest::newRow("fields with regex type")
            << QByteArray(J({"zimbrel_job": 1, "url": "http://a/", "selector_type": "regex", "selector": "x", "fields": []}))
            << "\"fields\": fields need the css selector type";
    }

    void refusals() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            parse_job(file);
            QFAIL("the file was accepted");
        } catch (const JobFileError& error) {
            if (message.isEmpty())
                QVERIFY2(!error.message().isEmpty(), "a refusal without a message");
            else
                QCOMPARE(error.message(), message);
        }
    }

    // A file written by the window reads back as the same job.
    void written_file_reads_back() {
        const JobDefinition job = parse_job(with(J("url": ["http://a.test/", "http://b.test/"],
            "fields": [{"name": "t\"q", "css": "h3 a", "take": "attr:title", "regex": "(\\d+)", "all": true},
                       {"name": "u", "take": "url:href"}],
            "crawl": {"next": "li.next a", "follow": "h3 a", "include": ["*/catalogue/*"], "exclude": ["*?sort=*"],
                      "scope": "same-domain", "max_pages": 50, "max_depth": 3, "robots_txt": false, "delay": 0.25,
                      "concurrency": 16, "per_host": 2})));
        QCOMPARE(parse_job(zimbrel::crawl::job_json(job)), job);
        const JobDefinition plain = parse_job(kPlain);
        QCOMPARE(parse_job(zimbrel::crawl::job_json(plain)), plain);
        QVERIFY(!zimbrel::crawl::job_json(plain).contains("fields"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shop.zimbrel.json"));
        zimbrel::crawl::write_job_file(job, path);
        QCOMPARE(zimbrel::crawl::read_job_file(path), job);
        QVERIFY_THROWS_EXCEPTION(JobFileError, zimbrel::crawl::read_job_file(dir.filePath(QStringLiteral("none.json"))));
    }
};

QTEST_GUILESS_MAIN(JobFileTest)
#include "test_job_file.moc"
