// Runs whole browser jobs through ScraperThread against a small page on 127.0.0.1 and
// prints the median of each phase, then the same phases driven one by one through the
// WebDriver classes. Usage: bench-browser-job [RUNS]   (default 9)
//
// Phases of a job, cut at its progress lines:
//   start-up  "Starting browser..." to "Loading {url}...": ChromeDriver started and
//             ready, then New Session, which launches Chrome
//   page      "Loading {url}..." to scrape_complete: navigation, the fixed 2 s wait,
//             Find Elements, three reads per element, and the quit
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/scraper_thread.h"
#include "engine/webdriver/chrome_switches.h"
#include "engine/webdriver/chromedriver_process.h"
#include "engine/webdriver/webdriver_session.h"
#include "tests/fixtures/test_server.h"

namespace {

// one_job() insists on the five li elements of this list, and the "5 x 3 reads" label in main() is
// worded for them, so a longer or shorter list means changing both.
constexpr const char kPage[] = R"(<!DOCTYPE html>
<html><head><title>Bench</title></head><body>
<h1>Heading</h1><ul><li>one</li><li>two</li><li>three</li><li>four</li><li>five</li></ul>
</body></html>)";

// Sorts its own copy, so the caller's vector keeps the order of the runs. Nine values give the one
// at index 4, four give the mean of indexes 1 and 2. At least one value is needed, which main()
// ensures by raising the run count to 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds. The two phases add up to less than the total, which also covers the time before
// "Starting browser..." and after scrape_complete until the thread has ended.
struct JobTimes {
    double total = 0, startup = 0, page = 0;
};

// Runs one job on its own thread and blocks until it ends. A job that reports an error or finds
// the wrong number of items ends the program, so its times never reach a median.
JobTimes one_job(const QString& url) {
    zimbrel::ScrapeConfig config;
    config.url = url;
    config.method = QStringLiteral("browser");
    config.selector_type = QStringLiteral("css");
    config.selector = QStringLiteral("li");
    zimbrel::ScraperThread worker(config);

    QElapsedTimer clock;
    qint64 browser_at = -1, loading_at = -1, complete_at = -1;
    qsizetype items = -1;
    // Direct connections run these handlers in the worker's thread at the moment of the signal.
    // Queued ones would need this thread's event loop, which stands still during wait(), so
    // nothing would be recorded. The locals they fill are read here only after wait() has
    // returned, hence no lock.
    QObject::connect(&worker, &zimbrel::ScraperThread::progress_update, &worker, [&](const QString& line) {
        if (line == QLatin1String("Starting browser...")) browser_at = clock.nsecsElapsed();
        // Matched by its start because the URL follows in the same line.
        if (line.startsWith(QLatin1String("Loading "))) loading_at = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    QObject::connect(&worker, &zimbrel::ScraperThread::scrape_complete, &worker, [&](const zimbrel::ResultList& list) {
        complete_at = clock.nsecsElapsed();
        items = list.size();
    }, Qt::DirectConnection);
    QObject::connect(&worker, &zimbrel::ScraperThread::error_occurred, &worker, [](const QString& text) {
        std::fprintf(stderr, "job failed: %s\n", qPrintable(text));
        std::exit(1);
    }, Qt::DirectConnection);

    // Started before the worker, because the handlers read this clock from the other thread.
    clock.start();
    worker.start();
    worker.wait();
    const double total = double(clock.nsecsElapsed()) / 1e6;
    // Still -1 if the job ended without scrape_complete, so that case stops here too, before the
    // unset times are used.
    if (items != 5) {
        std::fprintf(stderr, "expected 5 items, got %lld\n", static_cast<long long>(items));
        std::exit(1);
    }
    return {total, double(loading_at - browser_at) / 1e6, double(complete_at - loading_at) / 1e6};
}

double time_ms(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes a single run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    zimbrel::testing::TestServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html; charset=utf-8");
    });
    server.start();
    const QString url = server.url("/page");

    std::vector<double> total, startup, page;
    for (int i = 0; i < runs; ++i) {
        const JobTimes t = one_job(url);
        total.push_back(t.total);
        startup.push_back(t.startup);
        page.push_back(t.page);
    }
    const double job = median(total);
    std::printf("whole browser job, median of %d (ms)\n", runs);
    std::printf("  total                      %8.1f\n", job);
    // The second share leaves out the 2000 ms wait: a start-up of 600 ms in a job of 3000 ms is
    // 20% of the job and 60% of the rest.
    std::printf("  start-up (driver + Chrome) %8.1f  (%.0f%% of the job, %.0f%% of it without the fixed 2 s wait)\n",
                median(startup), 100 * median(startup) / job, 100 * median(startup) / (job - 2000));
    std::printf("  page (load, 2 s wait, reads, quit) %8.1f\n", median(page));

    // The same steps one by one, without the wait, to split start-up and quit.
    std::vector<double> driver_ready, new_session, navigate, read, delete_session, driver_end;
    const QStringList switches = zimbrel::webdriver::chrome_switches(zimbrel::webdriver::running_as_root());
    for (int i = 0; i < runs; ++i) {
        // Declared outside the timed steps so that it lives on through them, and ahead of the
        // session so that it is destroyed after it.
        std::unique_ptr<zimbrel::webdriver::ChromeDriverProcess> driver;
        driver_ready.push_back(time_ms([&] { driver = std::make_unique<zimbrel::webdriver::ChromeDriverProcess>(); }));
        std::optional<zimbrel::webdriver::WebDriverSession> session;
        new_session.push_back(time_ms([&] { session.emplace(driver->endpoint(), switches); }));
        navigate.push_back(time_ms([&] { session->navigate_to(url); }));
        read.push_back(time_ms([&] {
            for (const QString& element : session->find_elements(QStringLiteral("css selector"), QStringLiteral("li"))) {
                session->element_tag_name(element);
                session->element_text(element);
                session->element_property(element, QStringLiteral("outerHTML"));
            }
        }));
        // Ended by explicit calls to time each part of the quit, the session first, while the
        // driver that serves it is still running.
        delete_session.push_back(time_ms([&] { session->remove(); }));
        driver_end.push_back(time_ms([&] { driver->end(); }));
    }
    std::printf("steps one by one, median of %d (ms)\n", runs);
    std::printf("  ChromeDriver started and ready %8.1f\n", median(driver_ready));
    std::printf("  New Session (Chrome launched)  %8.1f\n", median(new_session));
    std::printf("  Navigate To                    %8.1f\n", median(navigate));
    std::printf("  Find Elements + 5 x 3 reads    %8.1f\n", median(read));
    std::printf("  Delete Session                 %8.1f\n", median(delete_session));
    std::printf("  driver shut down, all ended    %8.1f\n", median(driver_end));
    return 0;
}
