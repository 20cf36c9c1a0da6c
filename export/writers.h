#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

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

enum class Format { json, csv, sqlite };

// A writer as the export dialogs and zimbrel-job pick one: items and a path, with the
// database's lock wait left at its default.
using Writer = void (*)(const ResultList& items, const QString& path);
Writer writer_for(Format format);

// The format by its lower-case name: "json", "csv" or "sqlite".
std::optional<Format> format_named(QStringView name);

}  // namespace zimbrel::exporting
