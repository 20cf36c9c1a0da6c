#pragma once

#include <QCommandLineParser>
#include <QString>

#include "export/writers.h"

namespace zimbrel {
class QuitSignals;
}

namespace zimbrel::tools {

// --frontier, --crawl, --replace-job, --lease, --status and --stop.
void add_frontier_options(QCommandLineParser& parser);
bool frontier_requested(const QCommandLineParser& parser);

// A crawl shared through Redis. With --job: this process becomes one worker of the crawl,
// prints its records as {"signal": "item"} lines as they are made and
// {"signal": "scrape_complete", "count": N} at the end, and returns 0 once the whole
// crawl is finished (at once when it was finished before). Without: --status prints the
// crawl's counts as one JSON line, --stop asks every worker to stop, and --export writes
// every record of the crawl once to the path and lists the dead pages on standard error.
// Redis out of reach: the message on standard error and 1; a usage error or a job
// that differs from the crawl's: 2. Runs the event loop.
int run_frontier(const QCommandLineParser& parser, exporting::Writer write_export, const QString& export_path,
                 QuitSignals& quit_signals);

}  // namespace zimbrel::tools
