/*
 * Lays out a whole result list as one JSON array in an AtomicFile's buffer, committed last.
 */
#include "export/atomic_file.h"
#include "export/json_format.h"
#include "export/writers.h"

namespace zimbrel::exporting {

void write_json(const ResultList& items, const QString& path) {
    AtomicFile file(path, /*text_mode=*/true);
    QByteArray& out = file.buffer();
    if (items.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (qsizetype i = 0; i < items.size(); ++i) {
            append_indented_item(out, items[i]);
            // JSON allows no comma after the last item: two items end in ",\n" and "\n".
            out += i + 1 < items.size() ? ",\n" : "\n";
            file.flush_if_full();
        }
        out += ']';
    }
    file.commit();
}

}  // namespace zimbrel::exporting
