#pragma once

#include <QString>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/item_bounds.h"
#include "engine/result_item.h"

namespace zimbrel::css {
class Selector;
}

namespace zimbrel::html {
class HtmlDocument;
}

namespace zimbrel {

// An attribute of an element item: its item key ("attr_href", "attr_xlink:href") and its
// value as the document holds it, in UTF-8.
struct ElementAttributeView {
    QString key;
    std::string_view value;
};

// An element item as the document holds it, before it becomes a ResultItem: the tag in
// lower case, the text and outer HTML in UTF-8 (valid, as everything the document
// holds), the attributes in document order. url and timestamp are the caller's. The
// views are valid until the callback that receives the item returns.
struct ElementItemView {
    QString tag;
    std::string_view text;
    std::string_view html;
    std::vector<ElementAttributeView> attributes;
};

// The ResultItem of a view: tag, text, html, url, timestamp, then the attributes.
ResultItem element_item(const ElementItemView& view, const QString& url, const QString& timestamp);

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

// The same items as views, for a writer that encodes the UTF-8 the tree holds straight
// into its output without making a ResultItem.
void for_each_element_view(const html::HtmlDocument& document, const css::Selector& selector,
                           const std::function<void(const ElementItemView&)>& take);

}  // namespace zimbrel
