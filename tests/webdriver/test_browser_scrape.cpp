// Whole browser jobs through ScraperThread, against real Chromium and ChromeDriver and
// pages served on 127.0.0.1.
#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <sys/resource.h>
#include <mutex>
#include <thread>

#include "engine/capabilities.h"
#include "engine/http/http_session.h"
#include "engine/scraper_thread.h"
#include "engine/webdriver/chrome_temp_path.h"
#include "engine/webdriver/running_drivers.h"
#include "tests/fixtures/test_server.h"
#include "tests/fixtures/job_recorder.h"
#include "tests/webdriver/held_requests.h"
#include "tests/webdriver/leftover_processes.h"

using zimbrel::ResultList;
using zimbrel::ScrapeConfig;
using zimbrel::testing::CountedWorker;
using zimbrel::testing::JobRecorder;

namespace {

constexpr const char kElementsPage[] = R"(<!DOCTYPE html>
<html><head><title>Elements</title></head><body>
<h1>First</h1>
<p id="secret" style="display:none">secret words</p>
<div><h1>Second <b>bold</b></h1></div>
</body></html>)";

// One element added while the page loads, one 300 ms after the load, one long after the
// two-second wait.
constexpr const char kScriptedPage[] = R"(<!DOCTYPE html>
<html><body><div id="box"></div>
<script>
function add(text) {
  const p = document.createElement('p');
  p.className = 'added';
  p.textContent = text;
  document.getElementById('box').appendChild(p);
}
add('during load');
window.addEventListener('load', () => {
  setTimeout(() => add('after load'), 300);
  setTimeout(() => add('too late'), 5000);
});
</script></body></html>)";

// The load event waits for the picture, whose handler asks the worker to stop first.
constexpr const char kStopWhileLoadingPage[] = R"(<!DOCTYPE html>
<html><body><h1>Loading</h1><img src="/picture-that-stops"></body></html>)";

// Reading the second element's markup asks the worker to stop, through a synchronous
// request that the test server does not answer until the test ends the hang.
constexpr const char kStopWhileReadingPage[] = R"(<!DOCTYPE html>
<html><body><p class="r">one</p><p class="r" id="asks">two</p><p class="r">three</p><p class="r">four</p>
<script>
const markup = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get;
Object.defineProperty(document.getElementById('asks'), 'outerHTML', {get() {
  const request = new XMLHttpRequest();
  request.open('GET', '/request-stop', false);
  request.send();
  return markup.call(this);
}});
</script></body></html>)";

// A second after the load (inside the two-second wait), the page's scripts wait on a
// synchronous request that the server holds, so the browser can run no command that needs
// them: Find Elements waits.
constexpr const char kBlockedScriptsPage[] = R"(<!DOCTYPE html>
<html><body><p>blocked</p>
<script>
window.addEventListener('load', () => setTimeout(() => {
  const request = new XMLHttpRequest();
  request.open('GET', '/hold-scripts', false);
  request.send();
}, 1000));
</script></body></html>)";

// Reading the second element's markup removes the third, which is then stale when read.
constexpr const char kStaleElementPage[] = R"(<!DOCTYPE html>
<html><body><p class="r">one</p><p class="r" id="two">two</p><p class="r" id="three">three</p>
<script>
const markup = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get;
Object.defineProperty(document.getElementById('two'), 'outerHTML', {get() {
  document.getElementById('three').remove();
  return markup.call(this);
}});
</script></body></html>)";

// A 1x1 transparent GIF.
constexpr unsigned char kPicture[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00,
                                      0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                      0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

ScrapeConfig browser_job(const QString& url, const QString& selector_type, const QString& selector) {
    ScrapeConfig config;
    config.url = url;
    config.method = QStringLiteral("browser");
    config.selector_type = selector_type;
    config.selector = selector;
    return config;
}

QString text_of(const zimbrel::ResultItem& item, QStringView key) {
    const zimbrel::ItemValue* value = item.find(key);
    return value ? std::get<QString>(*value) : QStringLiteral("<missing>");
}

}  // namespace

