// A crawl of a small site served in-process: pagination, duplicate links, a robots.txt
// that disallows a folder, a redirect, a failing page, a non-HTML link, a page that asks
// to come back later, and an endless calendar; then Stop with every fetcher waiting.
#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "engine/crawl/crawl_run.h"
#include "engine/crawl/job_file.h"
#include "engine/crawl/local_room.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/sanitizer.h"
#include "tests/fixtures/request_log.h"
#include "tests/fixtures/test_server.h"

using namespace std::chrono_literals;
using zimbrel::crawl::JobDefinition;

namespace {

#define J(...) #__VA_ARGS__

std::string product(const std::string& title, const std::string& price) {
    return "<article class=product><h3>" + title + "</h3><p class=price>Price: " + price + " EUR</p></article>";
}

class ShopSite {
public:
    ShopSite() {
        httplib::Server& s = server_.server();
        const auto page = [this](const std::string& body) {
            return [this, body](const httplib::Request& request, httplib::Response& response) {
                log.hit(request);
                response.set_content("<!doctype html><html><body>" + body + "</body></html>", "text/html; charset=utf-8");
            };
        };
        s.Get("/robots.txt", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_content("User-agent: *\nDisallow: /private/\n", "text/plain");
        });
        const std::string more = "<a class=more href='/private/secret'>s</a><a class=more href='/moved'>m</a>"
                                 "<a class=more href='/broken'>b</a><a class=more href='/file.pdf'>f</a>"
                                 "<a class=more href='/calendar?day=1'>c</a><a class=more href='/busy'>w</a>";
        s.Get("/list/1", page(product("A", "1.10") + product("B", "2.20") +
                              "<a class=more href='/item/1'>i</a><a class=more href='/item/1#reviews'>i</a>" + more +
                              "<ul><li class=next><a href='/list/2'>next</a></li></ul>"));
        s.Get("/list/2", page(product("C", "3.30") + "<a class=more href='/item/1'>again</a>"
                              "<a class=more href='http://elsewhere.invalid/'>away</a>"
                              "<ul><li class=next><a href='/list/3'>next</a></li></ul>"));
        s.Get("/list/3", page(product("D", "4.40") + "<ul><li class=next><a href='/list/1'>first</a></li></ul>"));
        s.Get("/item/1", page(product("Item one", "9.90")));
        s.Get("/landing", page(product("Landing", "5.50")));
        s.Get("/moved", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_redirect("/landing");
        });
        s.Get("/old", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_redirect(url("/list/3").toStdString());
        });
        s.Get("/broken", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.status = 500;
        });
        s.Get("/file.pdf", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_content("%PDF-1.4", "application/pdf");
        });
        s.Get("/busy", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            if (busy_answers_.fetch_add(1) == 0) {
                response.status = 429;
                response.set_header("Retry-After", "1");
                return;
            }
            response.set_content("<article class=product><h3>Busy</h3></article>", "text/html");
        });
        s.Get("/calendar", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            const int day = std::stoi(request.get_param_value("day"));
            response.set_content("<a class=more href='/calendar?day=" + std::to_string(day + 1) + "'>next day</a>",
                                 "text/html");
        });
        server_.start();
    }

    QString url(const std::string& path) const { return server_.url(path); }
    zimbrel::testing::RequestLog log;

private:
    std::atomic<int> busy_answers_{0};
    zimbrel::testing::TestServer server_;  // last: its handlers use the members above
};

