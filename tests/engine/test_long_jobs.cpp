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
#include "tests/fixtures/sanitizer.h"
#include "tests/fixtures/test_server.h"

using zimbrel::ScrapeConfig;
using zimbrel::ScraperThread;
using zimbrel::testing::JobRecorder;
using zimbrel::testing::TestServer;

namespace {

constexpr int kDepth = 500;

QByteArray nested_divs(int depth, const QByteArray& inside = {}) {
    return "<html><body>" + QByteArray("<div>").repeated(depth) + inside + QByteArray("</div>").repeated(depth) +
           "</body></html>";
}

// What the test may reach: the items up to the bound, the page and its tree, and what the
// test itself holds.
constexpr double kPeakMb = zimbrel::testing::kAddressSanitizer ? 2800 : 1800;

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
        // The tree is no deeper than a browser's (512 levels), so the items grow with the
        // depth times what the innermost div holds.
        serve("/nested-33000", nested_divs(kDepth, QByteArray("<p>x</p>").repeated(33000)));
        serve("/nested-122000", nested_divs(kDepth, QByteArray("<p>x</p>").repeated(122000)));
        serve("/nested-490000", nested_divs(kDepth, QByteArray("<p>x</p>").repeated(490000)));
        // One match per line, each the square of the line's length: minutes in all.
        QByteArray lines;
        for (int i = 0; i < 2000; ++i) lines += "=" + QByteArray(2000, 'a') + "\n";
        serve("/lines", lines);
        // One match over one line: a single search of about 50 s.
        serve("/one-line", "=" + QByteArray(200000, 'a'));
        server.start();
    }

    // Run first, so that the process's peak memory is this test's own. Each element's
    // html is the markup of everything inside it: the items of "div" hold the innermost
    // content once per level (without the bound, 4.4 GB of items end in bad_alloc).
    void items_bound_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("within");
        QTest::newRow("500 nested divs around 33,000 paragraphs: 0.3 GB of items") << "/nested-33000" << true;
        QTest::newRow("500 nested divs around 122,000 paragraphs: 1.1 GB of items") << "/nested-122000" << false;
        QTest::newRow("500 nested divs around 490,000 paragraphs: 4.4 GB of items") << "/nested-490000" << false;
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
            QCOMPARE(log.results().size(), kDepth);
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
        QTest::newRow("regex .*.*=.* line by line") << "/lines" << "regex" << ".*.*=.*";
        QTest::newRow("regex .*.*=.* over one long line") << "/one-line" << "regex" << ".*.*=.*";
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
        // Past the parse, which no stop ends.
        QTest::qWait(zimbrel::testing::kAddressSanitizer ? 2000 : 1000);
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

    // Each div's text holds all the text inside it: reading it for each of 500 nested
    // divs reads the page 500 times over, seconds of work that a stop must cut short.
    void stop_ends_a_long_selection() {
        const zimbrel::html::HtmlDocument document(nested_divs(kDepth, QByteArray(8 << 20, 't')));
        const auto selector = zimbrel::css::Selector::parse(u"div:contains(\"absent\")");
        QElapsedTimer timer;
        timer.start();
        qint64 stopped_at = -1;
        const auto stop_after_200_ms = [&] {
            if (stopped_at < 0 && timer.elapsed() >= 200) stopped_at = timer.elapsed();
            return stopped_at >= 0;
        };
        QVERIFY(zimbrel::css::select(selector, document.elements(), stop_after_200_ms).empty());
        QVERIFY2(stopped_at >= 0, "the selection ended before the stop");
        qInfo("selection ended %lld ms after the stop", timer.elapsed() - stopped_at);
        QVERIFY2(timer.elapsed() - stopped_at < 1000, qPrintable(QString::number(timer.elapsed() - stopped_at)));
    }

    // ":not(:has(p ~ span)) div" tests :has() on every ancestor of every div: done anchor
    // by anchor, each test reads the subtree (cubic in the depth).
    void has_over_deep_nesting() {
        // The pair at level 250: :has() holds for it and the levels above, not below. The
        // whole page stays within the tree's 512 levels.
        const QByteArray page = "<html><body>" + QByteArray("<div>").repeated(250) + "<p></p><span></span>" +
                                QByteArray("<div>").repeated(250) + "</body></html>";
        const zimbrel::html::HtmlDocument document(page);
        const auto selector = zimbrel::css::Selector::parse(u":not(:has(p ~ span)) div");
        QCOMPARE(zimbrel::css::select(selector, document.elements()).size(), std::size_t(249));
        int asked = 0;
        const auto stop_at_once = [&] { return ++asked > 0; };
        QVERIFY(zimbrel::css::select(selector, document.elements(), stop_at_once).empty());
        QCOMPARE(asked, 1);
    }
};

QTEST_GUILESS_MAIN(TestLongJobs)
#include "test_long_jobs.moc"
