#pragma once

#include <QString>
#include <QStringList>

#include "engine/result_item.h"

class QTableWidget;

namespace zimbrel::app {

// Whether the results are records, laid out by their own fields.
bool shows_records(const ResultList& results);

// The keys of the record columns: the first record's fields in their order, then url and
// timestamp. Their headers: the field names, then "URL" and "Timestamp".
QStringList record_keys(const ResultItem& record);
QStringList record_headers(const QStringList& keys);

// A record's value as its cell holds it whole: a list joined with " | ", a null empty.
QString record_value_text(const ItemValue& value);

// The table's columns for the results: one per field for records, else the five item
// columns; changed only when they differ, so that widths the user set stay.
void set_result_columns(QTableWidget& table, const ResultList& results);
// One row of a record: each value cut as the text cells are, whole in its tool tip and
// copy; the timestamp shown as the item rows show it.
void fill_record_row(QTableWidget& table, int row, const ResultItem& record, const QStringList& keys);

}  // namespace zimbrel::app