class TestBrowserScrape : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void finds_elements_data();
    void finds_elements();
    void sends_the_browser_user_agent();
    void waits_two_seconds_for_scripts();
    void regex_selects_nothing();
    void rejected_selector_data();
    void rejected_selector();
    void missing_chromedriver();
    void stop_while_loading();
    void stop_while_reading();
    void stop_inside_command_data();
    void stop_inside_command();
    void failure_while_reading();
    void browser_component_absent();
    void drivers_ended_from_outside();
    void long_temporary_folder();
    void error_page_fails_data();
    void error_page_fails();
    void downloads_refused_data();
    void downloads_refused();

private:
    // Runs the job to its end; the test server's handlers may stop it meanwhile.
    void run_job(CountedWorker& worker);
    QStringList opening_lines(const QString& url) const;

    std::unique_ptr<zimbrel::testing::TestServer> server_;
    std::unique_ptr<zimbrel::testing::TestServer> tls_server_;
    std::atomic<zimbrel::ScraperThread*> running_{nullptr};
    std::mutex agent_mutex_;
    std::string last_user_agent_;
    zimbrel::testing::HeldRequests held_;
    QTemporaryDir temp_;
    std::atomic_int downloads_asked_{0};
};

void TestBrowserScrape::initTestCase() {
    // A temporary folder of the test's own: whatever a job leaves there is found.
    QVERIFY(temp_.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp_.path()));
    zimbrel::testing::adopt_orphans();
    QVERIFY2(!zimbrel::testing::leftover_processes().size(), "processes were running before the first test");

    server_ = std::make_unique<zimbrel::testing::TestServer>();
    httplib::Server& http = server_->server();
    const auto page = [](const char* html) {
        return [html](const httplib::Request&, httplib::Response& res) { res.set_content(html, "text/html; charset=utf-8"); };
    };
    http.Get("/elements", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(agent_mutex_);
            last_user_agent_ = req.get_header_value("User-Agent");
        }
        res.set_content(kElementsPage, "text/html; charset=utf-8");
    });
    http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/elements"); });
    http.Get("/scripted", page(kScriptedPage));
    http.Get("/stop-while-loading", page(kStopWhileLoadingPage));
    http.Get("/stop-while-reading", page(kStopWhileReadingPage));
    http.Get("/stale", page(kStaleElementPage));
    const auto stop_running_job = [this] {
        if (zimbrel::ScraperThread* worker = running_.load()) worker->stop();
    };
    http.Get("/picture-that-stops", [stop_running_job](const httplib::Request&, httplib::Response& res) {
        stop_running_job();
        res.set_content(reinterpret_cast<const char*>(kPicture), sizeof kPicture, "image/gif");
    });
    http.Get("/request-stop", [this, stop_running_job](const httplib::Request&, httplib::Response& res) {
        stop_running_job();
        held_.hold();
        res.set_content("stopped", "text/plain");
    });
    // A file that the browser is told to save, and pages that start it in three ways.
    http.Get("/file.bin", [this](const httplib::Request&, httplib::Response& res) {
        ++downloads_asked_;
        res.set_header("Content-Disposition", "attachment; filename=\"file.bin\"");
        res.set_content(std::string(100'000, 'x'), "application/octet-stream");
    });
    http.Get("/download-by-link", page(R"(<!DOCTYPE html><html><body><p>page</p>
<a id="save" href="/file.bin" download="saved.bin">save</a>
<script>document.getElementById('save').click();</script></body></html>)"));
    http.Get("/download-by-navigation", page(R"(<!DOCTYPE html><html><body><p>page</p>
<script>location.href = '/file.bin';</script></body></html>)"));
    http.Get("/download-in-frame", page(R"(<!DOCTYPE html><html><body><p>page</p>
<iframe src="/file.bin"></iframe></body></html>)"));
    // Page loads and scripts that do not end until the test lets them.
    held_.serve_page(http, "/never-loads");
    http.Get("/blocked-scripts", page(kBlockedScriptsPage));
    http.Get("/hold-scripts", [this](const httplib::Request&, httplib::Response& res) {
        held_.hold();
        res.set_content("late", "text/plain");
    });
    // 6000 is one of the ports the browser never connects to; nothing listens there.
    http.Get("/to-unsafe-port", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:6000/");
    });
    server_->start();

    // A certificate made for this run, which the browser cannot trust.
    tls_server_ = zimbrel::testing::TestServer::make_tls();
    tls_server_->server().Get("/elements", page(kElementsPage));
    tls_server_->start();
}

void TestBrowserScrape::cleanup() {
    held_.release();
    // Whatever the way out, no driver or browser of the job may outlive it, nor its files.
    const QStringList left = zimbrel::testing::leftover_processes();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    const QStringList files = QDir(temp_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
    held_.reset();
}

void TestBrowserScrape::run_job(CountedWorker& worker) {
    running_.store(&worker);
    worker.start();
    const bool ended = worker.wait(120'000);
    running_.store(nullptr);
    QVERIFY2(ended, "the job did not end");
}

QStringList TestBrowserScrape::opening_lines(const QString& url) const {
    return {QStringLiteral("Starting scrape of %1...").arg(url), QStringLiteral("Starting browser..."),
            QStringLiteral("Loading %1...").arg(url)};
}

void TestBrowserScrape::finds_elements_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("selector_type");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("markup");

    const QStringList both_texts{QStringLiteral("First"), QStringLiteral("Second bold")};
    const QStringList both_markup{QStringLiteral("<h1>First</h1>"), QStringLiteral("<h1>Second <b>bold</b></h1>")};
    QTest::newRow("css in document order") << "/elements" << "css" << "h1" << "h1" << both_texts << both_markup;
    QTest::newRow("xpath in document order") << "/elements" << "xpath" << "//h1" << "h1" << both_texts << both_markup;
    QTest::newRow("hidden element: no text, markup kept")
        << "/elements" << "css" << "#secret" << "p" << QStringList{QString()}
        << QStringList{QStringLiteral(R"(<p id="secret" style="display:none">secret words</p>)")};
    QTest::newRow("nothing matches") << "/elements" << "xpath" << "//table" << "" << QStringList{} << QStringList{};
    // Items carry the address asked for, not the one the browser ended on.
    QTest::newRow("after a redirect") << "/moved" << "css" << "h1" << "h1" << both_texts << both_markup;
}

void TestBrowserScrape::finds_elements() {
    QFETCH(QString, path);
    QFETCH(QString, selector_type);
    QFETCH(QString, selector);
    QFETCH(QString, tag);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, markup);

    const QString url = server_->url(path.toStdString());
    CountedWorker worker(browser_job(url, selector_type, selector));
    JobRecorder recorder(worker);
    const QString before = zimbrel::timestamp_now();
    run_job(worker);

    const QStringList expected = opening_lines(url) + QStringList{QStringLiteral("Scrape complete! Found %1 items.").arg(texts.size()),
                                                                  QStringLiteral("complete: %1").arg(texts.size())};
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(worker.slices(), 20);
    const ResultList items = recorder.results();
    QCOMPARE(items.size(), texts.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const zimbrel::ResultItem& item = items[i];
        QCOMPARE(item.keys(), QStringList({"tag", "text", "html", "url", "timestamp"}));
        QCOMPARE(text_of(item, u"tag"), tag);
        QCOMPARE(text_of(item, u"text"), texts[i]);
        QCOMPARE(text_of(item, u"html"), markup[i]);
        QCOMPARE(text_of(item, u"url"), url);
        const QString stamp = text_of(item, u"timestamp");
        QVERIFY2(QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid(), qPrintable(stamp));
        QVERIFY(stamp >= before);
    }
}

void TestBrowserScrape::sends_the_browser_user_agent() {
    // The sixth switch is passed without dashes; the page must still see its user agent.
    CountedWorker worker(browser_job(server_->url("/elements"), QStringLiteral("css"), QStringLiteral("h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    QCOMPARE(recorder.results().size(), 2);
    std::lock_guard lock(agent_mutex_);
    QCOMPARE(QString::fromStdString(last_user_agent_), QString::fromLatin1(zimbrel::http::browser_user_agent()));
}

void TestBrowserScrape::waits_two_seconds_for_scripts() {
    // The real wait: what scripts add during the load or shortly after it is found, what
    // they add long after the two seconds is not.
    const QString url = server_->url("/scripted");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral(".added")), /*real_wait=*/true);
    JobRecorder recorder(worker);
    run_job(worker);

    QCOMPARE(worker.slices(), 20);
    QStringList found;
    for (const zimbrel::ResultItem& item : recorder.results()) found.append(text_of(item, u"text"));
    QCOMPARE(found, QStringList({"during load", "after load"}));
}

void TestBrowserScrape::regex_selects_nothing() {
    const QString url = server_->url("/elements");
    CountedWorker worker(browser_job(url, QStringLiteral("regex"), QStringLiteral("<h1>(.*?)</h1>")));
    JobRecorder recorder(worker);
    run_job(worker);
    const QStringList expected = opening_lines(url) + QStringList{"Scrape complete! Found 0 items.", "complete: 0"};
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(worker.slices(), 20);
}

void TestBrowserScrape::rejected_selector_data() {
    QTest::addColumn<QString>("selector_type");
    QTest::addColumn<QString>("selector");
    QTest::newRow("css") << "css" << "h1[[";
    QTest::newRow("xpath") << "xpath" << "//h1[";
}

void TestBrowserScrape::rejected_selector() {
    QFETCH(QString, selector_type);
    QFETCH(QString, selector);
    const QString url = server_->url("/elements");
    CountedWorker worker(browser_job(url, selector_type, selector));
    JobRecorder recorder(worker);
    run_job(worker);

    const QStringList events = recorder.events();
    QCOMPARE(events.size(), 4);
    QCOMPARE(events.mid(0, 3), opening_lines(url));
    QVERIFY2(recorder.error().startsWith(QLatin1String("Scraping error: invalid selector")), qPrintable(recorder.error()));
    QVERIFY2(!recorder.error().contains(QLatin1String("chrome"), Qt::CaseInsensitive), qPrintable(recorder.error()));
}

void TestBrowserScrape::missing_chromedriver() {
    const QByteArray saved_path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    const QString url = server_->url("/elements");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    qputenv("PATH", saved_path);

    const QStringList events = recorder.events();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.mid(0, 2), opening_lines(url).mid(0, 2));
    QVERIFY2(recorder.error().startsWith(QLatin1String("Scraping error: ChromeDriver not found")), qPrintable(recorder.error()));
    // Debian has no package named after ChromeDriver: the text names the ones to install.
    QVERIFY2(recorder.error().contains(QLatin1String("sudo apt-get install chromium chromium-driver")),
             qPrintable(recorder.error()));
}

void TestBrowserScrape::stop_while_loading() {
    const QString url = server_->url("/stop-while-loading");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    // The stop cuts the load short, or the load ends first and the first slice sees the
    // stop before any sleep: either way no slice is slept and nothing is read.
    const QStringList expected = opening_lines(url) + QStringList{"Stopped.", "complete: 0"};
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(worker.slices(), 0);
}

void TestBrowserScrape::stop_while_reading() {
    const QString url = server_->url("/stop-while-reading");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral(".r")));
    JobRecorder recorder(worker);
    run_job(worker);
    // The stop cuts the second element's read short, which would otherwise wait a minute
    // for the held request; the element read before it stays.
    const QStringList expected = opening_lines(url) + QStringList{"Stopped.", "complete: 1"};
    QCOMPARE(recorder.events(), expected);
    const ResultList items = recorder.results();
    QCOMPARE(text_of(items[0], u"text"), QStringLiteral("one"));
    QCOMPARE(text_of(items[0], u"html"), QStringLiteral(R"(<p class="r">one</p>)"));
}

void TestBrowserScrape::stop_inside_command_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("stop_at_slice");  // 0: once the server holds a request
    QTest::addColumn<int>("slices");

    QTest::newRow("page load that never finishes") << "/never-loads" << 0 << 0;
    QTest::newRow("settle wait") << "/elements" << 5 << 5;
    QTest::newRow("find elements on blocked scripts") << "/blocked-scripts" << 0 << 20;
}

