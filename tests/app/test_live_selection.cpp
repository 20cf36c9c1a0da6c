// What a selector finds on the last fetched page while the user writes it: the count or
// the selector's error on the right of the status bar, for the page's own URL only,
// debounced, off the window's thread, stale runs dropped; and the worker's hand-over of
// that page.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QCheckBox>

#include "app/live_selection.h"
#include "app/zimbrel.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/test_server.h"

namespace {

const char kPage[] =
    "<!DOCTYPE html><html><head><title>Shop</title></head><body><ul>"
    "<li class=\"item\"><a href=\"/page\">One</a></li><li class=\"item\">Two</li><li class=\"item\">Th\xe9</li>"
    "<li>Other</li></ul></body></html>";

QString matches(int n) {
    return n == 1 ? QStringLiteral("1 match on the last fetched page")
                  : QStringLiteral("%1 matches on the last fetched page").arg(n);
}

// About 30 MB: rows of one div and two spans each.
constexpr int kBigRows = 600000;
const std::string& big_page() {
    static const std::string page = [] {
        std::string out = "<!DOCTYPE html><html><head><title>Big</title></head><body>";
        out.reserve(size_t(kBigRows) * 52 + 100);
        for (int i = 0; i < kBigRows; ++i) out += "<div class=\"row\"><span>a</span><span>b</span></div>\n";
        return out + "</body></html>";
    }();
    return page;
}

}  // namespace

class LiveSelectionTest : public QObject {
    Q_OBJECT

    zimbrel::testing::TestServer server_;
    std::unique_ptr<Zimbrel> window_;

    Zimbrel& window() { return *window_; }
    QLabel* feedback() { return window().statusBar()->findChild<QLabel*>(QStringLiteral("selection_feedback")); }
    zimbrel::app::LiveSelection* live() { return window().findChild<zimbrel::app::LiveSelection*>(); }

    // A finished job on `path` with a CSS selector; the page is kept from then on.
    void run_job(const std::string& path, const QString& selector) {
        window().url_input->setText(server_.url(path));
        window().selector_type_combo->setCurrentIndex(0);
        window().selector_input->setText(selector);
        window().start_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(window().status_bar->currentMessage().startsWith(QLatin1String("Complete - ")), 60000);
    }

