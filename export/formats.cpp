/*
 * Maps a Format to the function that writes it, and a format's name to its Format.
 */
#include "export/writers.h"

namespace zimbrel::exporting {

namespace {

void write_sqlite_waiting(const ResultList& items, const QString& path) { write_sqlite(items, path); }

}  // namespace

Writer writer_for(Format format) {
    switch (format) {
    case Format::json: return write_json;
    case Format::csv: return write_csv;
    case Format::sqlite: return write_sqlite_waiting;
    }
    return nullptr;
}

// The match is exact and case-sensitive: "csv" gives Format::csv, "CSV" gives nullopt.
std::optional<Format> format_named(QStringView name) {
    if (name == u"json") return Format::json;
    if (name == u"csv") return Format::csv;
    if (name == u"sqlite") return Format::sqlite;
    return std::nullopt;
}

}  // namespace zimbrel::exporting
