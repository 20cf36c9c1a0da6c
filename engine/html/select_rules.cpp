// The select rules of "in body" and the selectedcontent elements that show a copy of
// the selected option.

#include <algorithm>

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html::tree_construction {

bool TreeBuilder::in_body_select_start_tag() {
    if (tag_ == Tag::Select) {
        if (has_in_scope(Tag::Select)) {
            pop_until(Tag::Select);
            return true;
        }
        reconstruct_formatting();
        insert_element();
        frameset_ok_ = false;
        return true;
    }
    // An option or optgroup.
    if (has_in_scope(Tag::Select)) generate_implied_end_tags(tag_ == Tag::Option ? Tag::Optgroup : Tag::Unknown);
    else if (current_is(Tag::Option)) pop();
    reconstruct_formatting();
    insert_element();
    return true;
}

bool TreeBuilder::in_body_select_end_tag() {
    if (!has_in_scope(Tag::Select)) return true;
    pop_until(Tag::Select);
    return true;
}

// A select's selectedcontent elements show a copy of its selected option's content, as
// Chromium keeps them while it parses. An option is selected when it is inserted (one
// with a selected attribute, else the first one not disabled); a selectedcontent that is
// open then gets a copy of the option's content so far (which removes whatever it held,
// the option too when it stands inside), a closed one the content the option has at the
// end; a selectedcontent inserted later copies the option selected by then. A
// selectedcontent inside an option shows nothing.
NodeId TreeBuilder::select_of(NodeId id) const {
    NodeId n = node(id).parent;
    while (n != kNoNode && !is_html(n, Tag::Select)) n = node(n).parent;
    if (n == kNoNode || doc_.find_attribute(n, "multiple")) return kNoNode;
    // A list box (a size above 1) shows no selected content.
    if (const std::optional<Attribute> size = doc_.find_attribute(n, "size")) {
        std::size_t value = 0, i = 0;
        while (i < size->value.size() && is_ascii_space(size->value[i])) ++i;
        while (i < size->value.size() && size->value[i] >= '0' && size->value[i] <= '9')
            value = std::min<std::size_t>(value * 10 + std::size_t(size->value[i++] - '0'), 1000);
        if (value > 1) return kNoNode;
    }
    return n;
}

// Copies replace what a selectedcontent held, which stays behind in the node store; the
// budget keeps a page that keeps changing its selection from growing the store without
// bound (past it, selectedcontent keeps the copy it has).
void TreeBuilder::copy_option_into(NodeId option, NodeId selectedcontent) {
    if (clone_budget_ == 0) return;
    flush_text();
    while (node(selectedcontent).first_child != kNoNode) doc_.remove_from_parent(node(selectedcontent).first_child);
    const std::size_t before = doc_.node_count();
    for (NodeId c = node(option).first_child; c != kNoNode; c = node(c).next_sibling)
        doc_.append_child(selectedcontent, deep_clone(c));
    const std::size_t made = doc_.node_count() - before;
    clone_budget_ = made < clone_budget_ ? clone_budget_ - made : 0;
}

void TreeBuilder::selectedcontent_inserted(NodeId selectedcontent) {
    const NodeId select = select_of(selectedcontent);
    if (select == kNoNode) return;
    for (NodeId n = node(selectedcontent).parent; n != select; n = node(n).parent)
        if (is_html(n, Tag::Option)) return;
    if (selectedcontents_.empty()) clone_budget_ = doc_.source().size() / 2 + 10000;
    selectedcontents_[select].push_back(selectedcontent);
    // In a template's contents Chromium fills a selectedcontent only when the content of
    // the selected option changes, never when either is inserted.
    if (in_template_contents(select)) {
        template_selectedcontent_ = true;
        return;
    }
    const NodeId option = selected_option(select);
    if (option != kNoNode) copy_option_into(option, selectedcontent);
}

// The option recorded as selected, while it is still inside its select.
NodeId TreeBuilder::selected_option(NodeId select) const {
    const auto it = selected_options_.find(select);
    if (it == selected_options_.end()) return kNoNode;
    for (NodeId n = node(it->second).parent; n != kNoNode; n = node(n).parent)
        if (n == select) return it->second;
    return kNoNode;
}

void TreeBuilder::option_inserted(NodeId option) {
    const NodeId select = select_of(option);
    if (select == kNoNode) return;
    // The options of a datalist inside the select are not the select's.
    for (NodeId n = node(option).parent; n != select; n = node(n).parent)
        if (is_html(n, Tag::Datalist)) return;
    if (!doc_.find_attribute(option, "selected")) {
        if (selected_option(select) != kNoNode) return;
        const NodeId parent = node(option).parent;
        if (doc_.find_attribute(option, "disabled") ||
            (is_html(parent, Tag::Optgroup) && doc_.find_attribute(parent, "disabled")))
            return;
    }
    selected_options_[select] = option;
    if (in_template_contents(select)) return;
    const auto own = selectedcontents_.find(select);
    if (own == selectedcontents_.end()) return;
    bool stale = false;
    for (const NodeId sc : own->second) {
        if (on_stack(sc)) copy_option_into(option, sc);
        else stale = true;
    }
    if (stale && std::find(stale_selects_.begin(), stale_selects_.end(), select) == stale_selects_.end())
        stale_selects_.push_back(select);
}

bool TreeBuilder::in_template_contents(NodeId id) const {
    while (node(id).parent != kNoNode) id = node(id).parent;
    return node(id).kind == NodeKind::Fragment;
}

void TreeBuilder::note_option_content(NodeId parent) {
    for (NodeId n = parent; n != kNoNode && !is_html(n, Tag::Select); n = node(n).parent) {
        if (!is_html(n, Tag::Option)) continue;
        const NodeId select = select_of(n);
        if (select != kNoNode && selected_option(select) == n && selectedcontents_.count(select) &&
            in_template_contents(select))
            changed_option_ = n;
        return;
    }
}

void TreeBuilder::copy_changed_option() {
    const NodeId option = changed_option_;
    changed_option_ = kNoNode;
    const NodeId select = select_of(option);
    if (select == kNoNode) return;
    flush_text();
    for (const NodeId sc : selectedcontents_[select]) copy_option_into(option, sc);
}

// A copy of a subtree, template contents included; iterative, so depth cannot overflow.
NodeId TreeBuilder::deep_clone(NodeId root) {
    const auto copy = [this](NodeId from) {
        const Node& f = node(from);
        NodeId to;
        if (f.kind == NodeKind::Element) {
            to = doc_.clone_element(from);
            if (doc_.template_contents(from) != kNoNode)
                doc_.set_template_contents(to, doc_.create_node(NodeKind::Fragment));
        } else {
            to = doc_.create_node(f.kind);
            doc_.mutable_node(to).text = node(from).text;
        }
        return to;
    };
    const NodeId top = copy(root);
    std::vector<std::pair<NodeId, NodeId>> work{{root, top}};  // (original, copy) to fill
    while (!work.empty()) {
        const auto [from, to] = work.back();
        work.pop_back();
        const NodeId from_contents = doc_.template_contents(from), to_contents = doc_.template_contents(to);
        const NodeId from_parent = from_contents != kNoNode ? from_contents : from;
        const NodeId to_parent = to_contents != kNoNode ? to_contents : to;
        for (NodeId c = node(from_parent).first_child; c != kNoNode; c = node(c).next_sibling) {
            const NodeId d = copy(c);
            doc_.append_child(to_parent, d);
            work.emplace_back(c, d);
        }
    }
    return top;
}

}  // namespace zimbrel::html::tree_construction
