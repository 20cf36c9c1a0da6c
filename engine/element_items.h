#pragma once

#include <QString>
#include <functional>

#include "engine/item_bounds.h"
#include "engine/result_item.h"

namespace zimbrel::css {
class Selector;
}

namespace zimbrel::html {
class HtmlDocument;
}

namespace zimbrel {

// One element item (tag, text, html, url, timestamp, attr_*) for every element of the
// document that matches, in document order, each element once. A stop that bounds asks
// for ends the list early (with no items when it comes during the selection); a budget
// that runs out throws its Failure.
ResultList element_items(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                         const ItemBounds& bounds = {});

// The same items handed over one at a time, for a caller that writes them out instead of
// keeping them all.
void for_each_element_item(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                           const std::function<void(ResultItem&&)>& take);

}  // namespace zimbrel
