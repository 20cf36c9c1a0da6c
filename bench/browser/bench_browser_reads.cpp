// bench-browser-reads: the cost of one WebDriver command and of reading one element (tag
// name, text, outerHTML: the three reads of the browser method), through our client and
// through a minimal keep-alive client (keepalive_reads.py, Python's http.client) issuing
// the same commands to the same ChromeDriver session in the same run.
// Usage: bench-browser-reads [ELEMENTS] [RUNS]   (defaults 300 and 5)
//
// Status is answered by ChromeDriver without the browser, so its round trip is the HTTP
// exchange alone; an element read adds what ChromeDriver and Chrome need for it. Both
// clients keep one connection with TCP_NODELAY and send no Expect: 100-continue, so what a
// read costs beyond the Status round trip is ChromeDriver's own work: per element command
// it waits for pending navigations (a script round trip to the page), reads the frame tree
// twice, runs its atom in the page, and waits for navigations once more, each a DevTools
// round trip to Chrome.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/webdriver/chrome_switches.h"
#include "engine/webdriver/chromedriver_process.h"
#include "engine/webdriver/command_interrupt.h"
#include "engine/webdriver/webdriver_session.h"
#include "tests/fixtures/test_server.h"

namespace {

constexpr int kStatusRounds = 500;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string page_of(int elements) {
    std::string page = "<!DOCTYPE html><html><head><title>Bench</title></head><body><ul>";
    for (int i = 0; i < elements; ++i) page += "<li class=\"r\">item <b>" + std::to_string(i) + "</b></li>";
    return page + "</ul></body></html>";
}

struct Figures {
    double status_ms = 0;
    double element_ms = 0;
};

Figures ours(zimbrel::webdriver::ChromeDriverProcess& driver, zimbrel::webdriver::WebDriverSession& session,
             const QStringList& elements) {
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kStatusRounds; ++i) driver.endpoint().get(QStringLiteral("/status"));
    figures.status_ms = double(clock.nsecsElapsed()) / 1e6 / kStatusRounds;
    clock.restart();
    for (const QString& element : elements) {
        session.element_tag_name(element);
        session.element_text(element);
        session.element_property(element, QStringLiteral("outerHTML"));
    }
    figures.element_ms = double(clock.nsecsElapsed()) / 1e6 / double(elements.size());
    return figures;
}

Figures peer(const QString& base_url, const QString& session_id, const QStringList& elements) {
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("python3"), {QStringLiteral(ZIMBREL_BENCH_PEER), base_url, session_id,
                                             QString::number(kStatusRounds)});
    if (!python.waitForStarted()) {
        std::fprintf(stderr, "python3 could not be started\n");
        std::exit(1);
    }
    python.write((elements.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    python.closeWriteChannel();
    if (!python.waitForFinished(600'000) || python.exitCode() != 0) {
        std::fprintf(stderr, "the keep-alive peer failed\n");
        std::exit(1);
    }
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() != 2) {
        std::fprintf(stderr, "the keep-alive peer printed no figures\n");
        std::exit(1);
    }
    return {lines[0].toDouble(), lines[1].toDouble()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    zimbrel::testing::TestServer server;
    const std::string page = page_of(count);
    server.server().Get("/page", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    server.start();

    // As a job drives it: every command can be cut short by a stop.
    zimbrel::webdriver::CommandInterrupt interrupt;
    zimbrel::webdriver::ChromeDriverProcess driver(&interrupt);
    std::optional<zimbrel::webdriver::WebDriverSession> session;
    session.emplace(driver.endpoint(), zimbrel::webdriver::chrome_switches(zimbrel::webdriver::running_as_root()));
    session->navigate_to(server.url("/page"));
    const QStringList elements = session->find_elements(QStringLiteral("css selector"), QStringLiteral("li.r"));
    if (elements.size() != count) {
        std::fprintf(stderr, "expected %d elements, found %lld\n", count, static_cast<long long>(elements.size()));
        return 1;
    }

    // Taken in turns, so that a slower moment of the machine falls on both.
    std::vector<double> our_status, our_element, peer_status, peer_element;
    for (int run = 0; run < runs; ++run) {
        const Figures a = ours(driver, *session, elements);
        const Figures b = peer(driver.endpoint().base_url(), session->id(), elements);
        our_status.push_back(a.status_ms);
        our_element.push_back(a.element_ms);
        peer_status.push_back(b.status_ms);
        peer_element.push_back(b.element_ms);
    }
    session->remove();
    driver.end();

    const double os = median(our_status), oe = median(our_element);
    const double ps = median(peer_status), pe = median(peer_element);
    std::printf("WebDriver commands on one ChromeDriver session, %d elements, median of %d runs (ms)\n", count, runs);
    std::printf("                                 ours   keep-alive peer   ours/peer\n");
    std::printf("  Status round trip         %8.3f   %8.3f          %6.2f\n", os, ps, os / ps);
    std::printf("  one element (3 reads)     %8.3f   %8.3f          %6.2f\n", oe, pe, oe / pe);
    std::printf("  one read                  %8.3f   %8.3f\n", oe / 3, pe / 3);
    std::printf("  of a read, the client's HTTP exchange (Status): ours %.1f%%, peer's %.1f%%\n", 300 * os / oe,
                300 * ps / pe);
    return 0;
}
