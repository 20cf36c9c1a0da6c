// Link following over a small local site: the lines in order, the cap of ten, duplicates,
// resolution against the requested URL, pause slices, stops, and deeper levels.
#include <QtTest>
#include <stdexcept>

#include "engine/scraper_thread.h"
#include "tests/fixtures/job_recorder.h"
#include "tests/fixtures/test_server.h"

using zimbrel::ResultList;
using zimbrel::ScrapeConfig;
using zimbrel::ScraperThread;
using zimbrel::testing::CountedWorker;
using zimbrel::testing::JobRecorder;
using zimbrel::testing::TestServer;

namespace {

// Builds a page with one link per reference, written into the href as given with no HTML escaping,
// so the caller decides the exact bytes the parser sees. An empty string still gives an anchor
// with an empty href. Since the jobs select "a", each entry also counts as one result item.
std::string anchors(std::initializer_list<const char*> hrefs) {
    std::string page = "<html><body>";
    for (const char* href : hrefs) page += std::string("<a href=\"") + href + "\">" + href + "</a>";
    return page + "</body></html>";
}

// Keeps the progress lines alone and strips their prefix; mid(10) is the length of "progress: ",
// so the two must change together. Error and completion lines drop out, which lets the tests
// compare texts exactly as the worker sent them.
QStringList progress_only(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("progress: "))) out << line.mid(10);
    return out;
}

}  // namespace

// One server is shared by the whole class and its routes stay fixed after initTestCase, while each
// test builds its own worker and recorder. The expected lines and item counts are worked out from
// the link graph set up there, so an anchor added to a page can change the numbers in several
// tests.
class TestFollowLinks : public QObject {
    Q_OBJECT

    TestServer server;