// A stop ends the job within a second whatever WebDriver command it waits on, with the
// browser quit and its files gone (cleanup), instead of waiting for the command's end.
void TestBrowserScrape::stop_inside_command() {
    QFETCH(QString, path);
    QFETCH(int, stop_at_slice);
    QFETCH(int, slices);

    const QString url = server_->url(path.toStdString());
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("p")), /*real_wait=*/true);
    JobRecorder recorder(worker);
    QElapsedTimer since_stop;
    worker.on_slice = [&](int n) {
        if (n == stop_at_slice) {
            since_stop.start();
            worker.stop();
        }
    };
    // A failed check must not leave the thread running when the worker goes.
    const auto finish = qScopeGuard([&] {
        worker.stop();
        held_.release();
        worker.wait();
    });
    worker.start();
    if (stop_at_slice == 0) {
        QTRY_VERIFY_WITH_TIMEOUT(held_.held() > 0 && worker.slices() == slices, 30000);
        QTest::qWait(300);  // well inside the command
        since_stop.start();
        worker.stop();
    }
    const bool ended = worker.wait(60'000);
    const qint64 took = since_stop.elapsed();
    QVERIFY2(ended, "the job did not end");
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    qInfo("%s: job ended %lld ms after the stop; test's peak RSS %ld KiB", QTest::currentDataTag(), took,
          usage.ru_maxrss);
    // Far below the command's own end (a minute here, 300 s for a real page), with room
    // for a loaded machine.
    QVERIFY2(took < 5000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    const QStringList expected = opening_lines(url) + QStringList{"Stopped.", "complete: 0"};
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(worker.slices(), slices);
}

void TestBrowserScrape::failure_while_reading() {
    const QString url = server_->url("/stale");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral(".r")));
    JobRecorder recorder(worker);
    run_job(worker);
    // The third element went stale after two were read: an error and no items; cleanup()
    // checks that the browser was quit all the same.
    const QStringList events = recorder.events();
    QCOMPARE(events.size(), 4);
    QCOMPARE(events.mid(0, 3), opening_lines(url));
    QVERIFY2(recorder.error().startsWith(QLatin1String("Scraping error: stale element reference")), qPrintable(recorder.error()));
}