JobDefinition shop_job(const QString& start, const QByteArray& crawl) {
    const QByteArray file = QByteArray(J({"zimbrel_job": 1, "selector": "article.product",
        "fields": [{"name": "title", "css": "h3"}, {"name": "price", "css": ".price", "regex": "([0-9]+\\.[0-9]+)"}],
        "url": )) + '"' + start.toUtf8() + "\", \"crawl\": " + crawl + '}';
    return zimbrel::crawl::parse_job(file);
}

struct CrawlOutcome {
    zimbrel::crawl::CrawlSummary summary;
    QStringList records;  // "title price @ path"
    QStringList lines;
};

CrawlOutcome crawl(const JobDefinition& job, const std::function<bool()>& stop = {}) {
    CrawlOutcome out;
    zimbrel::crawl::LocalRoom room;
    zimbrel::crawl::CrawlOptions options;
    options.stop_requested = stop;
    options.progress = [&](const QString& line) { out.lines.append(line); };
    options.on_record = [&](const zimbrel::ResultItem& record) {
        const auto text = [&](QStringView key) {
            const auto* value = record.find(key);
            const auto* s = value ? std::get_if<QString>(value) : nullptr;
            return s ? *s : QStringLiteral("null");
        };
        out.records.append(text(u"title") + QLatin1Char(' ') + text(u"price") + QStringLiteral(" @ ") +
                           QUrl(text(u"url")).path());
    };
    out.summary = zimbrel::crawl::run_crawl(job, room, options);
    out.records.sort();
    return out;
}

}  // namespace

class CrawlSiteTest : public QObject {
    Q_OBJECT

private slots:
    void crawls_the_site_once_politely() {
        ShopSite site;
        const JobDefinition job =
            shop_job(site.url("/list/1"), J({"next": "li.next a", "follow": "a.more", "max_depth": 3, "delay": 0.2,
                                             "concurrency": 4, "per_host": 1}));
        const CrawlOutcome out = crawl(job);

        QCOMPARE(out.records, (QStringList{"A 1.10 @ /list/1", "B 2.20 @ /list/1", "Busy null @ /busy", "C 3.30 @ /list/2",
                                           "D 4.40 @ /list/3", "Item one 9.90 @ /item/1", "Landing 5.50 @ /landing"}));
        const std::map<std::string, int> hits = site.log.hits();
        for (const auto& [path, count] : hits) {
            // The page that asked to come back later is asked twice, as it asked.
            QVERIFY2(count == 1 || (path == "/busy" && count == 2), path.c_str());
            QVERIFY2(path.rfind("/private/", 0) != 0, path.c_str());
        }
        QCOMPARE(hits.count("/robots.txt"), std::size_t(1));
        // The calendar is read to the depth limit and no further: list (0), day 1..3.
        QVERIFY(hits.count("/calendar?day=3"));
        QVERIFY(!hits.count("/calendar?day=4"));
        const QString base = site.url("");
        QVERIFY(out.lines.contains(QStringLiteral("Skipped %1/private/secret: disallowed by robots.txt").arg(base)));
        QVERIFY(out.lines.contains(QStringLiteral("Error on %1/file.pdf: The page is application/pdf, not HTML").arg(base)));
        QVERIFY(out.lines.contains(QStringLiteral("Error on %1/broken: HTTP 500 Internal Server Error").arg(base)));
        QCOMPARE(out.summary.failures, 2);
        QCOMPARE(out.summary.skipped, 1);
        QVERIFY(!out.summary.stopped);
        // The server notes a request when its handler runs, which on a loaded machine
        // comes some tens of milliseconds late now and then: one gap may look shorter
        // by that much, but the requests as a whole keep the delay between each two.
        QVERIFY2(site.log.least_gap() >= 100ms, QByteArray::number(qint64(site.log.least_gap().count())));
        const auto [span, requests] = site.log.span();
        QVERIFY2(span >= 200ms * qint64(requests - 1) - 100ms, QByteArray::number(qint64(span.count())));
    }

    // A start page that moved to another host takes the crawl there; the new host's links
    // are then in scope, and the old host's other pages are not fetched twice.
    void moved_start_page_moves_the_scope() {
        ShopSite site;
        QString start = site.url("/old");
        start.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
        const CrawlOutcome out = crawl(shop_job(start, J({"next": "li.next a", "delay": 0, "robots_txt": false})));
        QCOMPARE(out.records, (QStringList{"A 1.10 @ /list/1", "B 2.20 @ /list/1", "C 3.30 @ /list/2", "D 4.40 @ /list/3"}));
    }

