// The "in body" insertion mode's end tags, with the adoption agency algorithm.

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html::tree_construction {

bool TreeBuilder::in_body_any_other_end_tag() {
    // The walk down the stack ends at the first element of the token's name or at the
    // first special element, whichever is higher.
    const std::size_t special = specials_.empty() ? 0 : specials_.back();
    std::size_t match = std::string::npos;
    if (tag_ != Tag::Unknown) {
        const auto& at = positions_[std::size_t(tag_)];
        if (!at.empty() && at.back() >= special) match = at.back();
    } else if (const auto it = [&] {
                   const std::optional<NameId> name = doc_.find_interned(token_.name);
                   return name ? unknown_open_.find(*name) : unknown_open_.end();
               }();
               it != unknown_open_.end() && it->second > 0) {
        for (std::size_t i = open_.size(); i-- > special;) {
            if (same_name(open_[i], Namespace::Html)) { match = i; break; }
        }
    }
    if (match == std::string::npos) return true;
    generate_implied_end_tags(tag_);
    while (open_.size() > match) pop();
    return true;
}

bool TreeBuilder::adoption_agency() {
    // 2: the current node is the subject and not a formatting element on the list.
    if (same_name(current(), Namespace::Html) && formatting_index(current()) == std::string::npos) {
        pop();
        return true;
    }
    for (int outer = 0; outer < 8; ++outer) {
        NodeId formatting = kNoNode;
        std::size_t formatting_at = 0;
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            const NodeId e = formatting_[i];
            if (e == kMarker) break;
            if (same_name(e, Namespace::Html)) {
                formatting = e;
                formatting_at = i;
                break;
            }
        }
        if (formatting == kNoNode) return false;
        if (!on_stack(formatting)) {
            formatting_.erase(formatting_.begin() + std::ptrdiff_t(formatting_at));
            return true;
        }
        if (!has_node_in_scope(formatting)) return true;
        const std::size_t formatting_stack = stack_position(formatting);
        std::size_t furthest_stack = std::string::npos;
        for (std::size_t i = formatting_stack + 1; i < open_.size(); ++i)
            if (is_special(open_[i])) { furthest_stack = i; break; }
        if (furthest_stack == std::string::npos) {
            while (open_.size() > formatting_stack) pop();
            formatting_.erase(formatting_.begin() + std::ptrdiff_t(formatting_at));
            return true;
        }
        const NodeId furthest_block = open_[furthest_stack];
        const NodeId common_ancestor = open_[formatting_stack - 1];
        std::size_t bookmark = formatting_at;
        bool removed_any = false;
        NodeId node_id = furthest_block, last_node = furthest_block;
        std::size_t node_stack = furthest_stack;
        for (int inner = 1;; ++inner) {
            --node_stack;
            node_id = open_[node_stack];
            if (node_id == formatting) break;
            std::size_t node_list = formatting_index(node_id);
            if (inner > 3 && node_list != std::string::npos) {
                formatting_.erase(formatting_.begin() + std::ptrdiff_t(node_list));
                if (node_list < bookmark) --bookmark;
                node_list = std::string::npos;
            }
            if (node_list == std::string::npos) {
                // Left in place and marked: the stack is compacted once, below.
                removed_any = true;
                on_stack_[node_id] = 0;
                if (node(node_id).ns == Namespace::Html) --html_on_stack_[std::size_t(node(node_id).tag)];
                continue;
            }
            const NodeId clone = doc_.clone_element(node_id);
            formatting_[node_list] = clone;
            // Replaced in place: the stack counts per tag stay as they are.
            on_stack_[node_id] = 0;
            open_[node_stack] = clone;
            if (on_stack_.size() <= clone) on_stack_.resize(std::max<std::size_t>(clone + 1, on_stack_.size() * 2), 0);
            on_stack_[clone] = 1;
            node_id = clone;
            if (last_node == furthest_block) bookmark = node_list + 1;
            flush_text();
            doc_.remove_from_parent(last_node);
            doc_.append_child(node_id, last_node);
            last_node = node_id;
        }
        flush_text();
        doc_.remove_from_parent(last_node);
        insert_at(appropriate_place(common_ancestor), last_node);
        const NodeId element = doc_.clone_element(formatting);
        while (node(furthest_block).first_child != kNoNode) {
            const NodeId child = node(furthest_block).first_child;
            doc_.remove_from_parent(child);
            doc_.append_child(element, child);
        }
        doc_.append_child(furthest_block, element);
        const std::size_t old_at = formatting_index(formatting);
        formatting_.erase(formatting_.begin() + std::ptrdiff_t(old_at));
        if (old_at < bookmark) --bookmark;
        formatting_.insert(formatting_.begin() + std::ptrdiff_t(bookmark), element);
        on_stack_[formatting] = 0;
        --html_on_stack_[std::size_t(node(formatting).tag)];
        if (on_stack_.size() <= element) on_stack_.resize(std::max<std::size_t>(element + 1, on_stack_.size() * 2), 0);
        on_stack_[element] = 1;
        ++html_on_stack_[std::size_t(node(element).tag)];
        if (!removed_any) {
            // The usual round: the elements between the formatting element and the furthest
            // block move down by one and the new element takes the furthest block's place;
            // nothing above it moves. A formatting element neither ends a scope nor is
            // special, so only its own tag's positions and those of the moved elements change.
            for (std::size_t i = formatting_stack + 1; i <= furthest_stack; ++i) {
                const auto old_at = std::uint32_t(i), new_at = std::uint32_t(i - 1);
                const Node& n = node(open_[i]);
                if (n.ns == Namespace::Html && n.tag != Tag::Unknown) {
                    auto& at = positions_[std::size_t(n.tag)];
                    *std::lower_bound(at.begin(), at.end(), old_at) = new_at;
                }
                for (auto& ends : boundaries_)
                    if (const auto it = std::lower_bound(ends.begin(), ends.end(), old_at); it != ends.end() && *it == old_at)
                        *it = new_at;
                if (const auto it = std::lower_bound(specials_.begin(), specials_.end(), old_at);
                    it != specials_.end() && *it == old_at)
                    *it = new_at;
                open_[i - 1] = open_[i];
            }
            open_[furthest_stack] = element;
            auto& same = positions_[std::size_t(node(element).tag)];
            same.erase(std::lower_bound(same.begin(), same.end(), std::uint32_t(formatting_stack)));
            same.insert(std::lower_bound(same.begin(), same.end(), std::uint32_t(furthest_stack)),
                        std::uint32_t(furthest_stack));
            continue;
        }
        // Otherwise one pass over the stack from the formatting element up: it and the
        // marked nodes leave, the new element goes right above the furthest block (never
        // overtaking the reading, as the formatting element below has left), and the
        // positions kept for the stack are redone from there.
        // Unindexed with the formatting element still counted where it stood.
        unindex_from(formatting_stack);
        std::size_t out = formatting_stack;
        for (std::size_t i = formatting_stack; i < open_.size(); ++i) {
            const NodeId n = open_[i];
            if (!on_stack_[n]) continue;
            open_[out++] = n;
            if (n == furthest_block) open_[out++] = element;
        }
        open_.resize(out);
        index_from(formatting_stack);
    }
    return true;
}

