#pragma once

#include <cstdint>
#include <gumbo.h>
#include <string_view>
#include <vector>

namespace zimbrel::html {

class Arena;

inline constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;

// One element of the document in document order, with the links that selector matching
// walks (parent, element siblings) as indices into the table, so that a match costs no
// search through gumbo's child vectors.
//
// The tag and namespace are copied here because a selector tests them on nearly every
// element: reading them from the nodes, scattered over the parse tree, would cost a cache
// miss each.
struct ElementRecord {
    const GumboNode* node;
    std::uint32_t parent;            // kNoElement for the root element
    std::uint32_t previous_sibling;  // element siblings only
    std::uint32_t next_sibling;
    std::uint32_t subtree_end;       // one past the last element below this one
    std::uint32_t position;          // 1-based among the parent's element children
    std::uint32_t sibling_count;     // element children of the parent, this one included
    std::uint16_t tag;               // GumboTag
    std::uint8_t ns;                 // GumboNamespaceEnum

    const GumboElement& element() const { return node->v.element; }
    GumboTag gumbo_tag() const { return GumboTag(tag); }
    // The DOM name: lower case in HTML, the mixed case of SVG names such as clipPath.
    std::string_view name() const { return {element().original_tag.data, element().original_tag.length}; }
    bool is_html() const { return ns == GUMBO_NAMESPACE_HTML; }
    bool is_html(GumboTag t) const { return tag == t && is_html(); }
};

// The elements that a document query sees: every element except those inside a template,
// whose contents are not part of the document.
struct ElementTable {
    std::vector<ElementRecord> elements;
    bool quirks = false;

    std::size_t size() const { return elements.size(); }
    const ElementRecord& operator[](std::uint32_t index) const { return elements[index]; }
};

// Builds the table of a parsed document. On the way it replaces every element's
// original_tag by its DOM name (stored in the arena), so that the tree no longer points
// into the source buffer for names. source_bytes, the length of the parsed text, sizes
// the table up front.
ElementTable index_elements(GumboOutput& output, Arena& arena, std::size_t source_bytes);

// The DOM name of an element of a tree that went through index_elements.
inline std::string_view element_name(const GumboNode* node) {
    return {node->v.element.original_tag.data, node->v.element.original_tag.length};
}

// An attribute by name, compared ASCII case-insensitively; nullptr when absent.
const GumboAttribute* find_attribute(const GumboElement& element, std::string_view lower_name);

}  // namespace zimbrel::html
