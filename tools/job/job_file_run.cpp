#include "job_file_run.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/browser_pages.h"
#include "engine/crawl/crawl_run.h"
#include "engine/crawl/job_file.h"
#include "engine/crawl/local_room.h"
#include "engine/quit_signals.h"
#include "engine/scraper_thread.h"
#include "engine/webdriver/command_interrupt.h"
#include "export/item_stream.h"
#include "export/json_format.h"
#include "signal_lines.h"

namespace zimbrel::tools {

namespace {

using exporting::NonAscii;

QByteArray complete_line(qsizetype count) {
    return "{\"signal\": \"scrape_complete\", \"count\": " + QByteArray::number(count) + '}';
}

void export_failed(const JobFileRequest& request, const std::exception& failure) {
    std::fprintf(stderr, "zimbrel-job: export to %s failed: %s\n", qPrintable(request.export_path), failure.what());
}

// Writes what was gathered; false, with the reason on standard error, when it cannot.
bool export_items(const JobFileRequest& request, const ResultList& items) {
    if (!request.export_format) return true;
    try {
        exporting::writer_for(*request.export_format)(items, request.export_path);
        return true;
    } catch (const std::exception& failure) {
        export_failed(request, failure);
        return false;
    }
}

// A job file without fields or crawl: the window's own job, its items printed one by one
// when it completes.
int run_single_page(const JobFileRequest& request, const crawl::JobDefinition& job, QuitSignals& quit_signals) {
    ScraperThread worker(job);
    int exit_code = 1;
    QObject* const app = QCoreApplication::instance();
    QObject::connect(&worker, &ScraperThread::progress_update, app,
                     [](const QString& text) { print_line(text_line("progress_update", text)); });
    QObject::connect(&worker, &ScraperThread::error_occurred, app, [&exit_code](const QString& text) {
        print_line(text_line("error_occurred", text));
        exit_code = 1;
    });
    QObject::connect(&worker, &ScraperThread::scrape_complete, app, [&](const ResultList& items) {
        for (const ResultItem& item : items) print_line(item_line(item));
        print_line(complete_line(items.size()));
        exit_code = export_items(request, items) ? 0 : 1;
    });
    QObject::connect(&worker, &QThread::finished, app, [&exit_code] { QCoreApplication::exit(exit_code); },
                     Qt::QueuedConnection);
    if (request.stop_after_ms >= 0) QTimer::singleShot(request.stop_after_ms, app, [&] { worker.stop(); });
    QObject::connect(&quit_signals, &QuitSignals::received, app, [&worker] { worker.stop(); });
    worker.start();
    const int status = QCoreApplication::exec();
    worker.wait();
    return status;
}

int run_crawl_job(const JobFileRequest& request, const crawl::JobDefinition& job, QuitSignals& quit_signals) {
    std::atomic_bool stop{false};
    // Ends the browser command a page waits on, as the window's Stop does.
    webdriver::CommandInterrupt interrupt;
    crawl::LocalRoom room;
    // The export is written as the crawl goes, so a crawl of a million records never
    // holds them all; a target that cannot be written is refused before any fetch.
    std::unique_ptr<exporting::ItemStream> stream;
    if (request.export_format) {
        try {
            stream = std::make_unique<exporting::ItemStream>(*request.export_format, request.export_path);
        } catch (const std::exception& failure) {
            export_failed(request, failure);
            return 1;
        }
    }
    std::optional<QString> stream_failure;
    crawl::CrawlOptions options;
    options.stop_requested = [&stop] { return stop.load(); };
    options.progress = [](const QString& line) { print_line(text_line("progress_update", line)); };
    options.on_record = [&](const ResultItem& record) {
        print_line(item_line(record));
        if (!stream || stream_failure) return;
        try {
            stream->add(record);
        } catch (const std::exception& failure) {
            // A full disk: the crawl ends, and the old file stays.
            stream_failure = QString::fromUtf8(failure.what());
            stop.store(true);
        }
    };
    int exit_code = 1;
    std::unique_ptr<QThread> crawler(QThread::create([&] {
        try {
            const crawl::CrawlSummary summary = run_crawl_by_method(job, room, options, &interrupt);
            if (summary.stopped) print_line(text_line("progress_update", QStringLiteral("Stopped.")));
            print_line(complete_line(qsizetype(summary.records)));
            exit_code = 0;
        } catch (const std::exception& failure) {
            print_line(text_line("error_occurred", QStringLiteral("Scraping error: ") + QString::fromUtf8(failure.what())));
        }
    }));
    QObject* const app = QCoreApplication::instance();
    QObject::connect(crawler.get(), &QThread::finished, app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    const auto stop_now = [&stop, &interrupt] {
        stop.store(true);
        interrupt.interrupt();
    };
    if (request.stop_after_ms >= 0) QTimer::singleShot(request.stop_after_ms, app, stop_now);
    QObject::connect(&quit_signals, &QuitSignals::received, app, stop_now);
    crawler->start();
    QCoreApplication::exec();
    crawler->wait();
    if (stream_failure) {
        std::fprintf(stderr, "zimbrel-job: export to %s failed: %s\n", qPrintable(request.export_path),
                     qPrintable(*stream_failure));
        return 1;
    }
    if (exit_code != 0 || !stream) return exit_code;
    // What a stopped crawl gathered is written too. A second quit signal while the file
    // is put in place ends the program at once, which leaves the old file: it is
    // replaced only once the new one is complete.
    quit_signals.stop_catching();
    try {
        stream->commit();
    } catch (const std::exception& failure) {
        export_failed(request, failure);
        return 1;
    }
    return 0;
}

}  // namespace

int run_job_file(const JobFileRequest& request, QuitSignals& quit_signals) {
    crawl::JobDefinition job;
    try {
        job = crawl::read_job_file(request.path);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zimbrel-job: %s\n", qPrintable(failure.message()));
        return 2;
    }
    return job.is_crawl() ? run_crawl_job(request, job, quit_signals) : run_single_page(request, job, quit_signals);
}

}  // namespace zimbrel::tools
