#pragma once

#include <QByteArray>
#include <QStringList>

#include "engine/result_item.h"

namespace zimbrel::exporting {

// The CSV file's columns for a list of items. Records keep their own key order (the
// fields as the job names them, then url and timestamp), taken as the union in the order
// first met; element and regex items have the union of their keys sorted by code point.
QStringList csv_columns(const ResultList& items);

// One line of the file, ending with CR LF. A field is quoted only when it holds a comma,
// a double quote, CR or LF; a key the item lacks and a null are empty cells.
void append_csv_header(QByteArray& out, const QStringList& columns);
void append_csv_row(QByteArray& out, const ResultItem& item, const QStringList& columns);

}  // namespace zimbrel::exporting
