// Whole jobs from the Start button to the results page, against a server on 127.0.0.1:
// completion, errors, the XPath notice, Stop, a job superseded by a newer one, and
// closing the window while a job runs.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "app/zimbrel.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/dialogs.h"
#include "tests/fixtures/gates.h"
#include "tests/fixtures/test_server.h"

using zimbrel::testing::BoxAnswerer;
using zimbrel::testing::Gates;

namespace {

// Runs whole jobs in a real window and checks the buttons, status bar, console, table and current
// tab at each stage. A test fills in the page with set_job, presses Start, and then waits in the
// event loop, since the worker's signals reach the window only there. Server answers on /held wait
// behind named gates, which lets a test act while a request is still open. This page holds two
// items with one link each, so a selector or pattern for the links gives two results wherever a
// test expects them.
const char kPage[] =
    "<!DOCTYPE html><html><head><title>Shop</title></head><body>"
    "<div class=\"item\"><a href=\"/a\">First</a></div>"
    "<div class=\"item\"><a href=\"/b\">Second</a></div>"
    "</body></html>";

// The console without the time in front of each line.
QStringList console_lines(const Zimbrel& window) {
    // Blank lines are dropped here, so the positions the tests compare count printed lines.
    QStringList lines = window.console_output->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The cut is a fixed 11 characters and relies on a prefix of that width in front of the text.
    // A line shorter than that would turn into an empty string.
    for (QString& line : lines) line = line.mid(11);
    return lines;
}

// The three lines the window prints itself when a job starts: a rule of 60 equals signs, the URL,
// then the method with the selector type. Tests append the worker's lines to this list to get the
// whole expected console.
QStringList job_opening(const QString& url, const QString& method, const QString& type) {
    return {QString(60, QLatin1Char('=')), QStringLiteral("Starting scrape: ") + url,
            QStringLiteral("Method: %1, Selector: %2").arg(method, type)};
}

// Reads each cell through its item without a check for null, so the row must exist and have an
// item in each column.
QStringList row_cells(QTableWidget* table, int row) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) cells << table->item(row, c)->text();
    return cells;
}

// Start off, Stop on and the status text must hold together. The tests of superseded jobs call it
// again after the older worker has gone, to show that its end did not reset the controls of the
// newer job.
bool running_state(const Zimbrel& w) {
    return !w.start_button->isEnabled() && w.stop_button->isEnabled() &&
           w.status_bar->currentMessage() == QLatin1String("Scraping...");
}

// A result planted in the window before a job starts. Its count of one differs from the 0 of a
// stopped job and the 2 of a finished one, so a test can tell whether a completion replaced the
// results.
zimbrel::ResultItem sentinel() {
    zimbrel::ResultItem item;
    item.add(QStringLiteral("content"), QStringLiteral("from an earlier job"));
    return item;
}

// A worker that ignores stop requests until the test lets it end.
class StubbornWorker : public zimbrel::ScraperThread {
public:
    // The semaphore is borrowed and belongs to the test, so it has to outlive the worker. The test
    // keeps to this by waiting until the worker is gone before its local semaphore goes out of
    // scope.
    StubbornWorker(zimbrel::ScrapeConfig config, QSemaphore* release)
        : ScraperThread(std::move(config)), release_(release) {}

protected:
    // The progress line tells the test that the thread has really started. After it the thread
    // blocks in acquire() and looks at no stop flag, so just the test's release() lets it go on to
    // an empty completion and end.
    void run() override {
        emit progress_update(QStringLiteral("stubborn worker running"));
        release_->acquire();
        emit scrape_complete({});
    }

private:
    QSemaphore* release_;
};

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a test's local list. The tests that use it clear it first, so that messages from an
// earlier test are not counted.
QStringList g_messages;
void remember_message(QtMsgType, const QMessageLogContext&, const QString& message) { g_messages << message; }

}  // namespace

// One server and one set of gates serve the whole run, while init() and cleanup() give each test,
// and each data row of a test, a window of its own. Gate names differ from test to test, so a gate
// opened for one is not the gate another waits on.
class JobRunsTest : public QObject {
    Q_OBJECT

    zimbrel::testing::TestServer server_;
    Gates gates_;
    std::unique_ptr<Zimbrel> window_;

    Zimbrel& window() { return *window_; }

