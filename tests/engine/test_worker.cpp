// The worker's signals in order for every path of a job, the regex items, and the stop
// paths, against a local server.
#include <QtTest>
#include <QUrl>
#include <thread>

#include "engine/capabilities.h"
#include "engine/failure.h"
#include "engine/regex_items.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/job_recorder.h"
#include "tests/fixtures/test_server.h"

using zimbrel::ResultList;
using zimbrel::ScrapeConfig;
using zimbrel::ScraperThread;
using zimbrel::testing::JobRecorder;
using zimbrel::testing::TestServer;

namespace {

// Three list items, two of them with the class "item" and none with a link: the rows below count
// on "li.item" giving 2 items and "li" giving 3.
const char kListPage[] =
    "<!DOCTYPE html><html><head><title>List</title></head><body>"
    "<ul><li class=\"item\">One</li><li class=\"item\">Two</li><li>Three</li></ul>"
    "</body></html>";

// Flattens each item's content to one string so that a whole result compares as a list. Plain text
// stays as it is, and a list of groups is joined in brackets: groups "a" and "1" become "[a|1]".
QStringList contents(const ResultList& items) {
    QStringList out;
    for (const auto& item : items) {
        const auto* value = item.find(u"content");
        // Replaces everything gathered so far with one marker, so an item without content shows up
        // as a failed comparison and not as a null dereference.
        if (!value) return {QStringLiteral("<no content>")};
        if (const auto* text = std::get_if<QString>(value))
            out << *text;
        else
            out << QLatin1Char('[') + std::get<QStringList>(*value).join(QLatin1Char('|')) + QLatin1Char(']');
    }
    return out;
}

}  // namespace

// One local server serves all the tests, while each test builds its own worker. Where signals
// matter, a JobRecorder is attached before the thread starts, so that the first progress line is
// recorded too.
class TestWorker : public QObject {
    Q_OBJECT

    TestServer server;