    // A pattern reads each page's text, and the crawl still follows the page's links.
    void regex_crawl_follows_links() {
        ShopSite site;
        const QByteArray file = QByteArray(J({"zimbrel_job": 1, "selector_type": "regex", "selector": "Price: ([0-9.]+)",
                                              "crawl": {"next": "li.next a", "delay": 0, "robots_txt": false}, "url": )) +
                                '"' + site.url("/list/1").toUtf8() + "\"}";
        zimbrel::crawl::LocalRoom room;
        zimbrel::crawl::CrawlOptions options;
        int items = 0;
        options.on_record = [&](const zimbrel::ResultItem&) { ++items; };
        const auto summary = zimbrel::crawl::run_crawl(zimbrel::crawl::parse_job(file), room, options);
        QCOMPARE(summary.pages, 3);
        QCOMPARE(items, 4);
    }

    void max_pages_caps_the_fetches() {
        ShopSite site;
        const JobDefinition job = shop_job(site.url("/calendar?day=1"),
                                           J({"follow": "a.more", "max_pages": 5, "delay": 0, "robots_txt": false}));
        const CrawlOutcome out = crawl(job);
        int calendar_pages = 0;
        for (const auto& [path, count] : site.log.hits()) calendar_pages += path.rfind("/calendar", 0) == 0 ? count : 0;
        QCOMPARE(calendar_pages, 5);
        QCOMPARE(out.summary.pages, 5);
    }

    // Stop with 64 requests waiting on a server that never answers: every fetcher ends
    // within about a second and nothing waits for the server.
    void stop_ends_a_busy_crawl() {
        // Before the server, so that they outlive the handlers it runs.
        std::atomic<int> waiting{0};
        std::atomic_bool release{false};
        zimbrel::testing::TestServer server;
        server.server().new_task_queue = [] { return new httplib::ThreadPool(72); };
        std::string links;
        for (int i = 0; i < 64; ++i) links += "<a class=more href='/slow/" + std::to_string(i) + "'>s</a>";
        server.server().Get("/start", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(links, "text/html");
        });
        server.server().Get(R"(/slow/\d+)", [&](const httplib::Request&, httplib::Response& response) {
            waiting.fetch_add(1);
            for (int i = 0; i < 300 && !release.load(); ++i) std::this_thread::sleep_for(100ms);
            response.set_content("late", "text/html");
        });
        server.start();
        const JobDefinition job = shop_job(server.url("/start"), J({"follow": "a.more", "delay": 0, "robots_txt": false,
                                                                   "concurrency": 64, "per_host": 64}));
        QElapsedTimer since_stop;
        std::atomic_bool stop{false};
        std::thread stopper([&] {
            for (int i = 0; i < 1000 && waiting.load() < 64; ++i) std::this_thread::sleep_for(10ms);
            since_stop.start();
            stop.store(true);
        });
        const CrawlOutcome out = crawl(job, [&] { return stop.load(); });
        const qint64 took = since_stop.elapsed();
        stopper.join();
        release.store(true);
        QCOMPARE(waiting.load(), 64);
        QVERIFY(out.summary.stopped);
        QVERIFY2(took < (zimbrel::testing::kAddressSanitizer ? 3000 : 1000), QByteArray::number(took));
    }

    // The worker runs a job with records as a crawl and completes with every record.
    void worker_completes_with_records() {
        ShopSite site;
        JobDefinition job = shop_job(site.url("/list/1"), J({"next": "li.next a", "delay": 0}));
        zimbrel::ScraperThread worker(job);
        QSignalSpy complete(&worker, &zimbrel::ScraperThread::scrape_complete);
        QSignalSpy errors(&worker, &zimbrel::ScraperThread::error_occurred);
        worker.start();
        QVERIFY(worker.wait(20000));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(complete.count(), 1);
        const auto records = complete.first().first().value<zimbrel::ResultList>();
        QCOMPARE(records.size(), 4);
        QVERIFY(records.first().is_record());
        QCOMPARE(records.first().keys(), (QStringList{"title", "price", "url", "timestamp"}));
    }
};

QTEST_GUILESS_MAIN(CrawlSiteTest)
#include "test_crawl_site.moc"
