#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zimbrel::html {
struct ElementTable;
}

namespace zimbrel::css {

class Selector;

// Asked now and then during long work: whether to give it up.
using StopRequested = std::function<bool()>;

// The elements of the table that match, as indices in document order, each once. When
// stop_requested answers yes, the selection ends at once and gives no elements; it is
// asked often enough that a selection over any page ends within milliseconds.
std::vector<std::uint32_t> select(const Selector& selector, const html::ElementTable& table,
                                  const StopRequested& stop_requested = {});

// The same over the element at `scope` and the elements below it, with :scope matching
// that element, as querySelectorAll on an element with the element itself included. The
// selector still sees the whole document: "body p" finds the scope's paragraphs.
std::vector<std::uint32_t> select_within(const Selector& selector, const html::ElementTable& table,
                                         std::uint32_t scope, const StopRequested& stop_requested = {});

}  // namespace zimbrel::css
