/*
 * Runs the Redis-shared form of a crawl, either as one worker or as a single status, stop or
 * export action against it. run_frontier rejects bad option mixes, has frontier_request turn the
 * rest into a request, opens the room and picks the path. A worker reads its job file, joins the
 * room, and crawls on a second thread while the calling thread runs the event loop; the stop flag,
 * interrupt and result are locals shared by both. The export action and a worker that ran to the
 * end both finish in export_crawl.
 */
#include "frontier_run.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>

#include "engine/browser_pages.h"
#include "engine/crawl/crawl_run.h"
#include "engine/crawl/job_file.h"
#include "engine/crawl/redis/redis_room.h"
#include "engine/quit_signals.h"
#include "engine/webdriver/command_interrupt.h"
#include "export/json_format.h"
#include "signal_lines.h"

namespace zimbrel::tools {

namespace {

using exporting::NonAscii;

const QString kFrontier = QStringLiteral("frontier");
const QString kCrawl = QStringLiteral("crawl");
const QString kReplaceJob = QStringLiteral("replace-job");
const QString kLease = QStringLiteral("lease");
const QString kStatus = QStringLiteral("status");
const QString kStop = QStringLiteral("stop");

void say_error(const QString& text) { std::fprintf(stderr, "zimbrel-job: %s\n", qPrintable(text)); }

// Marked noreturn because callers go on as if the check had passed: frontier_request dereferences
// the parsed address right after its test.
[[noreturn]] void usage_error(const QCommandLineParser& parser, const QString& message) {
    std::fprintf(stderr, "zimbrel-job: %s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    std::exit(2);
}

// job_path is empty when the process is not a worker; the room options keep their own default
// lease unless --lease is given.
struct FrontierRequest {
    crawl::RedisAddress address;
    QString crawl_name;
    QString job_path;
    bool replace_job = false;
    crawl::RedisRoomOptions room;
};

FrontierRequest frontier_request(const QCommandLineParser& parser) {
    FrontierRequest request;
    const QString address = parser.value(kFrontier);
    const auto parsed = crawl::parse_redis_address(address);
    if (!parsed) usage_error(parser, QStringLiteral("--frontier takes redis://HOST[:PORT][/DB] or unix:///PATH, got '%1'").arg(address));
    request.address = *parsed;
    request.job_path = parser.value(QStringLiteral("job"));
    request.replace_job = parser.isSet(kReplaceJob);
    if (parser.isSet(kCrawl)) {
        request.crawl_name = parser.value(kCrawl);
    } else if (!request.job_path.isEmpty()) {
        // "shop.zimbrel.json" runs the crawl "shop".
        request.crawl_name = QFileInfo(request.job_path).baseName();
    } else {
        usage_error(parser, QStringLiteral("--frontier without --job needs --crawl NAME"));
    }
    if (parser.isSet(kLease)) {
        bool ok = false;
        const double seconds = parser.value(kLease).toDouble(&ok);
        if (!ok || !(seconds >= 0.1 && seconds <= 86400))
            usage_error(parser, QStringLiteral("--lease takes a number of seconds from 0.1 to 86400"));
        // The cast drops any fraction of a millisecond: 0.25 gives 250 ms, and 1.2345 gives 1234
        // ms. The lower bound of 0.1 keeps the lease from becoming zero.
        request.room.lease = std::chrono::milliseconds(qint64(seconds * 1000));
    }
    return request;
}

// Each arg() fills the lowest-numbered marker left, so the order of the calls must match the order
// of the keys. The dead count comes from the status itself, the other five from its counts.
QByteArray status_line(const crawl::RedisCrawlStatus& status) {
    const crawl::RoomCounts& counts = status.counts;
    return QStringLiteral("{\"seen\": %1, \"queued\": %2, \"in_flight\": %3, \"done\": %4, \"dead\": %5, \"records\": %6}")
        .arg(counts.seen)
        .arg(counts.queued)
        .arg(counts.in_flight)
        .arg(counts.done)
        .arg(status.dead)
        .arg(counts.records)
        .toUtf8();
}

// Every record of the crawl once, in the order stored: a page fetched twice (taken over
// from a worker that died after writing) gives its records under the same keys.
ResultList unique_records(crawl::RedisRoom& room) {
    ResultList records;
    QSet<QByteArray> keys;
    room.for_each_record([&](crawl::StoredRecord&& stored) {
        // The first record under a key wins: keys a, b, a give two records, those of the first a
        // and of b. The key is copied into the set before the item is moved out.
        if (!keys.contains(stored.key)) {
            keys.insert(stored.key);
            records.append(std::move(stored.item));
        }
        return true;
    });
    return records;
}

// Both reads of the room stay outside the try block, so a Redis failure there reaches the handlers
// in run_frontier. Dead pages are listed before the write and so are reported even when the writer
// fails.
int export_crawl(crawl::RedisRoom& room, exporting::Writer write_export, const QString& path) {
    const ResultList records = unique_records(room);
    room.for_each_dead([](const crawl::DeadPage& page) {
        std::fprintf(stderr, "Dead: %s: %s\n", qPrintable(page.url), qPrintable(page.error));
    });
    try {
        write_export(records, path);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zimbrel-job: export to %s failed: %s\n", qPrintable(path), failure.what());
        return 1;
    }
    return 0;
}

int run_worker(const FrontierRequest& request, crawl::RedisRoom& room, exporting::Writer write_export,
               const QString& export_path, QuitSignals& quit_signals) {
    crawl::JobDefinition job;
    try {
        job = crawl::read_job_file(request.job_path);
    } catch (const Failure& failure) {
        say_error(failure.message());
        return 2;
    }
    // Joining comes before the crawl thread exists, so a conflicting job ends with status 2 and no
    // page fetched. Other failures pass to run_frontier.
    try {
        room.join(job, request.replace_job);
    } catch (const crawl::JobConflict& conflict) {
        say_error(conflict.message());
        return 2;
    }

    // Atomic because the quit handler sets it on the event loop's thread while the crawl polls it
    // through stop_requested.
    std::atomic_bool stop{false};
    webdriver::CommandInterrupt interrupt;
    crawl::CrawlOptions options;
    options.stop_requested = [&stop] { return stop.load(); };
    options.progress = [](const QString& line) { print_line(text_line("progress_update", line)); };
    options.on_record = [](const ResultItem& record) { print_line(item_line(record)); };
    std::optional<crawl::CrawlSummary> summary;
    QString error;
    // An exception leaving the thread function would terminate the program, so it is kept as text.
    // The summary then stays empty, which is how the code after the loop recognises the failure.
    std::unique_ptr<QThread> crawler(QThread::create([&] {
        try {
            summary = run_crawl_by_method(job, room, options, &interrupt);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
    }));
    QObject* const app = QCoreApplication::instance();
    // Queued to the application's thread, so the exit is not lost if the crawl finishes before
    // exec() starts: the event waits for the loop. The 0 is ignored; the returned status comes
    // from the checks below.
    QObject::connect(crawler.get(), &QThread::finished, app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // A quit signal stops this worker only: the pages it holds are finished or handed
    // back, and the other workers go on with the crawl.
    QObject::connect(&quit_signals, &QuitSignals::received, app, [&stop, &interrupt] {
        // The flag is set before the interrupt, so a crawl woken from a browser command already
        // finds the stop requested.
        stop.store(true);
        interrupt.interrupt();
    });
    crawler->start();
    QCoreApplication::exec();
    // The finished signal comes slightly before the thread has really ended. Waiting makes it
    // valid to destroy the QThread and to read summary and error without a lock.
    crawler->wait();

    // Checked before the summary, so a lost room gives status 1 even if the crawl returned
    // normally.
    if (const auto lost = room.lost()) {
        print_line(text_line("error_occurred", *lost));
        say_error(*lost);
        return 1;
    }
    if (!summary) {
        print_line(text_line("error_occurred", QStringLiteral("Scraping error: ") + error));
        return 1;
    }
    if (summary->stopped) print_line(text_line("progress_update", QStringLiteral("Stopped.")));
    print_line("{\"signal\": \"scrape_complete\", \"count\": " + QByteArray::number(qlonglong(summary->records)) + '}');
    // A stopped worker still prints its completion line but skips the export, since the crawl may
    // be unfinished. The export covers the whole room, not just this worker's records.
    if (write_export && !summary->stopped) return export_crawl(room, write_export, export_path);
    return 0;
}

}  // namespace

void add_frontier_options(QCommandLineParser& parser) {
    parser.addOptions({
        {kFrontier,
         QStringLiteral("Share the crawl through the Redis at ADDRESS (redis://HOST[:PORT][/DB] or unix:///PATH): "
                        "with --job this process is one worker of it."),
         QStringLiteral("ADDRESS")},
        {kCrawl, QStringLiteral("The shared crawl's name (default: the job file's base name)."), QStringLiteral("NAME")},
        {kReplaceJob, QStringLiteral("Make the job file the shared crawl's job when it runs another one.")},
        {kLease,
         QStringLiteral("Seconds after which a page held by a worker that stopped answering is taken over (default 60)."),
         QStringLiteral("S")},
        {kStatus, QStringLiteral("Print the shared crawl's counts as one JSON line (with --frontier and --crawl).")},
        {kStop, QStringLiteral("Ask every worker of the shared crawl to finish its pages and stop.")},
    });
}

// True for any one of these options, even without --frontier, so that run_frontier can refuse the
// incomplete command line instead of the option being ignored.
bool frontier_requested(const QCommandLineParser& parser) {
    return parser.isSet(kFrontier) || parser.isSet(kStatus) || parser.isSet(kStop) || parser.isSet(kReplaceJob) ||
           parser.isSet(kLease) || parser.isSet(kCrawl);
}

int run_frontier(const QCommandLineParser& parser, exporting::Writer write_export, const QString& export_path,
                 QuitSignals& quit_signals) {
    if (!parser.isSet(kFrontier)) usage_error(parser, QStringLiteral("--crawl, --status, --stop, --lease and --replace-job need --frontier"));
    const bool worker = parser.isSet(QStringLiteral("job"));
    // Counts what a process without --job was asked to do; exactly one is accepted. --status with
    // --export gives 2 and a bare --frontier gives 0, both usage errors. For a worker, an export
    // accompanies the crawl and is not counted.
    const int actions = int(parser.isSet(kStatus)) + int(parser.isSet(kStop)) + int(!worker && write_export != nullptr);
    if (worker && (parser.isSet(kStatus) || parser.isSet(kStop)))
        usage_error(parser, QStringLiteral("--status and --stop are asked without --job"));
    if (!worker && actions != 1)
        usage_error(parser, QStringLiteral("--frontier without --job takes one of --status, --stop or --export FORMAT PATH"));
    if (!worker && (parser.isSet(kReplaceJob) || parser.isSet(kLease)))
        usage_error(parser, QStringLiteral("--replace-job and --lease are for workers (with --job)"));
    const FrontierRequest request = frontier_request(parser);
    try {
        crawl::RedisRoom room(request.address, request.crawl_name, request.room);
        if (worker) return run_worker(request, room, write_export, export_path, quit_signals);
        if (parser.isSet(kStatus)) {
            print_line(status_line(room.status()));
            return 0;
        }
        if (parser.isSet(kStop)) {
            room.request_stop();
            return 0;
        }
        // Only the export is left here, because the count above was exactly one, so write_export
        // is not null.
        return export_crawl(room, write_export, export_path);
    } catch (const crawl::RedisFailure& failure) {
        say_error(failure.message());
        return 1;
    } catch (const Failure& failure) {
        // A crawl name that cannot be a key.
        say_error(failure.message());
        return 2;
    }
}

}  // namespace zimbrel::tools