    // Makes the configuration the tests share: link following on, one level deep and no pause
    // unless asked. A delay other than 0 makes the worker pause before each link it fetches, which
    // the tests that count or interrupt slices depend on.
    ScrapeConfig job(const std::string& path, int max_depth = 1, int delay = 0) const {
        ScrapeConfig config;
        config.url = server.url(path);
        // Selecting anchors makes the item count of a page equal to its number of "a" elements,
        // whether or not they have an href. That is how the totals below tell which pages were
        // really parsed.
        config.selector = QStringLiteral("a");
        config.follow_links = true;
        config.max_depth = max_depth;
        config.delay = delay;
        return config;
    }

private slots:
    void initTestCase() {
        auto& s = server.server();
        // The handler keeps its own copy of the html, since it is called long after this lambda's
        // arguments are gone.
        auto page = [&s](const std::string& path, const std::string& html) {
            s.Get(path, [html](const httplib::Request&, httplib::Response& res) { res.set_content(html, "text/html"); });
        };
        // One page for five kinds of link at the first level: a good one, a 404, a scheme that is
        // not HTTP, a repeat of the first, and an empty reference that resolves to the page
        // itself.
        page("/site", anchors({"a", "missing", "mailto:someone@example.com", "a", ""}));
        page("/a", anchors({"b"}));
        // One good link followed by two references that cannot be parsed: an unclosed IPv6 bracket
        // and a space in the host name. /to-broken puts the same three links one level further
        // down.
        page("/broken", anchors({"a", "http://[::1", "http://exa mple.com/"}));
        page("/to-broken", anchors({"broken"}));
        page("/two", anchors({"b", "d"}));
        // With /a, these pages form a graph with cycles: a to b, b to a and c, c to b and d, d to
        // a. Following it level by level from /a finds exactly one new page at each of the first
        // three levels and none after that.
        page("/b", anchors({"a", "c"}));
        page("/c", anchors({"b", "d"}));
        page("/d", anchors({"a"}));
        page("/eleven", anchors({"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"}));
        // The leaf anchors have no href: each gives one item but no further link to follow.
        for (int i = 1; i <= 11; ++i) page("/p" + std::to_string(i), "<a>leaf</a>");
        // "rel" has a page only under /dir, not under /other, so the redirected job below finds
        // its link only if the base is the URL that was asked for.
        page("/other/page", anchors({"rel"}));
        page("/dir/rel", "<a href=\"x\">found</a>");
        s.Get("/dir/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/other/page"); });
        // The second and third references are the same page, once escaped and once as raw UTF-8
        // bytes. The first has an escaped space, which must survive into the request.
        page("/encoded", anchors({"sp%20ace", "caf%C3%A9", "/caf\xC3\xA9", "mailto:zim@example.com?subject=Hi there"}));
        // The server routes on the decoded path.
        page("/sp ace", "<a>space</a>");
        page("/caf\xC3\xA9", "<a>cafe</a>");
        page("/f1", anchors({"f2"}));
        // Seen from /f1, two of these three links lead to pages already fetched and differ from
        // them only by a fragment; /f3 alone is new.
        page("/f2", anchors({"f2#top", "f1#start", "f3"}));
        page("/f3", "<a>end</a>");
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Pages whose links name the server itself: "{host}" is its host and port.
        auto host_page = [&s](const std::string& path, std::vector<std::string> hrefs) {
            // The host is filled in when the page is requested, from the request's own Host
            // header, so these routes can be registered before the server is started.
            s.Get(path, [hrefs](const httplib::Request& req, httplib::Response& res) {
                std::string page = "<html><body>";
                // Each reference is taken by value because the placeholder is replaced in it; the
                // list held by the handler must keep "{host}" for the next request. Only the first
                // placeholder in a reference is replaced.
                for (std::string href : hrefs) {
                    const auto at = href.find("{host}");
                    if (at != std::string::npos) href.replace(at, 6, req.get_header_value("Host"));
                    page += "<a href=\"" + href + "\">link</a>";
                }
                res.set_content(page + "</body></html>", "text/html");
            });
        };
        // The root page is linked back to from two levels: as "/" from /root-1, then as the bare
        // host and as the host with a slash from /root-2. Only "end" is new at the third level.
        page("/", anchors({"root-1"}));
        page("/root-1", anchors({"/", "root-2"}));
        host_page("/root-2", {"http://{host}", "http://{host}/", "end"});
        page("/port", anchors({"port-1"}));
        page("/empty", anchors({"empty-1"}));
        page("/scheme", anchors({"scheme-1"}));
        page("/escape", anchors({"escape-1"}));
        // Eight links, four pages: three spellings of http /p, two of https /q, two of the http
        // root on the default port, and "end". The first spelling of each is the one expected in
        // the followed links.
        host_page("/port-1", {"http://127.0.0.1:80/p", "http://127.0.0.1/p", "HTTP://127.0.0.1:080/p#top", "https://127.0.0.1:443/q",
                              "https://127.0.0.1/q", "http://127.0.0.1:80", "http://127.0.0.1/", "end"});
        host_page("/empty-1", {"http://{host}", "http://{host}/", "http://{host}#top", "end"});
        host_page("/scheme-1", {"HTTP://{host}/sc", "http://{host}/sc", "end"});
        // %61 is "a", %7E and %7e are "~", and %65 is "e", so the first three references all name
        // /ue-a~.
        host_page("/escape-1", {"/ue-%61%7E", "/ue-a~", "/u%65-a%7e", "end"});
        for (const char* leaf : {"/end", "/sc", "/ue-a~"}) page(leaf, "<a>leaf</a>");
        // Started last, so that every route is in place before the first request can arrive.
        server.start();
    }

    void depth_one_lines_in_order() {
        ScraperThread worker(job("/site"));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QString a = server.url("/a"), missing = server.url("/missing"), site = server.url("/site");
        const QString mailto = QStringLiteral("mailto:someone@example.com");
        QStringList lines = progress_only(log.lines());
        // libcurl's own words for the mailto scheme are not ours to pin down.
        const qsizetype mailto_error = lines.indexOf(QRegularExpression("^Error on mailto:.*"));
        // indexOf gives -1 when no line matches; the check also guards the index used on the next
        // lines. For a regular expression it wants the whole string to match, hence the ".*" at
        // the pattern's end.
        QVERIFY(mailto_error > 0);
        QVERIFY(lines[mailto_error].startsWith("Error on " + mailto + ": "));
        // With the variable part replaced by a fixed text, the complete list can be compared in
        // one go, order included. The twelve items in its last line are 5 from /site, 1 from each
        // of the two fetches of /a, and 5 from /site again; the two failing links add none.
        lines[mailto_error] = QStringLiteral("Error on mailto");
        QCOMPARE(lines, (QStringList{
            "Starting scrape of " + site + "...", "Fetching " + site + "...", "Parsing HTML...",
            "Following links (depth: 1)...",
            "Following link 1/5: " + a, "Fetching " + a + "...", "Parsing HTML...",
            "Following link 2/5: " + missing, "Fetching " + missing + "...", "Error on " + missing + ": HTTP 404 Not Found",
            "Following link 3/5: " + mailto, "Fetching " + mailto + "...", "Error on mailto",
            // the same link twice is fetched twice, and the empty reference is the page itself
            "Following link 4/5: " + a, "Fetching " + a + "...", "Parsing HTML...",
            "Following link 5/5: " + site, "Fetching " + site + "...", "Parsing HTML...",
            "Scrape complete! Found 12 items."}));
        const ResultList items = log.results();
        QCOMPARE(std::get<QString>(*items[5].find(u"url")), a);  // first item of the first link
    }

    void only_the_first_ten_links() {
        ScraperThread worker(job("/eleven"));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        QStringList following = lines.filter(QRegularExpression("^Following link "));
        QCOMPARE(following.size(), 10);
        QCOMPARE(following.first(), "Following link 1/10: " + server.url("/p1"));
        QCOMPARE(following.last(), "Following link 10/10: " + server.url("/p10"));
        // The cap limits the links followed, not the items selected: all 11 anchors of the start
        // page count, plus one leaf from each of the ten pages fetched.
        QCOMPARE(log.results().size(), 11 + 10);
    }

    // /dir/moved redirects to /other/page, whose link is "rel". Resolved against the requested URL
    // it is /dir/rel, which exists; resolved against the redirect's target it would be /other/rel,
    // which has no route. The two items are one from each page.
    void relative_links_resolve_against_the_requested_url() {
        ScraperThread worker(job("/dir/moved"));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QVERIFY(progress_only(log.lines()).contains("Following link 1/1: " + server.url("/dir/rel")));
        QCOMPARE(log.results().size(), 2);
    }

    // The resolved link is the URI the page gave, its escapes kept, so that it can be
    // fetched; a raw non-ASCII reference is escaped to the same URI. A reference of another
    // scheme stays as it was written.
    void links_keep_their_escapes() {
        ScraperThread worker(job("/encoded"));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        const QString mailto = QStringLiteral("mailto:zim@example.com?subject=Hi there");
        QCOMPARE(lines.filter(QRegularExpression("^Following link ")),
                 (QStringList{"Following link 1/4: " + server.url("/sp%20ace"),
                              "Following link 2/4: " + server.url("/caf%C3%A9"),
                              "Following link 3/4: " + server.url("/caf%C3%A9"), "Following link 4/4: " + mailto}));
        const QStringList errors = lines.filter(QRegularExpression("^Error on "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("Error on " + mailto + ": "), qPrintable(errors.first()));
        // Four anchors on the start page and one from each of the three links that could be
        // fetched; the two spellings of the café page are both fetched, as the first level does
        // not drop repeats.
        QCOMPARE(log.results().size(), 4 + 3);
        // The start page's items take indexes 0 to 3, so index 4 is the first item from the first
        // link. Its url field must carry the escaped form too, not only the progress line.
        QCOMPARE(std::get<QString>(*log.results()[4].find(u"url")), server.url("/sp%20ace"));
    }

    // Below the first level, a link to a page fetched before is skipped also when only its
    // fragment differs: the fragment never reaches the server.
    void deeper_levels_skip_fetched_pages_whatever_the_fragment() {
        ScraperThread worker(job("/f1", 2));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QStringList following;
        // Split at spaces, the line "Following link 1/3: URL" has the URL as field 3, and section
        // from there to the end keeps any spaces inside it. Taking only the path drops the
        // fragment, so a wrongly followed f2#top would show up as a second /f2.
        for (const QString& line : progress_only(log.lines()).filter(QRegularExpression("^Following link ")))
            following << QUrl(line.section(QLatin1Char(' '), 3)).path();
        QCOMPARE(following, (QStringList{"/f2", "/f3"}));
    }

    // Below the first level, the spellings of one page are one page: the scheme's case, its
    // default port, an empty path, a fragment and an escaped unreserved character change
    // nothing. Whatever answers on 127.0.0.1:80, if anything, does not matter: only which
    // links are followed counts.
    void deeper_levels_take_each_page_once_however_spelt_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("followed");  // at depth 2; "{server}" is the server's URL
        QTest::newRow("default port")
            << "/port" << QStringList{"http://127.0.0.1:80/p", "https://127.0.0.1:443/q", "http://127.0.0.1:80", "{server}/end"};
        QTest::newRow("empty path") << "/empty" << QStringList{"{server}", "{server}/end"};
        QTest::newRow("scheme case") << "/scheme" << QStringList{"{server}/sc", "{server}/end"};
        QTest::newRow("escaped unreserved characters") << "/escape" << QStringList{"{server}/ue-a~", "{server}/end"};
    }
    void deeper_levels_take_each_page_once_however_spelt() {
        QFETCH(QString, start);
        QFETCH(QStringList, followed);
        followed.replaceInStrings(QStringLiteral("{server}"), server.url(""));
        ScraperThread worker(job(start.toStdString(), 2));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        // Only what comes after the announcement of depth 2 is compared, because the single link
        // of the first level is followed in every row and is not what the rows are about.
        const QStringList lines = progress_only(log.lines());
        const qsizetype depth_2 = lines.indexOf(QRegularExpression("^Following links at depth 2 .*"));
        QVERIFY2(depth_2 > 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QStringList following;
        for (const QString& line : lines.mid(depth_2).filter(QRegularExpression("^Following link \\d")))
            following << line.section(QLatin1Char(' '), 3);
        QCOMPARE(following, followed);
    }

    // The start page is fetched already, however a deeper link spells it: "http://h" and
    // "http://h/" are one page.
    void the_start_page_is_not_fetched_again_at_deeper_levels() {
        // The empty path gives the server's URL without a trailing slash, while the pages link
        // back to it both with and without one. Three levels are needed to reach the links on
        // /root-2.
        ScraperThread worker(job("", 3));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QStringList following;
        for (const QString& line : progress_only(log.lines()).filter(QRegularExpression("^Following link \\d")))
            following << line.section(QLatin1Char(' '), 3);
        QCOMPARE(following, (QStringList{server.url("/root-1"), server.url("/root-2"), server.url("/end")}));
    }

    // A reference that is no URI is one failing link among others, at any level: its line
    // shows it as written, the job goes on, and no item is lost.
    void unparsable_reference_is_a_failing_link_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("max_depth");
        QTest::addColumn<QStringList>("expected");
        // Both rows expect the lines from the first announcement of links to the end of the job.
        // Depth 1 finds 3 + 1 = 4 items; depth 2 adds the one anchor of /to-broken, making 1 + 3 +
        // 1 = 5.
        const QString a = server.url("/a"), broken = server.url("/broken");
        const QString bracket = QStringLiteral("Error on http://[::1: Cannot resolve link: Expected ']' to match '[' in hostname");
        const QString space = QStringLiteral("Error on http://exa mple.com/: Cannot resolve link: Invalid hostname (contains invalid characters)");
        QTest::newRow("depth 1") << "/broken" << 1
                                 << QStringList{"Following links (depth: 1)...",
                                                "Following link 1/3: " + a, "Fetching " + a + "...", "Parsing HTML...",
                                                "Following link 2/3: http://[::1", bracket,
                                                "Following link 3/3: http://exa mple.com/", space,
                                                "Scrape complete! Found 4 items."};
        QTest::newRow("depth 2") << "/to-broken" << 2
                                 << QStringList{"Following links (depth: 2)...",
                                                "Following link 1/1: " + broken, "Fetching " + broken + "...", "Parsing HTML...",
                                                "Following links at depth 2 (3 new)...",
                                                "Following link 1/3: " + a, "Fetching " + a + "...", "Parsing HTML...",
                                                "Following link 2/3: http://[::1", bracket,
                                                "Following link 3/3: http://exa mple.com/", space,
                                                "Scrape complete! Found 5 items."};
    }
    void unparsable_reference_is_a_failing_link() {
        QFETCH(QString, path);
        QFETCH(int, max_depth);
        QFETCH(QStringList, expected);
        // The delay of 1 is there to make pauses countable; it changes none of the expected lines.
        CountedWorker worker(job(path.toStdString(), max_depth, 1));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        QCOMPARE(lines.mid(lines.indexOf(expected.first())), expected);
        QCOMPARE(log.completions(), 1);
        // The pause comes before the fetches alone: one link at each level fetched.
        QCOMPARE(worker.slices(), max_depth * 11);
    }

    // The counts are exact and not proportional to the delay: 1 takes 11 slices while 2 takes 20.
    // A change in how a pause is divided up shows here first, and the other slice counts in this
    // class rest on these rows.
    void pause_slices_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("slices_per_link");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 11;
        QTest::newRow("2") << 2 << 20;
        QTest::newRow("5") << 5 << 51;
        QTest::newRow("10") << 10 << 101;
    }
    void pause_slices() {
        QFETCH(int, delay);
        QFETCH(int, slices_per_link);
        // /a has a single link and depth 1 goes no further, so every slice counted belongs to one
        // pause.
        CountedWorker worker(job("/a", 1, delay));  // one link
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(worker.slices(), slices_per_link);
    }

    void stop_between_links() {
        ScraperThread worker(job("/site"));
        JobRecorder log(worker);
        // The first link has passed its last check before the next link once its page is
        // being parsed; its selection sees the stop and gives no items, so that a long
        // selection cannot hold the stop back.
        int parsed = 0;
        // The direct connection runs the lambda on the worker's thread at the moment of the
        // signal, so the stop lands at a known point. A queued call would wait for the test's
        // thread, which is blocked until the worker has ended. The first "Parsing HTML..." is the
        // start page's, the second the first link's.
        QObject::connect(&worker, &ScraperThread::progress_update, &worker, [&](const QString& line) {
            if (line == QLatin1String("Parsing HTML...") && ++parsed == 2) worker.stop();
        }, Qt::DirectConnection);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{"Stop requested — halting link following.", "Stopped. Collected 5 items so far."}));
        // The five items are the start page's own: those gathered before the stop are still
        // delivered, and the interrupted page adds nothing.
        QCOMPARE(log.results().size(), 5);
    }

    // A stop during the last link of a level ends link following before the next level is
    // announced, though earlier links of the level found new pages.
    void stop_during_the_last_link_of_a_level() {
        ScraperThread worker(job("/two", 2));
        JobRecorder log(worker);
        const QString b = server.url("/b"), d = server.url("/d");
        // Stopping at the "Fetching" line catches the request for /d before it can complete, so it
        // ends as a cancelled request and is reported like any failing link. By then /b has
        // already offered /a and /c for the next level.
        QObject::connect(&worker, &ScraperThread::progress_update, &worker, [&](const QString& line) {
            if (line == "Fetching " + d + "...") worker.stop();
        }, Qt::DirectConnection);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        QCOMPARE(lines.mid(lines.indexOf("Following links (depth: 2)...")),
                 (QStringList{"Following links (depth: 2)...",
                              "Following link 1/2: " + b, "Fetching " + b + "...", "Parsing HTML...",
                              "Following link 2/2: " + d, "Fetching " + d + "...",
                              "Error on " + d + ": Request cancelled: the session was closed",
                              "Stop requested — halting link following.", "Stopped. Collected 4 items so far."}));
        // Two items from /two and two from /b; /d was cancelled before it gave its one.
        QCOMPARE(log.results().size(), 4);
    }

    void stop_inside_a_pause() {
        // A delay of 2 would take 20 slices, so stopping at the third proves that the pause is cut
        // short rather than waited out.
        CountedWorker worker(job("/site", 1, 2));
        JobRecorder log(worker);
        worker.on_slice = [&](int n) {
            if (n == 3) worker.stop();
        };
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(worker.slices(), 3);
        const QStringList lines = progress_only(log.lines());
        // The link is announced before its pause and fetched after it, so no "Fetching" line
        // follows. A stop here also ends the job without the "Stop requested" line that a stop
        // between links gives.
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{"Following link 1/5: " + server.url("/a"), "Stopped. Collected 5 items so far."}));
    }

    // Whatever is thrown inside the job, it ends with exactly one final signal.
    void any_failure_ends_with_one_error_data() {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("error");
        QTest::newRow("a standard exception") << true << "error: Scraping error: out of slices";
        QTest::newRow("anything else") << false << "error: Scraping error: an unexpected failure ended the job";
    }
    void any_failure_ends_with_one_error() {
        QFETCH(bool, standard);
        QFETCH(QString, error);
        // The delay must not be 0: without a pause there are no slices, the hook would not be
        // called and nothing would be thrown.
        CountedWorker worker(job("/a", 1, 1));
        JobRecorder log(worker);
        // The exception leaves the hook in the middle of the job, on the worker's thread. An int
        // does not derive from std::exception, so the second row passes only if the job also
        // handles exceptions of unknown type.
        worker.on_slice = [standard](int) {
            if (standard) throw std::runtime_error("out of slices");
            throw 42;
        };
        zimbrel::testing::run_to_end(worker);
        // No completion, exactly one error, and that error as the last line: together these show
        // that the job neither reported twice nor went on after the failure.
        QCOMPARE(log.completions(), 0);
        QCOMPARE(log.lines().last(), error);
        QCOMPARE(log.lines().filter(QRegularExpression("^error: ")).size(), 1);
    }

    void deeper_levels_on_a_cycle_data() {
        QTest::addColumn<int>("max_depth");
        QTest::addColumn<QStringList>("fetched");
        QTest::newRow("depth 2") << 2 << QStringList{"/b", "/c"};
        QTest::newRow("depth 3") << 3 << QStringList{"/b", "/c", "/d"};
        // At the fourth level the only link left is the one from /d back to /a, the start page, so
        // following ends there though the depth allows one more.
        QTest::newRow("depth 5 ends when no page is new") << 5 << QStringList{"/b", "/c", "/d"};
    }
    void deeper_levels_on_a_cycle() {
        QFETCH(int, max_depth);
        QFETCH(QStringList, fetched);
        ScraperThread worker(job("/a", max_depth));
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        const QStringList lines = progress_only(log.lines());
        QStringList following;
        for (const QString& line : lines.filter(QRegularExpression("^Following link ")))
            following << QUrl(line.section(QLatin1Char(' '), 3)).path();
        QCOMPARE(following, fetched);
        if (max_depth >= 2)
            QVERIFY(lines.contains(QStringLiteral("Following links at depth 2 (1 new)...")));
        // /a holds 1 link, /b 2, /c 2, /d 1.
        const int expected_items = 1 + 2 + 2 + (fetched.size() == 3 ? 1 : 0);
        QCOMPARE(log.results().size(), expected_items);
    }
};

QTEST_GUILESS_MAIN(TestFollowLinks)
#include "test_follow_links.moc"
