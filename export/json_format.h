#pragma once

#include <QByteArray>
#include <QStringView>

#include "engine/result_item.h"

namespace zimbrel::exporting {

// Whether characters from U+007F up are written as they are (UTF-8) or as \uXXXX
// escapes, surrogate pairs above U+FFFF. Controls below U+0020 are always escaped.
enum class NonAscii { Raw, Escaped };

void append_json_string(QByteArray& out, QStringView text, NonAscii mode);
// A text, or a list of texts as a compact array: ["a", "b"].
void append_json_value(QByteArray& out, const ItemValue& value, NonAscii mode);
// A value as one cell or column text: a text as it is, a list as a compact JSON array.
QByteArray value_text(const ItemValue& value);
// One item as a one-line object in its key order: {"tag": "a", "text": "x"}.
QByteArray compact_json(const ResultItem& item, NonAscii mode);
// The same object appended to out, for a writer that collects many in one buffer.
void append_compact_json(QByteArray& out, const ResultItem& item, NonAscii mode);
// One item as the JSON file lays it out inside its top-level array: indented by one
// level, a key per line, lists one text per line, no line end after the closing brace.
void append_indented_item(QByteArray& out, const ResultItem& item);

}  // namespace zimbrel::exporting