void TestBrowserScrape::browser_component_absent() {
    zimbrel::BROWSER_AVAILABLE = false;
    const QString url = server_->url("/elements");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    QString direct;
    try {
        worker._scrape_with_browser(url, QStringLiteral("css"), QStringLiteral("h1"));
    } catch (const zimbrel::Failure& failure) {
        direct = failure.message();
    }
    zimbrel::BROWSER_AVAILABLE = true;

    QCOMPARE(recorder.events(), QStringList({QStringLiteral("Starting scrape of %1...").arg(url),
                                             "error: Scraping error: Selected method not available"}));
    QVERIFY2(direct.contains(QLatin1String("not installed")), qPrintable(direct));
}

// Chrome makes its singleton socket under the temporary folder, and a Unix socket's path
// holds at most 108 bytes: a temporary folder of 100 characters must not keep the browser
// from starting, and nothing of the job may stay behind there or in /tmp.
void TestBrowserScrape::long_temporary_folder() {
    QString folder = temp_.path() + QStringLiteral("/long-");
    folder += QString(100 - folder.size(), QLatin1Char('t'));
    QCOMPARE(folder.size(), 100);
    QVERIFY(QDir().mkpath(folder));
    qputenv("TMPDIR", QFile::encodeName(folder));
    const auto restore = qScopeGuard([this] { qputenv("TMPDIR", QFile::encodeName(temp_.path())); });

    const QString url = server_->url("/elements");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    QVERIFY2(recorder.error().isEmpty(), qPrintable(recorder.error()));
    QCOMPARE(recorder.results().size(), 2);

    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    const QStringList links = QDir(QStringLiteral("/tmp")).entryList(
        {zimbrel::webdriver::chrome_temp_link_prefix() + QLatin1Char('*')}, QDir::AllEntries | QDir::System);
    QVERIFY2(links.isEmpty(), qPrintable(links.join(QLatin1Char(' '))));
    QVERIFY(QDir(folder).removeRecursively());
}

