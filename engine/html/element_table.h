#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/html/dom.h"

namespace zimbrel::html {

inline constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;

// One element of the document in document order, with the links that selector matching
// walks (parent, element siblings) as indices into the table, so that a match costs no
// walk through the tree's text and comment nodes. The next element sibling needs no link:
// in document order it is the element right after this one's subtree, when that element
// has the same parent (ElementTable::next_sibling).
//
// The tag and namespace are copied here because a selector tests them on nearly every
// element: reading them from the nodes, scattered over the tree, would cost a cache miss
// each.
struct ElementRecord {
    NodeId node;
    std::uint32_t parent;            // kNoElement for the root element
    std::uint32_t previous_sibling;  // element siblings only
    std::uint32_t subtree_end;       // one past the last element below this one
    std::uint32_t position;          // 1-based among the parent's element children
    std::uint32_t sibling_count;     // element children of the parent, this one included
    Tag tag;
    Namespace ns;

    bool is_html() const { return ns == Namespace::Html; }
    bool is_html(Tag t) const { return tag == t && ns == Namespace::Html; }
};

// The elements that a document query sees: every element except those inside a template,
// whose contents are not part of the document.
struct ElementTable {
    std::vector<ElementRecord> elements;
    const Document* document = nullptr;
    bool quirks = false;  // the document is in quirks mode (not limited quirks)

    std::size_t size() const { return elements.size(); }
    const ElementRecord& operator[](std::uint32_t index) const { return elements[index]; }
    // The next element sibling of the element at index; kNoElement for the last one.
    std::uint32_t next_sibling(std::uint32_t index) const {
        const std::uint32_t after = elements[index].subtree_end;
        return after < elements.size() && elements[after].parent == elements[index].parent ? after : kNoElement;
    }

    // The DOM name: lower case in HTML, the mixed case of SVG names such as clipPath.
    std::string_view name(const ElementRecord& record) const { return document->text(record.node); }
    AttributeList attributes(const ElementRecord& record) const {
        return document->attributes(record.node);
    }
    // An attribute in no namespace by name, compared ASCII case-insensitively (so that
    // [viewbox] finds SVG's viewBox, as in a browser); nothing when absent. An attribute
    // in a namespace (xlink:href) is never found by its local name alone.
    std::optional<Attribute> find_attribute(const ElementRecord& record, std::string_view lower_name) const;
};

// Builds the table of a parsed document; the table refers to the document, which must
// outlive it.
ElementTable index_elements(const Document& document);

}  // namespace zimbrel::html
