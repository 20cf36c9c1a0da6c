#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "engine/result_item.h"

namespace zimbrel::app {

inline constexpr int kResultColumns = 5;
inline constexpr qsizetype kTextCellLimit = 100;  // code points
inline constexpr qsizetype kHtmlCellLimit = 200;  // code points

// "Tag", "Text", "URL", "Timestamp", "HTML".
QStringList result_headers();

// The five values an item shows, in column order, none of them cut. Missing keys fall
// back as the columns say; a key that is present counts even when its value is empty.
std::array<QString, kResultColumns> result_values(const ResultItem& item);

// The five cell texts of one item: its values, with Text and HTML cut at their limits.
std::array<QString, kResultColumns> result_cells(const ResultItem& item);
std::array<QString, kResultColumns> shown_cells(std::array<QString, kResultColumns> values);

// A text as it is; a sequence of texts as ('a', 'b'). Inside the quotes a quote, a
// backslash and control characters are escaped, so the cell reads back unambiguously.
QString value_text(const ItemValue& value);

// The first `limit` code points of text followed by "...", or text itself when it has
// no more than `limit` code points. A character outside the BMP counts once and is never
// split.
QString cut_text(const QString& text, qsizetype limit);

// An ISO 8601 local time (with or without a fraction of a second) as
// "YYYY-MM-DD HH:MM:SS", the fraction dropped without rounding. Anything else is shown
// as it is, so a strange value is never lost from view.
QString display_timestamp(const QString& iso);

}  // namespace zimbrel::app
