#pragma once

#include <QString>
#include <optional>

#include "export/writers.h"

namespace zimbrel {
class QuitSignals;
}

namespace zimbrel::tools {

// What --job asks for besides the file.
struct JobFileRequest {
    QString path;
    std::optional<exporting::Format> export_format;
    QString export_path;
    int stop_after_ms = -1;  // never
};

// Runs a job file: every record or item as one {"signal": "item"} line as it is made,
// then {"signal": "scrape_complete", "count": N}. A file that cannot run is one line on
// standard error and status 2, before anything is fetched. Runs the event loop.
int run_job_file(const JobFileRequest& request, QuitSignals& quit_signals);

}  // namespace zimbrel::tools
