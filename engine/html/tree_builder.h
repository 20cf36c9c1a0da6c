#pragma once

// The tree-construction chapter of the HTML standard, for whole documents (no fragment
// parsing) with scripting disabled, as Chromium builds them.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/html/dom.h"

namespace zimbrel::html {

// Thrown out of parse_html when its stop check answers true.
class ParseStopped : public std::exception {
public:
    const char* what() const noexcept override { return "HTML parse stopped"; }
};

// Chromium attaches elements past this depth of the stack of open elements to the
// parent of the current node, so that no tree grows deeper; we do the same so that
// trees agree and deep input stays cheap for every consumer.
inline constexpr std::size_t kMaximumTreeDepth = 512;

// Parses a whole document held as UTF-8. should_stop, when given, is called every few
// thousand tokens; when it answers true the parse ends with ParseStopped.
// The document keeps the input (moved in, or copied from a view) so that text nodes can
// be views of it.
Document parse_html(std::string&& utf8, const std::function<bool()>& should_stop = {});
// The same for input that owner holds and keeps unchanged: the document shares owner
// instead of copying the input.
Document parse_html(std::shared_ptr<const void> owner, std::string_view utf8,
                    const std::function<bool()>& should_stop = {});
Document parse_html(std::string_view utf8, const std::function<bool()>& should_stop = {});
Document parse_html(const char* utf8, const std::function<bool()>& should_stop = {});

}  // namespace zimbrel::html
