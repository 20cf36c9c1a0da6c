/*
 * Turns result items into CSV bytes, appended to a buffer that the caller owns. csv_columns() has
 * to see the whole list first; its result then goes unchanged to the header and to each row,
 * because a cell is tied to its column by position alone. Nothing is remembered between calls.
 */
#include "export/csv_format.h"

#include <QSet>
#include <algorithm>

#include "export/json_format.h"

namespace zimbrel::exporting {

namespace {

// Orders UTF-16 texts by code point. Plain UTF-16 comparison puts characters above
// U+FFFF (surrogates, 0xD800-0xDFFF) before U+E000-U+FFFF; moving the surrogates above
// that range restores the code point order.
char16_t code_point_rank(char16_t unit) {
    // The two shifts swap the ranges without overlap: U+E000 ranks as 0xD800 and U+FFFF as 0xF7FF,
    // while surrogates 0xD800-0xDFFF rank as 0xF800-0xFFFF.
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
    // With a shared prefix the shorter text comes first; equal texts give false, as std::sort
    // requires.
    return a.size() < b.size();
}

QStringList union_of_keys(const ResultList& items) {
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
    return columns;
}

void append_field(QByteArray& out, const QByteArray& utf8) {
    // Searching bytes is enough: in UTF-8 these four characters never occur inside a multi-byte
    // sequence. The text a"b is written as "a""b".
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

bool holds_records(const ResultList& items) {
    return std::any_of(items.begin(), items.end(), [](const ResultItem& item) { return item.is_record(); });
}

}  // namespace

QStringList csv_columns(const ResultList& items) {
    QStringList columns = union_of_keys(items);
    // A single record in the list keeps the first-met order for all items.
    if (!holds_records(items)) std::sort(columns.begin(), columns.end(), code_point_less);
    return columns;
}

void append_csv_header(QByteArray& out, const QStringList& columns) {
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (c) out += ',';
        append_field(out, columns[c].toUtf8());
    }
    out += "\r\n";
}

void append_csv_row(QByteArray& out, const ResultItem& item, const QStringList& columns) {
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (c) out += ',';
        // The comma is already out, so a missing key still holds its place: without b, columns
        // a,b,c give 1,,3.
        if (const ItemValue* value = item.find(columns[c])) append_field(out, value_text(*value));
    }
    out += "\r\n";
}

}  // namespace zimbrel::exporting
