#pragma once

#include <QByteArray>
#include <QString>

#include "engine/result_item.h"

// The JSON lines zimbrel-job prints, one per signal, in every mode.
namespace zimbrel::tools {

// Writes the line and a line end to standard output at once, so that a reader of the
// pipe sees each line as it happens.
void print_line(const QByteArray& line);
// {"signal": "NAME", "text": "..."}
QByteArray text_line(const char* name, const QString& text);
// {"signal": "item", "item": {...}}
QByteArray item_line(const ResultItem& item);

}  // namespace zimbrel::tools
