#include "export/atomic_file.h"
#include "export/csv_format.h"
#include "export/writers.h"

namespace zimbrel::exporting {

void write_csv(const ResultList& items, const QString& path) {
    // Binary mode: rows end with CR LF on every platform.
    AtomicFile file(path, /*text_mode=*/false);
    QByteArray& out = file.buffer();
    if (!items.isEmpty()) {
        const QStringList columns = csv_columns(items);
        append_csv_header(out, columns);
        for (const auto& item : items) {
            append_csv_row(out, item, columns);
            file.flush_if_full();
        }
    }
    file.commit();
}

}  // namespace zimbrel::exporting
