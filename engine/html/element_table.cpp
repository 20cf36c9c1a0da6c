#include "engine/html/element_table.h"

#include <array>
#include <cstring>

#include "engine/html/arena.h"
#include "engine/html/ascii.h"

namespace zimbrel::html {

namespace {

bool is_element(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The name as the DOM holds it. Known HTML tags use gumbo's static lower-case names;
// anything else is taken from the source text, lower-cased, with SVG's mixed-case names
// restored, and copied into the arena.
GumboStringPiece known_name(GumboTag tag) {
    static const auto names = [] {
        std::array<GumboStringPiece, GUMBO_TAG_LAST + 1> table{};
        for (int t = 0; t < GUMBO_TAG_LAST; ++t) {
            const char* name = gumbo_normalized_tagname(GumboTag(t));
            table[std::size_t(t)] = {name, name ? std::strlen(name) : 0};
        }
        return table;
    }();
    return names[std::size_t(tag)];
}

GumboStringPiece dom_name(GumboNode* node, Arena& arena) {
    const GumboElement& element = node->v.element;
    if (element.tag_namespace == GUMBO_NAMESPACE_HTML && element.tag != GUMBO_TAG_UNKNOWN)
        return known_name(element.tag);
    GumboStringPiece source = element.original_tag;
    gumbo_tag_from_original_text(&source);
    if (source.length == 0 || !source.data) return known_name(element.tag);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        if (const char* adjusted = gumbo_normalize_svg_tagname(&source)) return {adjusted, std::strlen(adjusted)};
    }
    char* copy = arena.copy_string(source.data, source.length);
    for (std::size_t i = 0; i < source.length; ++i) copy[i] = ascii_lower(copy[i]);
    return {copy, source.length};
}

const GumboVector& children_of(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

struct Frame {
    GumboNode* node;
    unsigned next_child;
    std::uint32_t record;        // kNoElement inside a template or for the document
    std::uint32_t last_child;    // the latest element child indexed so far
    std::uint32_t child_count;
    bool in_template;
};

}  // namespace

ElementTable index_elements(GumboOutput& output, Arena& arena, std::size_t source_bytes) {
    ElementTable table;
    // Growing the table by doubling writes every record two times over into fresh pages
    // (a third of the page faults of a large parse). Real pages hold an element per 25
    // to 80 bytes; room for one per 16 is rarely outgrown, and what is never written is
    // never faulted in.
    table.elements.reserve(source_bytes / 16 + 16);
    table.quirks = output.document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    std::vector<Frame> stack;
    stack.push_back({output.document, 0, kNoElement, kNoElement, 0, false});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector& children = children_of(top.node);
        if (top.next_child == children.length) {
            // All children seen: close the subtree and give the children their count.
            const Frame done = top;
            stack.pop_back();
            if (done.record != kNoElement) table.elements[done.record].subtree_end = std::uint32_t(table.size());
            for (std::uint32_t child = done.last_child; child != kNoElement;
                 child = table.elements[child].previous_sibling)
                table.elements[child].sibling_count = done.child_count;
            continue;
        }
        auto* child = static_cast<GumboNode*>(children.data[top.next_child++]);
        if (!is_element(child)) continue;
        child->v.element.original_tag = dom_name(child, arena);
        const bool inside = top.in_template;
        std::uint32_t record = kNoElement;
        if (!inside) {
            record = std::uint32_t(table.size());
            const std::uint32_t previous = top.last_child;
            table.elements.push_back({child, top.record, previous, kNoElement, 0, ++top.child_count, 0,
                                      std::uint16_t(child->v.element.tag),
                                      std::uint8_t(child->v.element.tag_namespace)});
            if (previous != kNoElement) table.elements[previous].next_sibling = record;
            top.last_child = record;
        }
        // Template contents are not children of the template in the document's tree.
        const bool child_in_template = inside || child->type == GUMBO_NODE_TEMPLATE;
        stack.push_back({child, 0, record, kNoElement, 0, child_in_template});
    }
    return table;
}

const GumboAttribute* find_attribute(const GumboElement& element, std::string_view lower_name) {
    const GumboVector& attributes = element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        const char* name = attribute->name;
        std::size_t k = 0;
        while (k < lower_name.size() && name[k] && ascii_lower(name[k]) == lower_name[k]) ++k;
        if (k == lower_name.size() && name[k] == '\0') return attribute;
    }
    return nullptr;
}

}  // namespace zimbrel::html
