// zimbrel-job: runs one scrape job without a window and prints every signal of the worker
// as one compact JSON line, in emission order. For reproducing and benchmarking jobs.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "engine/failure.h"
#include "engine/local_time.h"
#include "engine/quit_signals.h"
#include "engine/scraper_thread.h"
#include "export/json_format.h"
#include "export/writers.h"
#include "frontier_run.h"
#include "job_file_run.h"
#include "signal_lines.h"

namespace {

using zimbrel::exporting::NonAscii;
using zimbrel::tools::print_line;
using zimbrel::tools::text_line;

QByteArray complete_signal(const zimbrel::ResultList& items) {
    QByteArray line = "{\"signal\": \"scrape_complete\", \"items\": [";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i) line += ", ";
        line += zimbrel::exporting::compact_json(items[i], NonAscii::Raw);
    }
    return line + "]}";
}

[[noreturn]] void usage_error(const QCommandLineParser& parser, const QString& message) {
    std::fprintf(stderr, "zimbrel-job: %s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    std::exit(2);
}

int whole_number(const QCommandLineParser& parser, const QString& option, int low, int high, int fallback) {
    if (!parser.isSet(option)) return fallback;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < low || value > high)
        usage_error(parser, QStringLiteral("--%1 takes a whole number from %2 to %3").arg(option).arg(low).arg(high));
    return value;
}

// What the command line asks for: the job, when to stop it, and where its items go.
struct JobRequest {
    zimbrel::ScrapeConfig config;
    int stop_after_ms = -1;  // never
    zimbrel::exporting::Writer write_export = nullptr;
    std::optional<zimbrel::exporting::Format> export_format;
    QString export_path;
};

void add_options(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Runs one Zimbrel scrape job and prints its signals as JSON lines."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("job"),
         QStringLiteral("Run the job file FILE (records, crawls); its items are printed one line each as they come."),
         QStringLiteral("FILE")},
        {QStringLiteral("url"), QStringLiteral("Page to scrape."), QStringLiteral("URL")},
        {QStringLiteral("method"), QStringLiteral("http or browser (default http)."), QStringLiteral("METHOD")},
        {QStringLiteral("selector-type"), QStringLiteral("css, xpath or regex (default css)."), QStringLiteral("TYPE")},
        {QStringLiteral("selector"), QStringLiteral("Selector or pattern."), QStringLiteral("SELECTOR")},
        {QStringLiteral("no-headers"), QStringLiteral("Send the HTTP client's own headers only.")},
        {QStringLiteral("follow-links"), QStringLiteral("Follow the links found on the first page.")},
        {QStringLiteral("max-depth"), QStringLiteral("Link-following depth, 1 to 5 (default 1)."), QStringLiteral("N")},
        {QStringLiteral("delay"), QStringLiteral("Seconds before each followed link, 0 to 10 (default 0)."), QStringLiteral("S")},
        {QStringLiteral("stop-after-ms"), QStringLiteral("Call stop() this many milliseconds after the start."), QStringLiteral("MS")},
        {QStringLiteral("export"),
         QStringLiteral("After completion, write the items to PATH as json, csv or sqlite, as the window's export does."),
         QStringLiteral("FORMAT")},
    });
    zimbrel::tools::add_frontier_options(parser);
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("File to export to (with --export only)."),
                                 QStringLiteral("[PATH]"));
}

// Reads the parsed options; a usage error ends the program with status 2.
JobRequest job_request(const QCommandLineParser& parser) {
    JobRequest request;
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("export"))) {
        const auto format = zimbrel::exporting::format_named(parser.value(QStringLiteral("export")));
        if (!format) usage_error(parser, QStringLiteral("--export takes json, csv or sqlite"));
        request.write_export = zimbrel::exporting::writer_for(*format);
        request.export_format = format;
        if (positional.size() != 1) usage_error(parser, QStringLiteral("--export FORMAT needs one PATH"));
        request.export_path = positional.first();
    } else if (!positional.isEmpty()) {
        usage_error(parser, QStringLiteral("unexpected argument '%1'").arg(positional.first()));
    }

    zimbrel::ScrapeConfig& config = request.config;
    config.url = parser.value(QStringLiteral("url"));
    if (parser.isSet(QStringLiteral("method"))) config.method = parser.value(QStringLiteral("method"));
    if (parser.isSet(QStringLiteral("selector-type"))) config.selector_type = parser.value(QStringLiteral("selector-type"));
    config.selector = parser.value(QStringLiteral("selector"));
    config.use_headers = !parser.isSet(QStringLiteral("no-headers"));
    config.follow_links = parser.isSet(QStringLiteral("follow-links"));
    config.max_depth = whole_number(parser, QStringLiteral("max-depth"), 1, 5, 1);
    config.delay = whole_number(parser, QStringLiteral("delay"), 0, 10, 0);
    request.stop_after_ms = whole_number(parser, QStringLiteral("stop-after-ms"), 0, 24 * 3600 * 1000, -1);
    return request;
}

