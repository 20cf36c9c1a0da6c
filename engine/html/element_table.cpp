#include "engine/html/element_table.h"

#include "engine/html/ascii.h"

namespace zimbrel::html {

// Seven links and the tag: a selection reads the table of every element it visits.
static_assert(sizeof(ElementRecord) == 28);

namespace {

struct Frame {
    NodeId next_child;
    std::uint32_t record;        // kNoElement for the document
    std::uint32_t last_child;    // the latest element child indexed so far
    std::uint32_t child_count;
};

}  // namespace

ElementTable index_elements(const Document& document) {
    ElementTable table;
    table.document = &document;
    table.quirks = document.quirks_mode() == QuirksMode::Quirks;
    std::size_t element_count = 0;
    for (NodeId id = 0; id < document.node_count(); ++id) element_count += document.is_element(id);
    // Template contents are counted too; the few records too many cost nothing.
    table.elements.reserve(element_count);
    // Template contents hang off their template, not among its children, so this walk
    // never enters them.
    std::vector<Frame> stack;
    stack.push_back({document.node(kDocumentNode).first_child, kNoElement, kNoElement, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == kNoNode) {
            // All children seen: close the subtree and give the children their count.
            const Frame done = top;
            stack.pop_back();
            if (done.record != kNoElement) table.elements[done.record].subtree_end = std::uint32_t(table.size());
            for (std::uint32_t child = done.last_child; child != kNoElement;
                 child = table.elements[child].previous_sibling)
                table.elements[child].sibling_count = done.child_count;
            continue;
        }
        const NodeId id = top.next_child;
        const Node& node = document.node(id);
        top.next_child = node.next_sibling;
        if (node.kind != NodeKind::Element) continue;
        const auto record = std::uint32_t(table.size());
        const std::uint32_t previous = top.last_child;
        table.elements.push_back({id, top.record, previous, 0, ++top.child_count, 0, node.tag, node.ns});
        top.last_child = record;
        stack.push_back({node.first_child, record, kNoElement, 0});
    }
    return table;
}

std::optional<Attribute> ElementTable::find_attribute(const ElementRecord& record,
                                                      std::string_view lower_name) const {
    for (const StoredAttribute& attribute : document->stored_attributes(record.node)) {
        if (attribute.ns() != AttributeNamespace::None) continue;
        const std::string_view name = document->name(attribute.name());
        if (name.size() != lower_name.size()) continue;
        std::size_t k = 0;
        while (k < lower_name.size() && ascii_lower(name[k]) == lower_name[k]) ++k;
        if (k == lower_name.size()) return document->attribute(attribute);
    }
    return std::nullopt;
}

}  // namespace zimbrel::html
