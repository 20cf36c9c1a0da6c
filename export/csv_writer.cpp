#include <QSet>
#include <algorithm>

#include "export/atomic_file.h"
#include "export/json_format.h"
#include "export/writers.h"

namespace zimbrel::exporting {

namespace {

// Orders UTF-16 texts by code point. Plain UTF-16 comparison puts characters above
// U+FFFF (surrogates, 0xD800-0xDFFF) before U+E000-U+FFFF; moving the surrogates above
// that range restores the code point order.
char16_t code_point_rank(char16_t unit) {
    if (unit >= 0xE000) return char16_t(unit - 0x800);
    if (unit >= 0xD800) return char16_t(unit + 0x2000);
    return unit;
}

bool code_point_less(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = code_point_rank(a[i].unicode());
        const char16_t y = code_point_rank(b[i].unicode());
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

QStringList sorted_columns(const ResultList& items) {
    QSet<QString> seen;
    QStringList columns;
    for (const auto& item : items) {
        for (const auto& entry : item) {
            if (!seen.contains(entry.key)) {
                seen.insert(entry.key);
                columns.append(entry.key);
            }
        }
    }
    std::sort(columns.begin(), columns.end(), code_point_less);
    return columns;
}

// Quotes a field only when it holds a comma, a double quote, CR or LF.
void append_field(QByteArray& out, const QByteArray& utf8) {
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void write_csv(const ResultList& items, const QString& path) {
    // Binary mode: rows end with CR LF on every platform.
    AtomicFile file(path, /*text_mode=*/false);
    QByteArray& out = file.buffer();
    if (!items.isEmpty()) {
        const QStringList columns = sorted_columns(items);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (c) out += ',';
            append_field(out, columns[c].toUtf8());
        }
        out += "\r\n";
        for (const auto& item : items) {
            for (qsizetype c = 0; c < columns.size(); ++c) {
                if (c) out += ',';
                if (const ItemValue* value = item.find(columns[c])) append_field(out, value_text(*value));
            }
            out += "\r\n";
            file.flush_if_full();
        }
    }
    file.commit();
}

}  // namespace zimbrel::exporting
