#pragma once

#include <QByteArray>
#include <QStringView>
#include <functional>
#include <string_view>

#include "engine/element_items.h"
#include "engine/result_item.h"

namespace zimbrel::exporting {

// Whether characters from U+007F up are written as they are (UTF-8) or as \uXXXX
// escapes, surrogate pairs above U+FFFF. Controls below U+0020 are always escaped.
enum class NonAscii { Raw, Escaped };

void append_json_string(QByteArray& out, QStringView text, NonAscii mode);
// The same string from UTF-8, byte for byte what the QStringView form writes for the same
// characters. The text must be valid UTF-8, as everything a parsed document holds is.
void append_json_string(QByteArray& out, std::string_view utf8, NonAscii mode);
// A text, or a list of texts as a compact array: ["a", "b"].
void append_json_value(QByteArray& out, const ItemValue& value, NonAscii mode);
// A value as one cell or column text: a text as it is, a list as a compact JSON array.
QByteArray value_text(const ItemValue& value);
// One item as a one-line object in its key order: {"tag": "a", "text": "x"}.
QByteArray compact_json(const ResultItem& item, NonAscii mode);
// The same object appended to out, for a writer that collects many in one buffer.
void append_compact_json(QByteArray& out, const ResultItem& item, NonAscii mode);
// Takes what out holds so far (writes it out) and leaves out empty.
using JsonFlush = std::function<void(QByteArray& out)>;
// The line that append_compact_json writes for element_item(item, url, timestamp), byte
// for byte, made from the UTF-8 the document holds. With flush, a long text, html or
// attribute value goes out in slices: flush is called whenever out holds a megabyte or
// more, so a page that is one long text is never held whole as its line.
void append_compact_json(QByteArray& out, const ElementItemView& item, QStringView url, QStringView timestamp,
                         NonAscii mode, const JsonFlush& flush = {});
// One item as the JSON file lays it out inside its top-level array: indented by one
// level, a key per line, lists one text per line, no line end after the closing brace.
void append_indented_item(QByteArray& out, const ResultItem& item);

}  // namespace zimbrel::exporting