    // The address of a page that consists of exactly this body, which must be valid UTF-8.
    // Percent-encoding keeps characters with a meaning in a query from splitting it: "a=1, b=2"
    // travels as "a%3D1%2C%20b%3D2" and the /echo handler gets it back decoded.
    QString echo_url(const QByteArray& body) const {
        return server.url("/echo?body=" + QUrl::toPercentEncoding(QString::fromUtf8(body)).toStdString());
    }

private slots:
    // Qt Test runs this once, before the first data function, so the rows can already ask the
    // started server for full addresses.
    void initTestCase() {
        auto& s = server.server();
        s.Get("/list", [](const httplib::Request&, httplib::Response& res) { res.set_content(kListPage, "text/html"); });
        // The digits in the path become the response status, so /status/403 answers 403 with a
        // small body that must not be scraped.
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("gone", "text/html");
        });
        // Slow enough that a stop 300 ms after the start lands inside the fetch, and short enough
        // that an uninterrupted fetch still ends within the 5 seconds that test waits.
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content(kListPage, "text/html");
        });
        s.Get("/utf16-lone-surrogate", [](const httplib::Request&, httplib::Response& res) {
            // Byte-order mark, then "<p>a", a high surrogate with no low one after it, "b</p>".
            std::string body("\xff\xfe", 2);
            // The literal is in two pieces because "b" is a hexadecimal digit: written together,
            // the escape would run on and read as \xd800b.
            for (const char16_t unit : std::u16string(u"<p>a\xd800" u"b</p>")) {
                // Low byte first, as the byte-order mark FF FE announces: the unit D800 goes out
                // as 00 D8.
                body += char(unit & 0xff);
                body += char(unit >> 8);
            }
            // The content type names no charset, which leaves the byte-order mark as the only
            // statement of the encoding.
            res.set_content(body, "text/html");
        });
        // The charset is stated here, so bodies with non-ASCII characters are read as the UTF-8
        // they were sent in.
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("body"), "text/html; charset=utf-8");
        });
        server.start();
    }

    // Every job path that ends without a stop, as the exact sequence of signals.
    void emission_paths_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("selector_type");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("follow_links");
        QTest::addColumn<QStringList>("expected");

        // The progress lines quote the full address, which depends on the running server, so the
        // expected lines are put together here while the row itself carries only the path.
        const QString list = server.url("/list");
        const QString missing = server.url("/status/404");
        const QString forbidden = server.url("/status/403");
        QTest::newRow("css completes") << "http" << "css" << "li.item" << "/list" << false
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...", "progress: Scrape complete! Found 2 items.", "complete: 2"};
        // An empty selector is not an error: the job still fetches and parses, then completes with
        // 0 items.
        QTest::newRow("empty css selector gives no items") << "http" << "css" << "" << "/list" << false
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...", "progress: Scrape complete! Found 0 items.", "complete: 0"};
        // An HTTP error status ends the job after the fetch. There is no parsing line and no
        // completion, only the error.
        QTest::newRow("404 fails") << "http" << "css" << "p" << "/status/404" << false
            << QStringList{"progress: Starting scrape of " + missing + "...", "progress: Fetching " + missing + "...",
                           "error: Scraping error: HTTP 404 Not Found"};
        QTest::newRow("403 fails") << "http" << "css" << "p" << "/status/403" << false
            << QStringList{"progress: Starting scrape of " + forbidden + "...", "progress: Fetching " + forbidden + "...",
                           "error: Scraping error: HTTP 403 Forbidden"};
        // Here an error line does not end the job: the notice is followed by a normal completion
        // with 0 items. A receiver cannot take the error signal alone as the end.
        QTest::newRow("xpath notice then completion") << "http" << "xpath" << "//li" << "/list" << false
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...",
                           "error: XPath selectors work with the Browser method only. Switch the method to Browser "
                           "to use XPath, or use a CSS selector with the HTTP method.",
                           "progress: Scrape complete! Found 0 items.", "complete: 0"};
        // The method is judged before any request, so there is no "Fetching" line.
        QTest::newRow("unknown method") << "ftp" << "css" << "p" << "/list" << false
            << QStringList{"progress: Starting scrape of " + list + "...",
                           "error: Scraping error: Selected method not available"};
        // The pattern is judged only after the page has been fetched and the parsing line sent.
        // Position 9 is the end of "(unclosed", one parenthesis and eight letters, where the
        // closing one was expected.
        QTest::newRow("invalid regex") << "http" << "regex" << "(unclosed" << "/list" << false
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...",
                           "error: Scraping error: Invalid regular expression: missing closing parenthesis at position 9"};
        // With no items there is nothing to follow, so the "Following links" line is left out
        // although the option is on.
        QTest::newRow("follow links, no items") << "http" << "css" << "p.none" << "/list" << true
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...", "progress: Scrape complete! Found 0 items.", "complete: 0"};
        // Three items are enough for the "Following links" line, but none has an href, so no
        // further page is fetched and the count stays at 3.
        QTest::newRow("follow links, items without href") << "http" << "css" << "li" << "/list" << true
            << QStringList{"progress: Starting scrape of " + list + "...", "progress: Fetching " + list + "...",
                           "progress: Parsing HTML...", "progress: Following links (depth: 1)...",
                           "progress: Scrape complete! Found 3 items.", "complete: 3"};
    }
    // Runs one job to its end and compares the complete log, so an extra, missing or reordered
    // signal fails the row just as a wrong text does.
    void emission_paths() {
        QFETCH(QString, method);
        QFETCH(QString, selector_type);
        QFETCH(QString, selector);
        QFETCH(QString, path);
        QFETCH(bool, follow_links);
        QFETCH(QStringList, expected);
        ScrapeConfig config;
        config.url = server.url(path.toStdString());
        config.method = method;
        config.selector_type = selector_type;
        config.selector = selector;
        config.follow_links = follow_links;
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(log.lines(), expected);
    }

    // An unavailable browser gives the same error as an unknown method, and gives it before any
    // fetch. The availability flag is global, so the test has to put it back.
    void browser_job_without_the_component() {
        const bool saved = zimbrel::BROWSER_AVAILABLE;
        zimbrel::BROWSER_AVAILABLE = false;
        ScrapeConfig config;
        config.url = server.url("/list");
        config.method = QStringLiteral("browser");
        config.selector = QStringLiteral("li");
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        // Restored before the comparison: QCOMPARE returns from the function when it fails, and a
        // later restore would then be skipped, leaving the flag false for the tests that follow.
        zimbrel::BROWSER_AVAILABLE = saved;
        QCOMPARE(log.lines(), (QStringList{"progress: Starting scrape of " + config.url + "...",
                                           "error: Scraping error: Selected method not available"}));
    }

    // The empty address is not caught up front: the job announces itself and starts the fetch, and
    // the failure comes from there.
    void default_config_fails_on_its_empty_url() {
        ScraperThread worker(ScrapeConfig{});
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = log.lines();
        // Checked first because the next lines index the list up to 2.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("progress: Starting scrape of ..."));
        QCOMPARE(lines[1], QStringLiteral("progress: Fetching ..."));
        // Only the prefix is fixed; the reason after it may be worded in any way.
        QVERIFY2(lines[2].startsWith(QLatin1String("error: Scraping error: ")), qPrintable(lines[2]));
    }

    // The page comes from /list, but each item's url must be the address the job was given,
    // /moved.
    void items_keep_the_requested_url_after_a_redirect() {
        server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/list"); });
        ScrapeConfig config;
        config.url = server.url("/moved");
        config.selector = QStringLiteral("li");
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const ResultList items = log.results();
        // Without this count an empty result would pass, since the loop below would have nothing
        // to check.
        QCOMPARE(items.size(), 3);
        for (const auto& item : items) QCOMPARE(std::get<QString>(*item.find(u"url")), config.url);
    }

    // The number of capturing groups decides the shape of the content: none gives the whole match,
    // one gives that group's text, and two or more give a list with one entry for each group.
    void regex_items_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no group: whole match") << "a\\d" << QByteArray("a1 b2 a3") << QStringList{"a1", "a3"};
        QTest::newRow("one group") << "<title>(.*?)</title>" << QByteArray("<title>Hello</title>") << QStringList{"Hello"};
        QTest::newRow("two groups") << "(\\w)=(\\d)" << QByteArray("a=1, b=2") << QStringList{"[a|1]", "[b|2]"};
        // "(?:x)" is not counted, which leaves one group and so plain text: "1", not "[1]" or
        // "x1".
        QTest::newRow("non-capturing group does not count") << "(?:x)(\\d)" << QByteArray("x1x2") << QStringList{"1", "2"};
        // The first group took no part in the match but keeps its place as an empty string, so the
        // second group's text stays second.
        QTest::newRow("group that took no part") << "(a)|(b)" << QByteArray("b") << QStringList{"[|b]"};
        // At 0 the pattern matches nothing before "b", at 1 it takes "aa", and at 3 it matches
        // nothing again at the end of the text. Empty matches are kept as items.
        QTest::newRow("empty matches") << "a*" << QByteArray("baa") << QStringList{"", "aa", ""};
        // Stepping past an empty match steps over a whole character, never into a surrogate pair.
        QTest::newRow("empty matches around a character outside the BMP")
            << "x*" << QByteArray("\xF0\x9F\x98\x80" "b") << QStringList{"", "", ""};
        // The dot does not match a line break by default, so a title split over two lines is not
        // found.
        QTest::newRow("title over two lines") << "<title>(.*?)</title>" << QByteArray("<title>A\nB</title>") << QStringList{};
        QTest::newRow("case-sensitive") << "Title" << QByteArray("title TITLE") << QStringList{};
        // The second match captures a character that takes two UTF-16 units; the dot must take
        // both, not half of the pair.
        QTest::newRow("non-ASCII and outside the BMP") << "é(.)" << QByteArray("aéb é\xF0\x9F\x98\x80") << QStringList{"b", "\U0001F600"};
        // The pattern runs over the page's text and needs no markup in it.
        QTest::newRow("JSON body") << "\"name\": \"(\\w+)\"" << QByteArray("{\"name\": \"zim\"}") << QStringList{"zim"};
    }
    void regex_items() {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        ScrapeConfig config;
        config.url = echo_url(body);
        config.selector_type = QStringLiteral("regex");
        config.selector = pattern;
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        // Some rows expect no items, and an empty result alone would not tell a completed job from
        // one that failed.
        QCOMPARE(log.completions(), 1);
        const ResultList items = log.results();
        QCOMPARE(contents(items), expected);
        // The order of the keys is part of the check, not just their presence.
        for (const auto& item : items)
            QCOMPARE(item.keys(), (QStringList{"content", "url", "timestamp"}));
    }

    // PCRE2 gives up on this pattern; that must not read as "no matches".
    void catastrophic_backtracking_fails() {
        ScrapeConfig config;
        // The final "b" keeps "$" from matching after the 40 letters, so the engine tries the many
        // ways of dividing them between the inner and the outer "+", a number that about doubles
        // with each letter.
        config.url = echo_url(QByteArray(40, 'a') + 'b');
        config.selector_type = QStringLiteral("regex");
        config.selector = QStringLiteral("(a+)+$");
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        // The failure takes the place of the completion; a completion with 0 items would read as a
        // pattern that simply matched nothing.
        QCOMPARE(log.completions(), 0);
        QVERIFY2(log.lines().last().contains(QLatin1String("too much backtracking")), qPrintable(log.lines().last()));
    }

    // A UTF-16 page whose text holds a surrogate without its partner reads it as U+FFFD,
    // as a browser does, for the regex and the document alike.
    void utf16_page_with_a_lone_surrogate_data() {
        QTest::addColumn<QString>("selector_type");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QStringList>("expected");
        // The dot has to take exactly one character between "a" and "b". If the surrogate were
        // dropped, or swallowed the "b" after it, this row would find nothing.
        QTest::newRow("regex, the character after it") << "regex" << "a.(b)" << QStringList{"b"};
        QTest::newRow("regex, the replacement itself") << "regex" << "a(.)b" << QStringList{"\uFFFD"};
        QTest::newRow("css text") << "css" << "p" << QStringList{"a\uFFFDb"};
    }
    void utf16_page_with_a_lone_surrogate() {
        QFETCH(QString, selector_type);
        QFETCH(QString, selector);
        QFETCH(QStringList, expected);
        ScrapeConfig config;
        config.url = server.url("/utf16-lone-surrogate");
        config.selector_type = selector_type;
        config.selector = selector;
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        // Comes first so that a failed job shows its own error text and not just a list that
        // differs.
        QCOMPARE(log.error(), QString());
        // CSS items hold their text under "text" and regex items under "content", so the key
        // follows the selector type.
        QStringList found;
        for (const auto& item : log.results())
            found << std::get<QString>(*item.find(selector_type == QLatin1String("css") ? u"text" : u"content"));
        QCOMPARE(found, expected);
    }

    // Text that reaches the regex from elsewhere, not well-formed, is named for what it is,
    // not taken for a pattern that backtracks too much.
    void regex_over_text_that_is_not_unicode() {
        // The text becomes "a", a low surrogate with no high one before it, "b". The surrogate
        // sits at index 1, which the message, counting from 1, calls character 2.
        QString text = QStringLiteral("ab");
        text.insert(1, QChar(0xDC01));
        // Stays empty if nothing is thrown, so the comparison at the end fails in that case too.
        QString message;
        try {
            // Called directly, without a worker, because a fetched page has such surrogates
            // replaced by U+FFFD before the regex sees them. The pattern "b" does occur in the
            // text, so the failure cannot come from the pattern.
            zimbrel::regex_items(QStringLiteral("b"), text, QStringLiteral("http://x/"));
        } catch (const zimbrel::Failure& failure) {
            message = failure.message();
        }
        QCOMPARE(message, QStringLiteral("The page's text is not valid Unicode: a lone surrogate (U+DC01) at character 2"));
    }

    // Either way the page gives no items and no "Parsing HTML..." line follows: stop()
    // closes the session and cuts the fetch short; the flag alone lets it run to its end.
    void stop_during_the_fetch_data() {
        QTest::addColumn<bool>("close_session");
        QTest::newRow("stop() cuts the fetch") << true;
        QTest::newRow("flag seen after the fetch") << false;
    }
    void stop_during_the_fetch() {
        QFETCH(bool, close_session);
        ScrapeConfig config;
        config.url = server.url("/slow");
        config.selector = QStringLiteral("li");
        ScraperThread worker(config);
        JobRecorder log(worker);
        worker.start();
        // Gives the worker time to get into the request, which the server holds for 1500 ms.
        QTest::qWait(300);
        if (close_session)
            worker.stop();
        else
            worker.requestInterruption();
        // Leaves room for the slower row, where the fetch still has about 1200 ms to run after the
        // flag is set.
        QVERIFY(worker.wait(5000));
        // A stop is not an error: the log ends with "Stopped." and a completion with 0 items, so a
        // receiver waiting for the completion still gets one.
        QCOMPARE(log.lines(), (QStringList{"progress: Starting scrape of " + config.url + "...",
                                           "progress: Fetching " + config.url + "...", "progress: Stopped.",
                                           "complete: 0"}));
    }

    // A stop while a large page is parsed ends the parse: the job ends with no items
    // (a parse run to its end would give all of them).
    void stop_during_the_parse() {
        // About 699,000 rows of 12 bytes each, which gives the parse enough work for a stop to
        // fall inside it.
        QByteArray page = "<ul>";
        while (page.size() < 8 * 1024 * 1024) page += "<li>row</li>";
        // The page is captured by value because the handler stays registered with the server after
        // this function has returned.
        server.server().Get("/rows", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page.toStdString(), "text/html");
        });
        ScrapeConfig config;
        config.url = server.url("/rows");
        config.selector = QStringLiteral("li");
        ScraperThread worker(config);
        JobRecorder log(worker);
        // The direct connection runs the lambda in the worker's own thread, inside the emit, so
        // the flag is set before the job goes on from this line. A queued call would have to wait
        // for the main thread's event loop and could arrive after the parse.
        QObject::connect(&worker, &ScraperThread::progress_update, &worker, [&](const QString& line) {
            if (line == QLatin1String("Parsing HTML...")) worker.requestInterruption();
        }, Qt::DirectConnection);
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(log.lines(), (QStringList{"progress: Starting scrape of " + config.url + "...",
                                           "progress: Fetching " + config.url + "...", "progress: Parsing HTML...",
                                           "progress: Stopped.", "complete: 0"}));
    }

    // Both calls come after the job has run to its end, so neither finds a fetch to cut short;
    // they only have to return.
    void stop_twice_and_after_the_end_is_harmless() {
        ScrapeConfig config;
        config.url = server.url("/list");
        config.selector = QStringLiteral("li");
        ScraperThread worker(config);
        zimbrel::testing::run_to_end(worker);
        worker.stop();
        worker.stop();
        // The thread has ended by now, so isFinished() satisfies this even where the interruption
        // request is no longer reported.
        QVERIFY(worker.isInterruptionRequested() || worker.isFinished());
    }

    // About 393,000 rows of 80 bytes, fetched and searched in full: neither the size of the page
    // nor the number of matches may cut the result short.
    void large_page() {
        QByteArray page = "<html><body>";
        const QByteArray row = "<div class=\"row\"><p>Some text of a row, long enough to fill the page.</p></div>\n";
        while (page.size() < 30 * 1024 * 1024) page += row;
        page += "</body></html>";
        server.server().Get("/large", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page.toStdString(), "text/html");
        });
        ScrapeConfig config;
        config.url = server.url("/large");
        config.selector_type = QStringLiteral("regex");
        // Matches once in each row, so the number of items must equal the number of rows.
        config.selector = QStringLiteral("<p>(Some)");
        ScraperThread worker(config);
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(log.completions(), 1);
        // The expected number is counted in the page itself and follows any change to the row or
        // the size.
        QCOMPARE(log.results().size(), page.count(row));
    }

    // The fraction is given in microseconds. Zero leaves it out altogether, and any other value is
    // padded to six digits, so 42 becomes ".000042".
    void timestamp_forms() {
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(zimbrel::format_timestamp(at, 0), QStringLiteral("2026-03-04T05:06:07"));
        QCOMPARE(zimbrel::format_timestamp(at, 42), QStringLiteral("2026-03-04T05:06:07.000042"));
        QCOMPARE(zimbrel::format_timestamp(at, 999999), QStringLiteral("2026-03-04T05:06:07.999999"));
        // Readings after the first in a second reuse that second's date and time; each must
        // still be the local time of its own reading.
        for (int i = 0; i < 3; ++i) {
            // The clock is read on both sides of the call, so a second that turns over in between
            // still falls within the accepted range.
            const qint64 before = QDateTime::currentSecsSinceEpoch();
            const QString now = zimbrel::timestamp_now();
            const qint64 after = QDateTime::currentSecsSinceEpoch();
            // 19 characters for the date and time alone, or 26 with a point and six digits; the
            // short form appears when a reading falls on exactly 0 microseconds.
            QVERIFY2(now.size() == 19 || now.size() == 26, qPrintable(now));
            // The fraction is cut off and the rest is read as local time, so a timestamp in
            // another time zone would fall outside the range.
            const QDateTime read = QDateTime::fromString(now.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            QVERIFY2(read.isValid(), qPrintable(now));
            QVERIFY2(read.toSecsSinceEpoch() >= before && read.toSecsSinceEpoch() <= after, qPrintable(now));
        }
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
