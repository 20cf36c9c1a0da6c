#pragma once

#include <QByteArray>
#include <optional>

#include "engine/result_item.h"

namespace zimbrel::crawl {

// A record or item as one compact JSON object in its key order, the way the records
// stream keeps it: {"title": "A", "tags": ["x", "y"], "price": null, "url": "…"}.
// UTF-8 as it is; quotes, backslashes and controls escaped.
QByteArray record_json(const ResultItem& item);

// The object back as an item (a record when `record`); nothing when the text is not an
// object of texts, lists of texts and nulls.
std::optional<ResultItem> parse_record_json(const QByteArray& json, bool record);

}  // namespace zimbrel::crawl
