#pragma once

#include <QString>
#include <chrono>

#include "engine/result_item.h"

namespace zimbrel::exporting {

// How long the SQLite export waits for a database that another program holds locked.
inline constexpr std::chrono::milliseconds DATABASE_LOCK_WAIT{5000};

// Each writer throws zimbrel::Failure with the system's or SQLite's description. JSON and
// CSV replace the file only once it is complete: a failure leaves what was there before.
void write_json(const ResultList& items, const QString& path);
void write_csv(const ResultList& items, const QString& path);
// Appends the items to the table scrape_results of the database at `path`, creating the
// file and the table when absent. A file that is not an SQLite database is left unchanged.
void write_sqlite(const ResultList& items, const QString& path,
                  std::chrono::milliseconds busy_timeout = DATABASE_LOCK_WAIT);

}  // namespace zimbrel::exporting
