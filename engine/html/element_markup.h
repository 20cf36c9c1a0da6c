#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/html/dom.h"

namespace zimbrel::html {

// In one walk of an element's subtree: its text for an item (the descendant text nodes
// in document order, each trimmed of white space, empty pieces dropped, joined with
// nothing between; comments and the contents of script, style and template left out)
// and its outer HTML as the HTML standard serialises a fragment. Both are appended as
// UTF-8.
void render_element(const Document& document, NodeId element, std::string& text, std::string& markup);
// The same, with the text as its pieces (each trimmed, none empty) appended to
// text_pieces as views into the document: an element whose text is one text node is then
// read where the tree holds it, without a copy.
void render_element(const Document& document, NodeId element, std::vector<std::string_view>& text_pieces,
                    std::string& markup);

// The same text nodes as render_element's text, each appended whole (not trimmed), for a
// caller that collapses the white space of the whole run itself.
void append_item_text(const Document& document, NodeId element, std::string& out);

// The element's text content as the DOM has it: every descendant text node untouched,
// script and style included, template contents and comments not.
void append_text_content(const Document& document, NodeId element, std::string& out);

}  // namespace zimbrel::html
