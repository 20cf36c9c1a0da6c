#pragma once

#include <cstdint>
#include <vector>

namespace zimbrel::html {
struct ElementTable;
}

namespace zimbrel::css {

class Selector;

// The elements of the table that match, as indices in document order, each once.
std::vector<std::uint32_t> select(const Selector& selector, const html::ElementTable& table);

}  // namespace zimbrel::css