void TestBrowserScrape::error_page_fails_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    const QString unsafe_port = QStringLiteral(
        "Scraping error: The browser could not load the page: net::ERR_UNSAFE_PORT (the browser refuses to connect to this port)");
    QTest::newRow("self-signed certificate")
        << tls_server_->url("/elements")
        << "Scraping error: The browser could not load the page: net::ERR_CERT_AUTHORITY_INVALID (the browser does not trust "
           "the site's certificate)";
    QTest::newRow("unsafe port 6000") << "http://127.0.0.1:6000/" << unsafe_port;
    QTest::newRow("unsafe port 1") << "http://127.0.0.1:1/" << unsafe_port;
    QTest::newRow("redirect to an unsafe port") << server_->url("/to-unsafe-port") << unsafe_port;
}

// The browser shows a page of its own where it cannot load one, and ChromeDriver reports
// the navigation as a success: the job must fail as the HTTP method does, not scrape the
// error page.
void TestBrowserScrape::error_page_fails() {
    QFETCH(QString, url);
    QFETCH(QString, error);
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("div, p, h1")));
    JobRecorder recorder(worker);
    run_job(worker);
    QCOMPARE(recorder.events(), opening_lines(url) + QStringList{QStringLiteral("error: ") + error});
    QCOMPARE(worker.slices(), 0);
}

