#pragma once

#include <QString>

#include "engine/result_item.h"

namespace zimbrel::exporting {

// Each writer throws zimbrel::Failure with the system's or SQLite's description.
void write_json(const ResultList& items, const QString& path);
void write_csv(const ResultList& items, const QString& path);
void write_sqlite(const ResultList& items, const QString& path);

}  // namespace zimbrel::exporting
