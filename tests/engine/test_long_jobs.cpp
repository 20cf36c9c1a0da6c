// Jobs that a page makes long or large: the bound on the memory of a job's items, and a
// stop during a selection or a regular expression that would otherwise run for minutes.
#include <QElapsedTimer>
#include <QtTest>
#include <sys/resource.h>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/html/html_document.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/job_recorder.h"
#include "tests/fixtures/test_server.h"

using zimbrel::ScrapeConfig;
using zimbrel::ScraperThread;
using zimbrel::testing::JobRecorder;
using zimbrel::testing::TestServer;

namespace {

QByteArray nested_divs(int depth, const QByteArray& inside = {}) {
    return "<html><body>" + QByteArray("<div>").repeated(depth) + inside + QByteArray("</div>").repeated(depth) +
           "</body></html>";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIMBREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZIMBREL_ASAN 1
#endif

// What the test may reach: the items up to the bound, the page and its tree, and what the
// test itself holds; AddressSanitizer adds its shadow memory and the freed blocks it
// holds back.
#ifdef ZIMBREL_ASAN
constexpr double kPeakMb = 2800;
#else
constexpr double kPeakMb = 1800;
#endif

// The process's peak resident memory so far.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

class TestLongJobs : public QObject {
    Q_OBJECT

    TestServer server;

    void serve(const std::string& path, const QByteArray& page) {
        server.server().Get(path, [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page.toStdString(), "text/html; charset=utf-8");
        });
    }

private slots:
    void initTestCase() {
        serve("/nested-5000", nested_divs(5000));
        serve("/nested-10000", nested_divs(10000));
        serve("/nested-20000", nested_divs(20000));
        // Every div's ancestors are tested, and each test reads all the text below:
        // the cube of the depth, hours of work.
        QByteArray texts;
        for (int i = 0; i < 2000; ++i) texts += "<div>some text ";
        serve("/texts", texts);
        // One match per line, each the square of the line's length: minutes in all.
        QByteArray lines;
        for (int i = 0; i < 2000; ++i) lines += "=" + QByteArray(2000, 'a') + "\n";
        serve("/lines", lines);
        server.start();
    }

    // Run first, so that the process's peak memory is this test's own. Each element's
    // html is the markup of everything inside it: the items of "div" grow with the square
    // of the depth (10,000 levels took 2.1 GB, 20,000 ended in bad_alloc at 6.3 GB).
    void items_bound_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("within");
        QTest::newRow("5,000 nested divs: 0.3 GB of items") << "/nested-5000" << true;
        QTest::newRow("10,000 nested divs: 1.1 GB of items") << "/nested-10000" << false;
        QTest::newRow("20,000 nested divs: 4.4 GB of items") << "/nested-20000" << false;
    }
    void items_bound() {
        QFETCH(QString, path);
        QFETCH(bool, within);
        ScrapeConfig config;
        config.url = server.url(path.toStdString());
        config.selector = QStringLiteral("div");
        ScraperThread worker(config);
        JobRecorder log(worker);
        QElapsedTimer timer;
        timer.start();
        zimbrel::testing::run_to_end(worker);
        const double peak = peak_rss_mb();
        qInfo("%s: %.1f s, peak RSS of the test so far %.0f MB", qPrintable(path), double(timer.elapsed()) / 1000,
              peak);
        if (within) {
            QCOMPARE(log.completions(), 1);
            QCOMPARE(log.results().size(), path.mid(8).toInt());
        } else {
            QCOMPARE(log.completions(), 0);
            QCOMPARE(log.error(), "Scraping error: The items of this job need more than 1 GB of memory, the most a job "
                                  "may hold; choose a selector that matches fewer or smaller elements");
        }
        QVERIFY2(peak < kPeakMb, qPrintable(QString::number(peak)));
    }

    // One budget for the whole job: the first page and every followed link draw on it,
    // regex items as much as element items.
    void budget_covers_regex_items() {
        serve("/many-matches", QByteArray(200000, 'a'));
        ScrapeConfig config;
        config.url = server.url("/many-matches");
        config.selector_type = QStringLiteral("regex");
        config.selector = QStringLiteral("a");
        ScraperThread worker(config);
        worker.item_limit_bytes = 8 << 20;
        JobRecorder log(worker);
        zimbrel::testing::run_to_end(worker);
        QCOMPARE(log.error(), "Scraping error: The items of this job need more than 8.0 MB of memory, the most a job "
                              "may hold; choose a selector that matches fewer or smaller elements");
    }

    void stop_ends_long_work_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("selector_type");
        QTest::addColumn<QString>("selector");
        QTest::newRow(":contains() on every ancestor") << "/texts" << "css" << ":contains(\"absent\") div";
        QTest::newRow("regex .*.*=.* line by line") << "/lines" << "regex" << ".*.*=.*";
    }
    void stop_ends_long_work() {
        QFETCH(QString, path);
        QFETCH(QString, selector_type);
        QFETCH(QString, selector);
        ScrapeConfig config;
        config.url = server.url(path.toStdString());
        config.selector_type = selector_type;
        config.selector = selector;
        ScraperThread worker(config);
        JobRecorder log(worker);
        worker.start();
        QTRY_VERIFY(log.events().contains("Parsing HTML..."));
        QTest::qWait(300);
        QVERIFY2(!worker.isFinished(), "the work ended before the stop");
        QElapsedTimer timer;
        timer.start();
        worker.stop();
        // Generous for a loaded machine; without the checks the work runs for minutes.
        QVERIFY(worker.wait(5000));
        qInfo("%s: ended %lld ms after the stop", qPrintable(selector), timer.elapsed());
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(log.events().mid(log.events().size() - 2), (QStringList{"Stopped.", "complete: " + QString::number(
                                                                                         log.results().size())}));
    }

    // ":not(:has(p ~ span)) div" tests :has() on every ancestor of every div: done anchor
    // by anchor, each test reads the subtree, and 3,000 levels took over a minute.
    void has_over_deep_nesting() {
        // The pair at level 1,500: :has() holds for it and the levels above, not below.
        const QByteArray page = "<html><body>" + QByteArray("<div>").repeated(1500) + "<p></p><span></span>" +
                                QByteArray("<div>").repeated(1500) + "</body></html>";
        const zimbrel::html::HtmlDocument document(page);
        const auto selector = zimbrel::css::Selector::parse(u":not(:has(p ~ span)) div");
        QCOMPARE(zimbrel::css::select(selector, document.elements()).size(), std::size_t(1499));
        int asked = 0;
        const auto stop_at_once = [&] { return ++asked > 0; };
        QVERIFY(zimbrel::css::select(selector, document.elements(), stop_at_once).empty());
        QCOMPARE(asked, 1);
    }
};

QTEST_GUILESS_MAIN(TestLongJobs)
#include "test_long_jobs.moc"
