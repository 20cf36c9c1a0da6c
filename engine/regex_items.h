#pragma once

#include <QString>

#include "engine/item_bounds.h"
#include "engine/result_item.h"

namespace zimbrel {

// One regex item (content, url, timestamp) for every non-overlapping match of pattern in
// text, from left to right. Throws Failure for a pattern the engine rejects, for a text
// that is not well-formed UTF-16 (which the engine cannot search), for a match that runs
// into the engine's backtracking limit, and when the budget of bounds runs out. A stop
// that bounds asks for ends the list with the items made so far, also in the middle of
// one long match.
ResultList regex_items(const QString& pattern, const QString& text, const QString& url,
                       const ItemBounds& bounds = {});

}  // namespace zimbrel
