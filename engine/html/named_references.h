#pragma once
#include <span>
#include <string_view>

namespace zimbrel::html {

struct NamedReference {
    std::string_view name;   // without the '&'; the legacy forms have no ';'
    std::string_view value;  // UTF-8
};

// The named character references of the HTML standard, sorted by the bytes of their names.
std::span<const NamedReference> named_references();

// The code point that a numeric character reference to 0x80-0x9F stands for (the windows-1252
// reading that the HTML standard keeps); any other code point is returned as it is.
char32_t numeric_reference_replacement(char32_t code_point);

}  // namespace zimbrel::html