    // The type is the index of an entry in the selector combo box; the tests use 0 for CSS, 1 for
    // XPath and 2 for a regular expression.
    void set_job(const QString& url, int type, const QString& selector) {
        window().url_input->setText(url);
        window().selector_type_combo->setCurrentIndex(type);
        window().selector_input->setText(selector);
    }

private slots:
    void initTestCase() {
        server_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPage, "text/html; charset=utf-8");
        });
        server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<p>gone</p>", "text/html");
        });
        // /typed?type=T: a few bytes with "item" in them, sent as type T.
        server_.server().Get("/typed", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string("%PDF-1.4 <p>item</p>\x00\xff"), req.get_param_value("type"));
        });
        // /held?gate=NAME[&status=N]: the page, answered once the test opens the gate.
        server_.server().Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            // Blocks the server's handler, not the test, so the window's event loop keeps running
            // while the request is open.
            gates_.wait(req.get_param_value("gate"));
            // Without a status parameter the answer keeps the server's normal success status. A
            // test for a late failure asks for 404 here, which is applied after the gate has
            // opened.
            if (req.has_param("status")) res.status = std::stoi(req.get_param_value("status"));
            res.set_content(kPage, "text/html; charset=utf-8");
        });
        server_.start();
    }

    void init() {
        window_ = std::make_unique<Zimbrel>();
        // No pause between requests, so a test does not spend its waiting time on the job's delay.
        window().delay_spin->setValue(0);
        window().show();
    }

    // The gates open first, so that a handler still blocked can return even when a test stopped at
    // a failed check or, like stopDuringSlowResponse, leaves its gate shut on purpose. The window
    // goes after that.
    void cleanup() {
        gates_.open_all();
        window_.reset();
    }

    void jobCompletes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("type_key");
        QTest::addColumn<QString>("selector");
        // The row is tag, text and html once the URL and the time are taken out. A pattern with
        // two groups has no element to show, so its groups appear as one tuple in both of the
        // first cells and the html cell is empty.
        QTest::addColumn<QStringList>("first_row");  // without the timestamp
        QTest::newRow("css") << 0 << "css" << "div.item a" << QStringList{"a", "First", "<a href=\"/a\">First</a>"};
        QTest::newRow("regex with two groups")
            << 2 << "regex" << "<a href=\"(.*?)\">(.*?)</a>"
            << QStringList{"('/a', 'First')", "('/a', 'First')", ""};
    }
    void jobCompletes() {
        QFETCH(int, type);
        QFETCH(QString, type_key);
        QFETCH(QString, selector);
        QFETCH(QStringList, first_row);
        const QString url = server_.url("/page");
        set_job(url, type, selector);

        window().start_button->click();
        // Compared straight after the click, before the event loop has run again, so just the
        // window's own opening lines are there and none of the worker's.
        QCOMPARE(console_lines(window()), job_opening(url, "http", type_key));
        QVERIFY(running_state(window()));
        QVERIFY(window().scraper_thread);

        QTRY_COMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 2 results"));
        const QStringList expected_lines =
            job_opening(url, "http", type_key) + QStringList{"Starting scrape of " + url + "...", "Fetching " + url + "...",
                                                             "Parsing HTML...", "Scrape complete! Found 2 items."};
        QCOMPARE(console_lines(window()), expected_lines);
        QCOMPARE(window().current_results.size(), 2);
        QCOMPARE(window().results_label->text(), QStringLiteral("Results: 2 items"));
        QCOMPARE(window().results_table->rowCount(), 2);
        QStringList cells = row_cells(window().results_table, 0);
        // The row starts as tag, text, URL, timestamp, html. Taking index 2 removes the URL and
        // moves the timestamp to index 2, which is why the next check takes the same index again;
        // tag, text and html are left for the last comparison.
        QCOMPARE(cells.takeAt(2), url);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(cells.takeAt(2)).hasMatch());
        QCOMPARE(cells, first_row);
        QCOMPARE(window().tabs->currentIndex(), 1);
        QVERIFY(window().start_button->isEnabled());
        QVERIFY(!window().stop_button->isEnabled());
        // The finished worker is released.
        QTRY_VERIFY(window().scraper_thread.isNull());
    }

    void notFoundJob() {
        const QString url = server_.url("/missing");
        set_job(url, 0, "p");
        BoxAnswerer answerer;
        QStringList console_at_box;
        // The console is copied while the box is still open, which proves that the error line is
        // printed before the user has to answer.
        answerer.on_answer = [&](const zimbrel::testing::SeenBox&) { console_at_box = console_lines(window()); };

        window().start_button->click();
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Page Not Found"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("The URL does not exist (404 error)."));
        const QStringList expected_lines =
            job_opening(url, "http", "css") + QStringList{"Starting scrape of " + url + "...", "Fetching " + url + "..."};
        QCOMPARE(console_at_box.mid(0, 5), expected_lines);
        // Three opening lines, two from the worker and one error make six, so a second error line
        // would be noticed.
        QCOMPARE(console_at_box.size(), 6);
        QVERIFY2(console_at_box[5].startsWith("ERROR: Scraping error: ") && console_at_box[5].contains("404"),
                 qPrintable(console_at_box[5]));
        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Error"));
        QVERIFY(window().start_button->isEnabled());
        QVERIFY(!window().stop_button->isEnabled());
        QCOMPARE(window().tabs->currentIndex(), 0);
    }

    // A page that is not HTML by its type ends the job with a text that says so, and is
    // neither kept for the live feedback nor read as markup; a regular expression still
    // reads any text.
    void pageOfAnotherType_data() {
        // The type is sent as the Content-Type header. The rows show that its case and parameters
        // do not count, "image/PNG; name=x" being reported as image/png, and that plain text and
        // JSON are refused for CSS but accepted for a regular expression, while PDF and ZIP are
        // refused for both.
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("selector_type");
        QTest::addColumn<QString>("error");  // empty: the job completes with one item
        QTest::newRow("pdf, css") << "application/pdf" << 0 << "The page is application/pdf, not HTML";
        QTest::newRow("pdf, regex") << "application/pdf" << 2 << "The page is application/pdf, not HTML";
        QTest::newRow("image, parameters dropped") << "image/PNG; name=x" << 0 << "The page is image/png, not HTML";
        QTest::newRow("archive") << "application/zip" << 2 << "The page is application/zip, not HTML";
        QTest::newRow("plain text, css") << "text/plain" << 0 << "The page is text/plain, not HTML";
        QTest::newRow("plain text, regex") << "text/plain; charset=utf-8" << 2 << "";
        QTest::newRow("json, regex") << "application/json" << 2 << "";
        QTest::newRow("xhtml, css") << "application/xhtml+xml" << 0 << "";
        QTest::newRow("html in capitals, css") << "Text/HTML" << 0 << "";
    }
    void pageOfAnotherType() {
        QFETCH(QString, type);
        QFETCH(int, selector_type);
        QFETCH(QString, error);
        // The type is percent-encoded because it travels in the query: a bare plus sign in
        // application/xhtml+xml would be decoded as a space and name another type.
        const QString url = server_.url("/typed?type=" + QUrl::toPercentEncoding(type).toStdString());
        // The body has one p element and the word "item" once, so either selector gives exactly
        // one result when the type is accepted.
        set_job(url, selector_type, selector_type == 0 ? QStringLiteral("p") : QStringLiteral("item"));
        BoxAnswerer answerer;
        window().start_button->click();
        if (error.isEmpty()) {
            QTRY_COMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 1 results"));
            QCOMPARE(answerer.seen.size(), 0);
            return;
        }
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Scraping Error"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Scraping error: ") + error);
        QVERIFY(console_lines(window()).contains(QStringLiteral("ERROR: Scraping error: ") + error));
        QVERIFY(!console_lines(window()).contains(QStringLiteral("Parsing HTML...")));
        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Error"));
        // Nothing is kept to try selectors on.
        QLabel* feedback = window().statusBar()->findChild<QLabel*>(QStringLiteral("selection_feedback"));
        // Something that must not appear cannot be waited for, so the test gives the feedback 400
        // ms in which it could have shown up and then looks.
        QTest::qWait(400);
        QVERIFY(feedback->isHidden());
    }

    // The notice comes as an error and the job then completes: the completion is handled
    // while the box is open, and the box's end sets "Error".
    void xpathWithHttpMethod() {
        // The table starts with one row from the earlier result, so the count of 0 rows read at
        // the box shows that the completion really emptied it.
        window().current_results = {sentinel()};
        window()._update_results_table();
        const QString url = server_.url("/page");
        set_job(url, 1, "//a");
        BoxAnswerer answerer;
        // Keeps the box open until the completion has been handled behind it. Without this the
        // answerer, which polls every 5 ms, could close the box first and the values read in
        // on_answer would be those from before the completion.
        answerer.hold_while_false = [&] {
            return window().status_bar->currentMessage() == QLatin1String("Complete - 0 results");
        };
        // Kept as text so that a box that never came leaves them empty; a number starting at 0
        // would pass for the expected 0 rows.
        QString tab_at_box, rows_at_box, last_line_at_box;
        answerer.on_answer = [&](const zimbrel::testing::SeenBox&) {
            tab_at_box = QString::number(window().tabs->currentIndex());
            rows_at_box = QString::number(window().results_table->rowCount());
            last_line_at_box = console_lines(window()).last();
        };

        window().start_button->click();
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Scraping Error"));
        QVERIFY(answerer.seen[0].text.startsWith(QLatin1String("XPath")));
        QCOMPARE(tab_at_box, QStringLiteral("1"));
        QCOMPARE(rows_at_box, QStringLiteral("0"));
        QCOMPARE(last_line_at_box, QStringLiteral("Scrape complete! Found 0 items."));
        const QStringList lines = console_lines(window());
        QCOMPARE(lines.filter(QRegularExpression("^ERROR: ")), QStringList("ERROR: " + answerer.seen[0].text));
        QVERIFY(lines.indexOf("ERROR: " + answerer.seen[0].text) < lines.indexOf("Scrape complete! Found 0 items."));
        QCOMPARE(window().current_results.size(), 0);
        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Error"));
        QVERIFY(window().start_button->isEnabled());
        QVERIFY(!window().stop_button->isEnabled());
    }

    void stopDuringSlowResponse() {
        const QString url = server_.url("/held?gate=stop");
        set_job(url, 0, "a");
        window().start_button->click();
        // Stop is pressed only once the fetch is announced, so that it meets a request in progress
        // and not a worker that has yet to start.
        QTRY_VERIFY(console_lines(window()).contains("Fetching " + url + "..."));

        window().stop_button->click();
        // The click is handled at once in the window: Start is free again and the status says
        // "Stopping..." although the worker has not ended yet.
        QCOMPARE(console_lines(window()).last(), QStringLiteral("Stop requested \u2014 will finish after current request..."));
        QVERIFY(window().start_button->isEnabled());
        QVERIFY(!window().stop_button->isEnabled());
        QCOMPARE(window().status_bar->currentMessage(), QStringLiteral("Stopping..."));

        // The closed session cuts the held request short; the gate stays shut.
        QTRY_COMPARE_WITH_TIMEOUT(window().status_bar->currentMessage(), QStringLiteral("Complete - 0 results"), 4000);
        QCOMPARE(console_lines(window()).last(), QStringLiteral("Stopped."));
        QVERIFY(!console_lines(window()).contains("Parsing HTML..."));
        QCOMPARE(window().tabs->currentIndex(), 1);
    }

    // A stopped job still finishing while the next one runs: its completion changes
    // nothing of the newer job, its console lines still arrive.
    void supersededAfterStop() {
        window().current_results = {sentinel()};
        const QString first = server_.url("/held?gate=first");
        const QString second = server_.url("/held?gate=second");
        set_job(first, 2, "<a href=\"(.*?)\">");
        window().start_button->click();
        QTRY_VERIFY(console_lines(window()).contains("Fetching " + first + "..."));
        // A QPointer turns null when the worker is deleted, so it serves below as the sign that
        // the older job has ended completely, without keeping the object alive.
        QPointer<zimbrel::ScraperThread> old_worker = window().scraper_thread;

        window().stop_button->click();
        window().url_input->setText(second);
        window().start_button->click();
        QVERIFY(window().scraper_thread != old_worker);
        QVERIFY(running_state(window()));

        QTRY_VERIFY_WITH_TIMEOUT(old_worker.isNull(), 4000);
        // Gives events still queued for the window a chance to arrive, so that a late completion
        // of the older job would be seen by the checks that follow.
        QTest::qWait(20);
        QVERIFY(console_lines(window()).contains("Stopped."));
        QVERIFY(running_state(window()));
        // Still the one planted result: had the stopped job's empty completion been accepted, the
        // count would be 0 and the tab would have changed to the results.
        QCOMPARE(window().current_results.size(), 1);
        QCOMPARE(window().tabs->currentIndex(), 0);

        gates_.open("second");
        QTRY_COMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 2 results"));
        QCOMPARE(window().current_results.size(), 2);
        QCOMPARE(window().tabs->currentIndex(), 1);
    }

    // An older job that fails after a newer one started (reached here by calling the
    // slot twice): no box, no "Error", only its console lines.
    void supersededErrorIsQuiet() {
        const QString first = server_.url("/held?gate=fail&status=404");
        const QString second = server_.url("/held?gate=later");
        set_job(first, 2, "<a href=\"(.*?)\">");
        window().start_button->click();
        QTRY_VERIFY(console_lines(window()).contains("Fetching " + first + "..."));
        QPointer<zimbrel::ScraperThread> old_worker = window().scraper_thread;
        window().url_input->setText(second);
        // Called directly because the Start button is disabled while the first job runs, and that
        // job has to be left unstopped for it to reach its 404.
        window()._start_scraping();
        QTRY_VERIFY(console_lines(window()).contains("Fetching " + second + "..."));

        // Set up before the gate opens, so that a box would be recorded and closed instead of
        // holding up the test in its event loop.
        BoxAnswerer answerer;
        gates_.open("fail");
        QTRY_VERIFY(old_worker.isNull());
        QTest::qWait(20);
        QCOMPARE(answerer.seen.size(), 0);
        QCOMPARE(console_lines(window()).filter(QRegularExpression("^ERROR: Scraping error: .*404")).size(), 1);
        QVERIFY(running_state(window()));

        gates_.open("later");
        QTRY_COMPARE(window().status_bar->currentMessage(), QStringLiteral("Complete - 2 results"));
        QCOMPARE(answerer.seen.size(), 0);
    }

    void closeDuringJob() {
        g_messages.clear();
        // Collects Qt's messages while the window closes. Qt warns with a text that begins with
        // "QThread" when a thread object is destroyed while it still runs, and the filter at the
        // end looks for exactly that.
        const auto previous = qInstallMessageHandler(remember_message);
        const QString url = server_.url("/held?gate=close");
        set_job(url, 0, "a");
        window().start_button->click();
        QTRY_VERIFY(console_lines(window()).contains("Fetching " + url + "..."));
        QPointer<zimbrel::ScraperThread> worker = window().scraper_thread;

        QElapsedTimer clock;
        clock.start();
        QVERIFY(window().close());
        const qint64 took = clock.elapsed();
        // The worker was cut short and has ended by the time close() returns.
        QVERIFY(worker.isNull());
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        window_.reset();
        QTest::qWait(20);
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.filter("QThread").isEmpty(), qPrintable(g_messages.join('\n')));
    }

    // A worker that cannot end in time is left running, not destroyed, and still
    // releases itself when it ends after the window has gone.
    void closeLeavesStubbornWorkerRunning() {
        g_messages.clear();
        const auto previous = qInstallMessageHandler(remember_message);
        QSemaphore release;
        // Replaces the window's factory for plain jobs, so that Start runs the worker that does
        // not react to a stop.
        window().make_worker = [&release](zimbrel::ScrapeConfig config) {
            return new StubbornWorker(std::move(config), &release);
        };
        // Shortens the time close() waits for the worker. The check below asks for 150 ms rather
        // than 200 to leave room for timer inaccuracy, while still proving that close() did wait.
        window().close_wait = std::chrono::milliseconds(200);
        set_job(server_.url("/page"), 0, "a");
        window().start_button->click();
        QTRY_VERIFY(console_lines(window()).contains("stubborn worker running"));
        QPointer<zimbrel::ScraperThread> worker = window().scraper_thread;

        QElapsedTimer clock;
        clock.start();
        window().close();
        QVERIFY(clock.elapsed() >= 150);
        window_.reset();
        QVERIFY(worker);
        QVERIFY(worker->isRunning());

        // The window is gone by now, so the worker turning null after this shows that its deletion
        // does not depend on the window.
        release.release();
        QTRY_VERIFY(worker.isNull());
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.filter("QThread").isEmpty(), qPrintable(g_messages.join('\n')));
    }
};

QTEST_MAIN(JobRunsTest)
#include "test_job_runs.moc"
