#pragma once

#include <QString>

#include "engine/result_item.h"

namespace zimbrel::select_tool {

// The regex items a job makes: one per non-overlapping match from left to right, content
// by the number of capturing groups, a scan that moves one character on after an empty
// match, and a failure instead of a silent end when PCRE2 hits its backtracking limit.
// Kept in step with the worker's own function, which is private to it.
ResultList regex_items(const QString& pattern, const QString& text, const QString& url);

}  // namespace zimbrel::select_tool
