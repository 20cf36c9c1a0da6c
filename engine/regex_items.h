#pragma once

#include <QString>

#include "engine/result_item.h"

namespace zimbrel {

// One regex item (content, url, timestamp) for every non-overlapping match of pattern in
// text, from left to right. Throws Failure for a pattern the engine rejects, for a text
// that is not well-formed UTF-16 (which the engine cannot search), and for a match that
// runs into the engine's backtracking limit.
ResultList regex_items(const QString& pattern, const QString& text, const QString& url);

}  // namespace zimbrel