    void retype(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }

private slots:
    void initTestCase() {
        server_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPage, "text/html; charset=windows-1252");
        });
        server_.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(big_page(), "text/html; charset=utf-8");
        });
        server_.start();
    }

    void init() {
        window_ = std::make_unique<Zimbrel>();
        window().show();
    }
    void cleanup() { window_.reset(); }

    void feedback_texts_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("expected");  // a text ending in "*" is a prefix
        QTest::newRow("css, some") << "css" << "li.item" << matches(3);
        QTest::newRow("css, all") << "css" << "ul > li" << matches(4);
        QTest::newRow("css, none") << "css" << "nav a" << matches(0);
        QTest::newRow("css, invalid") << "css" << "li[" << "Invalid selector: *";
        QTest::newRow("regex") << "regex" << "<li[^>]*>" << matches(4);
        QTest::newRow("regex reads the page in its charset") << "regex" << QStringLiteral("Th\u00e9") << matches(1);
        QTest::newRow("regex, invalid") << "regex" << "(<li" << "Invalid regular expression*";
    }
    // The texts straight from the selection, the document kept between selectors.
    void feedback_texts() {
        QFETCH(QString, type);
        QFETCH(QString, selector);
        QFETCH(QString, expected);
        static zimbrel::app::SelectionPage page;
        if (page.body.isEmpty()) {
            page.url = QStringLiteral("http://127.0.0.1/page");
            page.body = QByteArray(kPage);
            page.content_type = "text/html; charset=windows-1252";
        }
        const QString text = zimbrel::app::selection_feedback(page, type, selector, [] { return false; });
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(text.startsWith(expected.chopped(1)), qPrintable(text));
        else
            QCOMPARE(text, expected);
    }

    // Typing, switching the type, XPath, an invalid selector, another URL and back, with
    // the status message on the left left alone.
    void follows_the_inputs() {
        run_job("/page", QStringLiteral("li.item"));
        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 3 results"));
        QTRY_COMPARE(feedback()->text(), matches(3));
        QVERIFY(feedback()->isVisible());

        // Nothing runs before the pause after the last edit (lengthened here, so that a
        // busy machine cannot outwait it).
        live()->debounce = std::chrono::milliseconds(1500);
        window().selector_input->setText(QStringLiteral("ul > li"));
        QTest::qWait(100);
        QCOMPARE(feedback()->text(), matches(3));
        QTRY_COMPARE(feedback()->text(), matches(4));
        live()->debounce = std::chrono::milliseconds(250);
        // Typed key by key, the empty box in between shows nothing.
        retype(window().selector_input, QStringLiteral("li.item"));
        QTRY_COMPARE(feedback()->text(), matches(3));

        window().selector_type_combo->setCurrentIndex(2);
        retype(window().selector_input, QStringLiteral("<a href"));
        QTRY_COMPARE(feedback()->text(), matches(1));

        window().selector_type_combo->setCurrentIndex(1);
        QTRY_VERIFY(!feedback()->isVisible());

        window().selector_type_combo->setCurrentIndex(0);
        retype(window().selector_input, QStringLiteral("li["));
        QTRY_VERIFY(feedback()->text().startsWith(QLatin1String("Invalid selector: ")));
        QVERIFY(feedback()->isVisible());

        const QString page_url = window().url_input->text();
        retype(window().url_input, server_.url("/other"));
        QTRY_VERIFY(!feedback()->isVisible());
        // The URL as a job would complete it still names the page.
        retype(window().url_input, page_url.mid(int(qstrlen("http://"))) );
        QVERIFY(!feedback()->isVisible());
        retype(window().url_input, QStringLiteral("  ") + page_url + QStringLiteral(" "));
        QTRY_VERIFY(feedback()->isVisible());
        retype(window().selector_input, QStringLiteral("   "));
        QTRY_VERIFY(!feedback()->isVisible());

        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 3 results"));
    }

    // A 30 MB page: the window keeps turning while the page is parsed and selected, keys
    // typed meanwhile land at once, and a run overtaken by a newer edit is never shown.
    void big_page_stays_responsive() {
        run_job("/big", QStringLiteral("title"));
        QTRY_COMPARE_WITH_TIMEOUT(feedback()->text(), matches(1), 60000);
        QSignalSpy shown(live(), &zimbrel::app::LiveSelection::feedback_changed);

        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();

        // The first run parses the page; while it runs the selector changes again.
        retype(window().selector_input, QStringLiteral("span"));
        QTest::qWait(300);
        const int ticks_before_edit = ticks;
        const qsizetype shown_before_edit = shown.size();
        retype(window().selector_input, QStringLiteral("div.row"));
        QCOMPARE(window().selector_input->text(), QStringLiteral("div.row"));
        QTRY_COMPARE_WITH_TIMEOUT(feedback()->text(), matches(kBigRows), 60000);
        const qint64 took = clock.elapsed();
        // At least one tick in every 100 ms on average: the loop never stood still for
        // the parse and the selections.
        QVERIFY2(ticks >= took / 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QVERIFY(ticks > ticks_before_edit);
        // Whatever the span run had not shown by the time of the edit, it never shows.
        for (qsizetype i = shown_before_edit; i < shown.size(); ++i)
            QVERIFY2(shown.at(i).at(0).toString() != matches(2 * kBigRows), "a stale run was shown");
    }

    // An answer still on its way when the selector is emptied is never shown, and what
    // was shown before goes at once.
    void emptied_selector_drops_the_answer_on_its_way() {
        // A page kept but not parsed yet: the first run spends a while on the parse.
        const QString url = server_.url("/big");
        window().url_input->setText(url);
        window().selector_input->setText(QStringLiteral("div.row"));
        QSignalSpy shown(live(), &zimbrel::app::LiveSelection::feedback_changed);
        live()->keep_page(url, QByteArray::fromStdString(big_page()), "text/html");
        QTest::qWait(400);
        window().selector_input->clear();
        QTest::qWait(3000);
        QVERIFY(!feedback()->isVisible());
        for (const auto& signal : shown) QVERIFY2(signal.at(0).toString().isEmpty(), qPrintable(signal.at(0).toString()));
    }

    // A page above the limit is not kept: the status bar says it is too large for a
    // selector on its URL, and nothing else; one at the limit is kept and selected.
    void a_page_above_the_limit_is_not_kept_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the limit") << 0 << matches(3);
        QTest::newRow("one byte above") << 1 << zimbrel::app::LiveSelection::too_large_text();
    }
    void a_page_above_the_limit_is_not_kept() {
        QFETCH(int, extra);
        QFETCH(QString, expected);
        QCOMPARE(live()->page_limit, qsizetype(64) * 1024 * 1024);
        const QString url = server_.url("/page");
        window().url_input->setText(url);
        window().selector_input->setText(QStringLiteral("li.item"));
        // A large page kept first: the small one's verdict must replace its count.
        live()->keep_page(url, QByteArray(kPage), "text/html");
        QTRY_COMPARE(feedback()->text(), matches(3));
        const QByteArray body = QByteArray(kPage) + QByteArray(extra, ' ');
        live()->page_limit = body.size() - extra;
        live()->keep_page(url, body, "text/html");
        QTRY_COMPARE(feedback()->text(), expected);
        QVERIFY(feedback()->isVisible());
        if (extra == 0) return;
        // Only for that page's URL and a selector that would run.
        window().selector_type_combo->setCurrentIndex(1);
        QTRY_VERIFY(!feedback()->isVisible());
        window().selector_type_combo->setCurrentIndex(2);
        QTRY_COMPARE(feedback()->text(), expected);
        window().url_input->setText(server_.url("/other"));
        QTRY_VERIFY(!feedback()->isVisible());
        window().url_input->setText(url);
        QTRY_COMPARE(feedback()->text(), expected);
        // The next page that fits is selected again.
        live()->keep_page(url, QByteArray(kPage), "text/html");
        QTRY_COMPARE(feedback()->text(), matches(0));
    }

    // The worker hands over its own page once, before it completes, also when it follows
    // links back to that page.
    void worker_hands_over_its_page_once() {
        zimbrel::ScrapeConfig config;
        config.url = server_.url("/page");
        config.method = QStringLiteral("http");
        config.selector_type = QStringLiteral("css");
        config.selector = QStringLiteral("a");
        config.follow_links = true;
        config.delay = 0;
        zimbrel::ScraperThread worker(config);
        QStringList order;
        QByteArray body;
        connect(&worker, &zimbrel::ScraperThread::page_fetched, this,
                [&](const QString& url, const QByteArray& bytes, const QByteArray& type) {
                    order << QStringLiteral("page ") + url + QStringLiteral(" ") + QString::fromLatin1(type);
                    body = bytes;
                });
        connect(&worker, &zimbrel::ScraperThread::scrape_complete, this, [&] { order << QStringLiteral("complete"); });
        worker.start();
        QTRY_VERIFY(order.contains(QStringLiteral("complete")));
        worker.wait();
        QCOMPARE(order, QStringList({"page " + config.url + " text/html; charset=windows-1252", "complete"}));
        QCOMPARE(body, QByteArray(kPage));
    }
};

QTEST_MAIN(LiveSelectionTest)
#include "test_live_selection.moc"
