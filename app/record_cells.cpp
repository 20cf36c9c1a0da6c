/*
 * Lays out results as records, with columns taken from the first result and each row filled by
 * looking its values up under those same keys. The keys serve as lookup names and the headers as
 * their display form, so both lists must keep the same order.
 */
#include "app/record_cells.h"

#include <QTableWidget>

#include "app/result_cell_item.h"
#include "app/result_cells.h"

namespace zimbrel::app {

namespace {

// A column without a header item counts as an empty text, so the list has one entry per column and
// a different column count never compares equal.
QStringList header_texts(const QTableWidget& table) {
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column) {
        const QTableWidgetItem* item = table.horizontalHeaderItem(column);
        texts.append(item ? item->text() : QString());
    }
    return texts;
}

}  // namespace

bool shows_records(const ResultList& results) { return !results.isEmpty() && results.first().is_record(); }

QStringList record_keys(const ResultItem& record) {
    QStringList keys;
    for (const auto& entry : record) {
        if (entry.key != u"url" && entry.key != u"timestamp") keys.append(entry.key);
    }
    // Added even when the record lacks them, and always last: url, name, timestamp, price becomes
    // name, price, url, timestamp.
    keys << QStringLiteral("url") << QStringLiteral("timestamp");
    return keys;
}

QStringList record_headers(const QStringList& keys) {
    QStringList headers;
    for (const QString& key : keys) {
        if (key == u"url")
            headers.append(QStringLiteral("URL"));
        else if (key == u"timestamp")
            headers.append(QStringLiteral("Timestamp"));
        else
            headers.append(key);
    }
    return headers;
}

QString record_value_text(const ItemValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    if (const auto* list = std::get_if<QStringList>(&value)) return list->join(QStringLiteral(" | "));
    return {};
}

void set_result_columns(QTableWidget& table, const ResultList& results) {
    const QStringList headers = shows_records(results) ? record_headers(record_keys(results.first())) : result_headers();
    if (header_texts(table) == headers) return;
    // The count goes first, since labels beyond the existing columns are dropped.
    table.setColumnCount(int(headers.size()));
    table.setHorizontalHeaderLabels(headers);
}

// The row must already exist. A key that this record lacks leaves an empty cell.
void fill_record_row(QTableWidget& table, int row, const ResultItem& record, const QStringList& keys) {
    for (qsizetype c = 0; c < keys.size(); ++c) {
        const ItemValue* value = record.find(keys[c]);
        QString whole = value ? record_value_text(*value) : QString();
        QString shown;
        if (keys[c] == u"timestamp") {
            // The whole value is reformatted too, so both texts are equal and the cell is a plain
            // item that copies as shown.
            whole = display_timestamp(whole);
            shown = whole;
        } else if (keys[c] == u"url") {
            shown = whole;
        } else {
            shown = cut_text(whole, kTextCellLimit);
        }
        table.setItem(row, int(c), make_result_cell(shown, whole));
    }
}

}  // namespace zimbrel::app
