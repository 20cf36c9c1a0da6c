// Placeholder until the writers land.
#include "export/writers.h"

#include "engine/failure.h"

namespace zimbrel::exporting {

// Refuses each of the three exports by throwing Failure with a message that names the format,
// before either argument is looked at, so no file is touched.
void write_json(const ResultList&, const QString&) { throw Failure(QStringLiteral("JSON export is not built yet")); }
void write_csv(const ResultList&, const QString&) { throw Failure(QStringLiteral("CSV export is not built yet")); }
void write_sqlite(const ResultList&, const QString&) { throw Failure(QStringLiteral("SQLite export is not built yet")); }

}  // namespace zimbrel::exporting