bool TreeBuilder::in_body_end_tag() {
    switch (tag_) {
    case Tag::Template: return in_head();
    case Tag::Body:
        if (!has_in_scope(Tag::Body)) return true;
        mode_ = Mode::AfterBody;
        return true;
    case Tag::Html:
        if (!has_in_scope(Tag::Body)) return true;
        mode_ = Mode::AfterBody;
        return false;
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote:
    case Tag::Button: case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir:
    case Tag::Div: case Tag::Dl: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure:
    case Tag::Footer: case Tag::Header: case Tag::Hgroup: case Tag::Listing: case Tag::Main:
    case Tag::Menu: case Tag::Nav: case Tag::Ol: case Tag::Pre: case Tag::Search:
    case Tag::Section: case Tag::Summary: case Tag::Ul:
        if (!has_in_scope(tag_)) return true;
        generate_implied_end_tags();
        pop_until(tag_);
        return true;
    case Tag::Form:
        if (!template_on_stack()) {
            const NodeId form = form_;
            form_ = kNoNode;
            if (form == kNoNode || !has_node_in_scope(form)) return true;
            generate_implied_end_tags();
            remove_from_stack(form);
        } else {
            // Inside a template Chromium ends a form as any other end tag: a special
            // element above the form (a p, a div) keeps it open.
            return in_body_any_other_end_tag();
        }
        return true;
    case Tag::P:
        if (!has_in_scope(Tag::P, Scope::Button)) insert_html_element(Tag::P);
        close_p();
        return true;
    case Tag::Li:
        if (!has_in_scope(Tag::Li, Scope::ListItem)) return true;
        generate_implied_end_tags(Tag::Li);
        pop_until(Tag::Li);
        return true;
    case Tag::Dd:
    case Tag::Dt:
        if (!has_in_scope(tag_)) return true;
        generate_implied_end_tags(tag_);
        pop_until(tag_);
        return true;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        if (!has_of_in_scope(kHeadings)) return true;
        generate_implied_end_tags();
        pop_until_of(kHeadings);
        return true;
    case Tag::A: case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font:
    case Tag::I: case Tag::Nobr: case Tag::S: case Tag::Small: case Tag::Strike:
    case Tag::Strong: case Tag::Tt: case Tag::U:
        if (!adoption_agency()) return in_body_any_other_end_tag();
        return true;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
        if (!has_in_scope(tag_)) return true;
        generate_implied_end_tags();
        pop_until(tag_);
        clear_formatting_to_marker();
        return true;
    case Tag::Br:
        // Treated as a <br> start tag without attributes.
        token_.type = TokenType::StartTag;
        token_.attributes.clear();
        token_.self_closing = false;
        return in_body_start_tag();
    case Tag::Select: return in_body_select_end_tag();
    default: return in_body_any_other_end_tag();
    }
    return true;
}

}  // namespace zimbrel::html::tree_construction