void TestBrowserScrape::downloads_refused_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("link with a download attribute, clicked by a script") << "/download-by-link";
    QTest::newRow("navigation to an attachment") << "/download-by-navigation";
    QTest::newRow("frame showing an attachment") << "/download-in-frame";
}

// A page must not be able to write to the user's Downloads folder (an endless download
// would fill it while the job runs): the browser refuses downloads, and the job scrapes
// the page as usual.
void TestBrowserScrape::downloads_refused() {
    QFETCH(QString, path);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", saved_home);
        if (!saved_config.isEmpty()) qputenv("XDG_CONFIG_HOME", saved_config);
    });
    downloads_asked_ = 0;

    const QString url = server_->url(path.toStdString());
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("p")), /*real_wait=*/true);
    JobRecorder recorder(worker);
    run_job(worker);
    QVERIFY2(recorder.error().isEmpty(), qPrintable(recorder.error()));
    QCOMPARE(recorder.results().size(), 1);

    // Downloads would go to ~/Downloads (there is no user-dirs.dirs in this home).
    const QStringList saved =
        QDir(home.filePath(QStringLiteral("Downloads"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(saved.isEmpty(), qPrintable(saved.join(QLatin1Char(' '))));
    // The page did start its download, which the browser refused once it came.
    QVERIFY(downloads_asked_.load() > 0);
}

QTEST_GUILESS_MAIN(TestBrowserScrape)
#include "test_browser_scrape.moc"

// A program that exits while a job waits inside a page load ends the drivers itself: the
// job then ends at once, stopped, and nothing of it outlives the program.
void TestBrowserScrape::drivers_ended_from_outside() {
    const QString url = server_->url("/never-loads");
    CountedWorker worker(browser_job(url, QStringLiteral("css"), QStringLiteral("p")));
    JobRecorder recorder(worker);
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events().contains(QStringLiteral("Loading %1...").arg(url)), 30000);
    QTest::qWait(300);  // inside Navigate To
    worker.stop();
    zimbrel::webdriver::end_all_drivers_now();
    const bool ended = worker.wait(10'000);
    held_.release();
    QVERIFY2(ended, "the job did not end once its driver was gone");
    const QStringList expected = opening_lines(url) + QStringList{"Stopped.", "complete: 0"};
    QCOMPARE(recorder.events(), expected);
}