// Prints every signal of the worker as it comes, exports the items of a completion, and
// leaves the event loop with the job's status once the worker has finished.
void print_signals(zimbrel::ScraperThread& worker, const JobRequest& request, zimbrel::QuitSignals& quit_signals,
                   int& exit_code) {
    QObject* const app = QCoreApplication::instance();
    QObject::connect(&worker, &zimbrel::ScraperThread::progress_update, app,
                     [](const QString& text) { print_line(text_line("progress_update", text)); });
    QObject::connect(&worker, &zimbrel::ScraperThread::error_occurred, app, [&exit_code](const QString& text) {
        print_line(text_line("error_occurred", text));
        exit_code = 1;  // final unless a completion follows (the XPath notice)
    });
    QObject::connect(&worker, &zimbrel::ScraperThread::scrape_complete, app,
                     [&request, &quit_signals, &exit_code](const zimbrel::ResultList& items) {
                         print_line(complete_signal(items));
                         exit_code = 0;
                         if (!request.write_export) return;
                         // Asked to quit, the program leaves the old file as it was. From
                         // here on a quit signal ends it at once, which leaves the old file
                         // too: the writer replaces it only once the new one is complete.
                         if (quit_signals.stop_catching()) return;
                         try {
                             request.write_export(items, request.export_path);
                         } catch (const std::exception& failure) {
                             // Any failure of the writer, not only the engine's own kind:
                             // nothing may leave a slot.
                             std::fprintf(stderr, "zimbrel-job: export to %s failed: %s\n",
                                          qPrintable(request.export_path), failure.what());
                             exit_code = 1;
                         }
                     });
    // Queued behind the worker's own signals, so every line is out before the exit.
    QObject::connect(&worker, &QThread::finished, app, [&exit_code] { QCoreApplication::exit(exit_code); },
                     Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char* argv[]) {
    zimbrel::read_local_zone_once();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    add_options(parser);
    if (!parser.parse(QCoreApplication::arguments())) usage_error(parser, parser.errorText());
    // parse() leaves both help options to us; --help-all must not start a job either.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    const JobRequest request = job_request(parser);

    // A crawl shared through Redis: a worker with --job, --status, --stop or --export without.
    if (zimbrel::tools::frontier_requested(parser)) {
        zimbrel::QuitSignals quit_signals;
        const int status =
            zimbrel::tools::run_frontier(parser, request.write_export, request.export_path, quit_signals);
        if (const int quit_signal = quit_signals.first_received()) zimbrel::QuitSignals::die_by(quit_signal);
        return status;
    }

    if (parser.isSet(QStringLiteral("job"))) {
        zimbrel::tools::JobFileRequest file_request;
        file_request.path = parser.value(QStringLiteral("job"));
        file_request.export_format = request.export_format;
        file_request.export_path = request.export_path;
        file_request.stop_after_ms = request.stop_after_ms;
        zimbrel::QuitSignals quit_signals;
        const int status = zimbrel::tools::run_job_file(file_request, quit_signals);
        if (const int quit_signal = quit_signals.first_received()) zimbrel::QuitSignals::die_by(quit_signal);
        return status;
    }

    zimbrel::ScraperThread worker(request.config);
    int exit_code = 1;
    // Asked to quit (Ctrl+C, a closed terminal, kill): the job stops and its browser quits
    // as at --stop-after-ms, every line is printed, and then the program ends as the
    // signal would have ended it.
    zimbrel::QuitSignals quit_signals;
    print_signals(worker, request, quit_signals, exit_code);
    if (request.stop_after_ms >= 0) QTimer::singleShot(request.stop_after_ms, &app, [&] { worker.stop(); });
    QObject::connect(&quit_signals, &zimbrel::QuitSignals::received, &app, [&worker] { worker.stop(); });

    worker.start();
    const int status = QCoreApplication::exec();
    worker.wait();
    if (const int quit_signal = quit_signals.first_received()) zimbrel::QuitSignals::die_by(quit_signal);
    return status;
}
