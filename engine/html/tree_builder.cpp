/*
 * Builds a Document from HTML text by the tree construction rules of the HTML standard. parse_html
 * gives the source to the document, build reserves room from a quick byte count, and run then
 * pulls tokens one at a time and dispatches each until a handler reports it done. Handlers choose
 * by insertion mode and act on the stack of open elements, whose side indexes hold stack positions
 * and must change together with open_. New nodes go through insert_at, which first writes out
 * buffered text, so a text node's stored text can lag behind until flush_text runs.
 */
#include "engine/html/tree_builder.h"

#include <cstring>

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html {

namespace tree_construction {

namespace {

// ---- Name adjustments for foreign content (generated tables) ----

struct NamePair {
    std::string_view lower;
    std::string_view name;
};
constexpr NamePair kSvgTagNames[] = {
#define ZIMBREL_SVG_TAG(lower, name) {lower, name},
#include "engine/html/foreign_names.inc"
#undef ZIMBREL_SVG_TAG
};
constexpr NamePair kSvgAttributes[] = {
#define ZIMBREL_SVG_ATTRIBUTE(lower, name) {lower, name},
#include "engine/html/foreign_names.inc"
#undef ZIMBREL_SVG_ATTRIBUTE
};
constexpr NamePair kMathMlAttributes[] = {
#define ZIMBREL_MATHML_ATTRIBUTE(lower, name) {lower, name},
#include "engine/html/foreign_names.inc"
#undef ZIMBREL_MATHML_ATTRIBUTE
};
struct ForeignAttribute {
    std::string_view qualified;
    AttributeNamespace ns;
    std::string_view local;
};
constexpr ForeignAttribute kForeignAttributes[] = {
#define ZIMBREL_FOREIGN_ATTRIBUTE(qualified, ns, local) {qualified, AttributeNamespace::ns, local},
#include "engine/html/foreign_names.inc"
#undef ZIMBREL_FOREIGN_ATTRIBUTE
};

// Binary search, so a table must be sorted by its key in byte order, or entries are missed. The
// key is chosen at compile time: lower where the entry type has it, otherwise qualified.
template <typename Table>
auto find_name(const Table& table, std::string_view key) -> decltype(&table[0]) {
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [](const auto& e, std::string_view k) {
                                   if constexpr (requires { e.lower; }) return e.lower < k;
                                   else return e.qualified < k;
                               });
    if (it == std::end(table)) return nullptr;
    // lower_bound stops at the first key not less than the one sought, which may be a different
    // name, so equality still has to be checked.
    if constexpr (requires { it->lower; }) return it->lower == key ? &*it : nullptr;
    else return it->qualified == key ? &*it : nullptr;
}

}  // namespace

// The pointer leads into the current token and must not be kept past the next call of the
// tokenizer. Null means the token has no such attribute.
const TokenAttribute* TreeBuilder::token_attribute(std::string_view name) const {
    for (const TokenAttribute& a : token_.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

bool TreeBuilder::svg_changes_case(std::string_view lower_name) {
    return find_name(kSvgTagNames, lower_name) != nullptr;
}

// Without an entry the argument itself comes back, so the result lives no longer than the caller's
// text.
std::string_view TreeBuilder::svg_spelling(std::string_view lower_name) {
    const NamePair* adjusted = find_name(kSvgTagNames, lower_name);
    return adjusted ? adjusted->name : lower_name;
}

// ---- Node categories ----

bool TreeBuilder::is_special(NodeId id) const {
    const Node& n = node(id);
    return kStackFlags[std::size_t(n.ns)][std::size_t(n.tag)] & kSpecial;
}

bool TreeBuilder::is_mathml_text_integration_point(NodeId id) const {
    const Node& n = node(id);
    return n.kind == NodeKind::Element && n.ns == Namespace::MathMl && has(kMathMlTextIntegration, n.tag);
}

bool TreeBuilder::is_html_integration_point(NodeId id) const {
    const Node& n = node(id);
    if (n.kind != NodeKind::Element) return false;
    if (n.ns == Namespace::Svg) return has(kSvgHtmlIntegration, n.tag);
    // Here the tag alone does not decide: the element counts only if its encoding attribute names
    // one of two HTML types, in any letter case. Without the attribute the answer is no.
    if (n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml) {
        const std::optional<Attribute> encoding = doc_.find_attribute(id, "encoding");
        return encoding && (ascii_iequals(encoding->value, "text/html") ||
                            ascii_iequals(encoding->value, "application/xhtml+xml"));
    }
    return false;
}

// Compares an element with the current token, not with a name passed in, so tag_ and token_ must
// belong together.
bool TreeBuilder::same_name(NodeId id, Namespace ns) const {
    const Node& n = node(id);
    if (n.kind != NodeKind::Element || n.ns != ns) return false;
    if (tag_ != Tag::Unknown) return n.tag == tag_;
    // Unknown names share one tag, so the text decides. Case is ignored because create_element may
    // have stored an adjusted SVG spelling while the token has its own.
    return n.tag == Tag::Unknown && ascii_iequals(doc_.text(n), token_.name);
}

// ---- Stack of open elements ----

void TreeBuilder::index_push(std::uint32_t at) {
    // The element must already be at open_[at], and indexing must go upwards: the position lists
    // stay ascending, so that back() is the topmost entry.
    const NodeId id = open_[at];
    const Node& n = node(id);
    if (n.ns == Namespace::Html) {
        // Elements with unknown names are only counted, by name. They have no position list, and
        // stack_position has to scan for them.
        if (n.tag == Tag::Unknown) ++unknown_open_[doc_.unknown_name(n)];
        else positions_[std::size_t(n.tag)].push_back(at);
    }
    const std::uint8_t flags = kStackFlags[std::size_t(n.ns)][std::size_t(n.tag)];
    // Bit s of the flags says that the element ends scope s, so one element can be entered as a
    // boundary of several scopes.
    for (std::size_t s = 0; s < boundaries_.size(); ++s)
        if (flags & (1u << s)) boundaries_[s].push_back(at);
    if (flags & kSpecial) specials_.push_back(at);
}

// Must run before open_ changes, since it reads the tags of the elements it takes out. on_stack_
// and html_on_stack_ are left alone: the elements above a removed one stay open and are indexed
// again by index_from.
void TreeBuilder::unindex_from(std::size_t at) {
    // From the top down, each element's entry is the last of its tag's positions.
    for (std::size_t i = open_.size(); i-- > at;) {
        const Node& n = node(open_[i]);
        if (n.ns != Namespace::Html) continue;
        if (n.tag == Tag::Unknown) --unknown_open_[doc_.unknown_name(n)];
        else positions_[std::size_t(n.tag)].pop_back();
    }
    // These lists hold positions, so cutting off values from at upwards is enough. With at = 3,
    // the list 0, 2, 3, 5 becomes 0, 2.
    for (auto& b : boundaries_)
        while (!b.empty() && b.back() >= at) b.pop_back();
    while (!specials_.empty() && specials_.back() >= at) specials_.pop_back();
}

void TreeBuilder::index_from(std::size_t at) {
    for (std::size_t i = at; i < open_.size(); ++i) index_push(std::uint32_t(i));
}

void TreeBuilder::push(NodeId id) {
    open_.push_back(id);
    // Indexed by node id, not by stack position. It at least doubles when it grows, so a run of
    // rising ids does not resize it each time: with 100 entries, id 100 makes it 200.
    if (on_stack_.size() <= id) on_stack_.resize(std::max<std::size_t>(id + 1, on_stack_.size() * 2), 0);
    on_stack_[id] = 1;
    const Node& n = node(id);
    if (n.ns == Namespace::Html) ++html_on_stack_[std::size_t(n.tag)];
    index_push(std::uint32_t(open_.size() - 1));
}

// The stack must not be empty. The indexes are undone in the same step, which keeps the scope
// checks free of a walk over the stack.
void TreeBuilder::pop() {
    const NodeId id = open_.back();
    const auto at = std::uint32_t(open_.size() - 1);
    open_.pop_back();
    on_stack_[id] = 0;
    const Node& n = node(id);
    if (n.ns == Namespace::Html) {
        --html_on_stack_[std::size_t(n.tag)];
        if (n.tag == Tag::Unknown) --unknown_open_[doc_.unknown_name(n)];
        else positions_[std::size_t(n.tag)].pop_back();
    }
    // No list holds a position above the top, so looking at the last entry is enough.
    for (auto& b : boundaries_)
        if (!b.empty() && b.back() == at) b.pop_back();
    if (!specials_.empty() && specials_.back() == at) specials_.pop_back();
}

// Takes out an element that may lie below others, which pop cannot do. An id that is not on the
// stack changes nothing.
void TreeBuilder::remove_from_stack(NodeId id) {
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (open_[i] != id) continue;
        // The positions above it move down by one.
        unindex_from(i);
        // With five open elements, removing position 2 moves those at 3 and 4 to 2 and 3. Their
        // old positions were taken out before the erase, and index_from enters the new ones.
        open_.erase(open_.begin() + std::ptrdiff_t(i));
        index_from(i);
        on_stack_[id] = 0;
        const Node& n = node(id);
        if (n.ns == Namespace::Html) --html_on_stack_[std::size_t(n.tag)];
        return;
    }
}

// Pops the matching element too. If there is none, the whole stack is emptied, so its presence has
// to be settled beforehand.
void TreeBuilder::pop_until(Tag t) {
    while (!open_.empty()) {
        const bool last = is_html(current(), t);
        pop();
        if (last) return;
    }
}

void TreeBuilder::pop_until_of(const TagSet& set) {
    while (!open_.empty()) {
        const bool last = is_html_of(current(), set);
        pop();
        if (last) return;
    }
}

bool TreeBuilder::has_in_scope(Tag t, Scope scope) const {
    // In scope: the topmost element of the tag is not below the topmost element that ends
    // the scope (it may be that element itself).
    const auto& at = positions_[std::size_t(t)];
    // index_push keeps no positions for unknown tags, so Tag::Unknown is not found here.
    if (at.empty()) return false;
    const auto& ends = boundaries_[std::size_t(scope)];
    // If the topmost p is at 2 and a boundary at 4, 4 <= 2 fails and the p is out of scope. With
    // the boundary at 1 it is in scope.
    return ends.empty() || ends.back() <= at.back();
}

// The cost depends on the number of known tags, not on the depth of the stack.
bool TreeBuilder::has_of_in_scope(const TagSet& set, Scope scope) const {
    for (std::size_t t = 0; t < kTagCount; ++t)
        if (set[t] && has_in_scope(Tag(t), scope)) return true;
    return false;
}

// For a known HTML tag only the open elements of that tag are looked at, from the top down. npos
// means the node is not on the stack.
std::size_t TreeBuilder::stack_position(NodeId id) const {
    const Node& n = node(id);
    if (n.ns == Namespace::Html && n.tag != Tag::Unknown) {
        const auto& at = positions_[std::size_t(n.tag)];
        for (auto it = at.rbegin(); it != at.rend(); ++it)
            if (open_[*it] == id) return *it;
        return std::string::npos;
    }
    for (std::size_t i = open_.size(); i-- > 0;)
        if (open_[i] == id) return i;
    return std::string::npos;
}

bool TreeBuilder::has_node_in_scope(NodeId target) const {
    const std::size_t at = stack_position(target);
    if (at == std::string::npos) return false;
    const auto& ends = boundaries_[std::size_t(Scope::Default)];
    // Equality counts as in scope, because a target that is itself a boundary does not hide
    // itself.
    return ends.empty() || ends.back() <= at;
}

// Stops at the first element whose end is not implied, or at the excepted tag, which stays open
// for the caller to deal with.
void TreeBuilder::generate_implied_end_tags(Tag except) {
    while (!open_.empty()) {
        const Node& n = node(current());
        if (n.ns != Namespace::Html || !has(kImpliedEnd, n.tag) || n.tag == except) return;
        pop();
    }
}

void TreeBuilder::generate_all_implied_end_tags_thoroughly() {
    while (!open_.empty() && is_html_of(current(), kImpliedEndThorough)) pop();
}

// p is excepted in the first step, so that pop_until finds it and closes exactly that one. Without
// an open p the second step would empty the stack.
void TreeBuilder::close_p() {
    generate_implied_end_tags(Tag::P);
    pop_until(Tag::P);
}

// Unlike pop_until, this leaves the matching element on the stack as the current node.
void TreeBuilder::clear_stack_back_to(std::initializer_list<Tag> tags) {
    while (!open_.empty()) {
        const Node& n = node(current());
        if (n.ns == Namespace::Html && std::find(tags.begin(), tags.end(), n.tag) != tags.end()) return;
        pop();
    }
}

// Works out the mode from the open elements, topmost first, for when the stack has changed in a
// way that leaves the old mode meaningless. Foreign elements and tags without a case say nothing
// and are passed over.
void TreeBuilder::reset_insertion_mode() {
    for (std::size_t i = open_.size(); i-- > 0;) {
        const bool last = i == 0;
        const Node& n = node(open_[i]);
        if (n.ns != Namespace::Html) {
            // This break leaves the loop. Those inside the switch leave only the switch, which is
            // why last is tested again after it.
            if (last) break;
            continue;
        }
        switch (n.tag) {
        case Tag::Td:
        case Tag::Th:
            // A cell at the very bottom of the stack does not count as a cell. It falls through to
            // the InBody default.
            if (!last) { mode_ = Mode::InCell; return; }
            break;
        case Tag::Tr: mode_ = Mode::InRow; return;
        case Tag::Tbody:
        case Tag::Thead:
        case Tag::Tfoot: mode_ = Mode::InTableBody; return;
        case Tag::Caption: mode_ = Mode::InCaption; return;
        case Tag::Colgroup: mode_ = Mode::InColumnGroup; return;
        case Tag::Table: mode_ = Mode::InTable; return;
        // Relies on template_modes_ having an entry for as long as a template is open, since
        // back() on an empty list is undefined.
        case Tag::Template: mode_ = template_modes_.back(); return;
        case Tag::Head:
            if (!last) { mode_ = Mode::InHead; return; }
            break;
        case Tag::Body: mode_ = Mode::InBody; return;
        case Tag::Frameset: mode_ = Mode::InFrameset; return;
        // Reaching html means nothing above it decided the mode, so whether a head element has
        // been recorded tells which side of the head the parser is on.
        case Tag::Html: mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead; return;
        default: break;
        }
        if (last) break;
    }
    mode_ = Mode::InBody;
}

void TreeBuilder::close_cell() {
    generate_implied_end_tags();
    pop_until_of(kCells);
    // The formatting elements opened inside the cell end with it. Left in the list, they would be
    // reconstructed in the next cell.
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
}

// ---- List of active formatting elements ----

bool TreeBuilder::same_attributes(NodeId a, NodeId b) const {
    // Order does not matter. Sizes are equal and an attribute's name and namespace occur once per
    // element, so finding each of x in y is enough.
    const auto x = doc_.attributes(a), y = doc_.attributes(b);
    if (x.size() != y.size()) return false;
    const auto same = [](const Attribute& p, const Attribute& q) {
        return p.name == q.name && p.ns == q.ns && p.value == q.value;
    };
    // The pairwise search costs at most 16 times 16 comparisons and needs no allocation.
    if (x.size() <= 16) {
        for (const Attribute& p : x) {
            const auto it = std::find_if(y.begin(), y.end(),
                                         [&](const Attribute& q) { return p.name == q.name && p.ns == q.ns; });
            if (it == y.end() || (*it).value != p.value) return false;
        }
        return true;
    }
    // Many attributes: compared sorted, so that the check stays n log n.
    std::vector<Attribute> sx(x.begin(), x.end()), sy(y.begin(), y.end());
    const auto order = [](const Attribute& p, const Attribute& q) {
        return p.ns != q.ns ? p.ns < q.ns : p.name < q.name;
    };
    std::sort(sx.begin(), sx.end(), order);
    std::sort(sy.begin(), sy.end(), order);
    return std::equal(sx.begin(), sx.end(), sy.begin(), same);
}

void TreeBuilder::push_formatting(NodeId id) {
    // Noah's Ark: at most three entries of one element after the last marker.
    const Node& n = node(id);
    std::size_t count = 0, earliest = 0;
    // The walk goes from newest to oldest, so earliest ends as the lowest matching index. With
    // matches at 2, 5 and 7, entry 2 is erased and the new one makes three again.
    for (std::size_t i = formatting_.size(); i-- > 0;) {
        const NodeId e = formatting_[i];
        if (e == kMarker) break;
        const Node& m = node(e);
        if (m.tag == n.tag && m.ns == n.ns && doc_.text(m) == doc_.text(n) && same_attributes(e, id)) {
            ++count;
            earliest = i;
        }
    }
    if (count >= 3) formatting_.erase(formatting_.begin() + std::ptrdiff_t(earliest));
    formatting_.push_back(id);
}

// Reopens formatting elements that were closed along with an ancestor but not by their own end
// tag. If the newest entry is a marker or still open, there is nothing to do.
void TreeBuilder::reconstruct_formatting() {
    if (formatting_.empty()) return;
    const NodeId last = formatting_.back();
    if (last == kMarker || on_stack(last)) return;
    std::size_t i = formatting_.size() - 1;
    // Moves back to the oldest entry after the last marker or open element. For marker, b (open),
    // i, u, it goes from 3 to 2, and i and u are cloned in that order.
    while (i > 0) {
        const NodeId e = formatting_[i - 1];
        if (e == kMarker || on_stack(e)) break;
        --i;
    }
    for (; i < formatting_.size(); ++i) {
        const NodeId clone = doc_.clone_element(formatting_[i]);
        // Inserted before the push, while current() is still the parent. Each clone so becomes the
        // parent of the next.
        insert_capped(clone);
        push(clone);
        // The list must name the clone, which is now open. With the old id, the next call would
        // take the entry for closed and clone it again.
        formatting_[i] = clone;
    }
}

// The marker is removed as well. Without one the whole list is cleared.
void TreeBuilder::clear_formatting_to_marker() {
    while (!formatting_.empty()) {
        const NodeId e = formatting_.back();
        formatting_.pop_back();
        if (e == kMarker) return;
    }
}

std::size_t TreeBuilder::formatting_index(NodeId id) const {
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (formatting_[i] == id) return i;
    return std::string::npos;
}

void TreeBuilder::remove_formatting(NodeId id) {
    const std::size_t i = formatting_index(id);
    if (i != std::string::npos) formatting_.erase(formatting_.begin() + std::ptrdiff_t(i));
}

// ---- Insertion ----

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) const {
    const NodeId target = override_target != kNoNode ? override_target : current();
    Place place{target, kNoNode};
    const Node& t = node(target);
    // Content that may not stand directly in a table is moved out of it, but only while foster
    // parenting is switched on and the target is one of the table context elements.
    if (foster_parenting_ && t.ns == Namespace::Html && has(kTableContext, t.tag)) {
        std::size_t last_template = std::string::npos, last_table = std::string::npos;
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (last_template == std::string::npos && is_html(open_[i], Tag::Template)) last_template = i;
            if (last_table == std::string::npos && is_html(open_[i], Tag::Table)) last_table = i;
            if (last_template != std::string::npos && last_table != std::string::npos) break;
        }
        // A template opened inside the table takes the content itself. Its position is higher on
        // the stack than the table's.
        if (last_template != std::string::npos &&
            (last_table == std::string::npos || last_template > last_table)) {
            place = {open_[last_template], kNoNode};
        } else if (last_table == std::string::npos) {
            place = {open_[0], kNoNode};
        } else if (node(open_[last_table]).parent != kNoNode) {
            // The usual case: the content goes into the table's parent, directly before the table.
            place = {node(open_[last_table]).parent, open_[last_table]};
        } else {
            // The table has been detached from the tree, so there is nothing to stand before. The
            // element just below it on the stack takes the content as its last child.
            place = {open_[last_table - 1], kNoNode};
        }
    }
    const Node& p = node(place.parent);
    // A template's children belong to its separate contents fragment, not to the element. This
    // check comes last so that it also covers a parent found by fostering.
    if (p.kind == NodeKind::Element && p.ns == Namespace::Html && p.tag == Tag::Template)
        place = {doc_.template_contents(place.parent), kNoNode};
    return place;
}

void TreeBuilder::insert_at(Place place, NodeId child) {
    flush_text();
    doc_.insert_before(place.parent, child, place.before);
}

void TreeBuilder::insert_capped(NodeId child) {
    const Node& c = node(current());
    // Fostered content does not go into the current node, so the depth limit is not applied to it.
    const bool fosters = foster_parenting_ && c.ns == Namespace::Html && has(kTableContext, c.tag);
    // Chromium's depth limit: past it, a node joins the current node's parent instead.
    if (!fosters && open_.size() > kMaximumTreeDepth && c.parent != kNoNode) {
        // Only the tree stops growing deeper. The new element is still pushed by the callers, so
        // end tags find it, and the next one joins the same parent as its sibling.
        insert_at({c.parent, kNoNode}, child);
        return;
    }
    insert_at(appropriate_place(), child);
}

// A slice of the source is recorded by its offset without a copy. Other text, such as what the
// tokenizer assembled in a buffer, has to be stored in the document.
TextRef TreeBuilder::keep(std::string_view s) {
    return doc_.in_source(s) ? doc_.source_ref(s) : doc_.store(s);
}

NodeId TreeBuilder::create_element(Namespace ns, bool with_attributes) {
    // A member reused from element to element to save allocations, so its contents last only until
    // the next one is created.
    attributes_.clear();
    if (with_attributes) {
        attributes_.reserve(token_.attributes.size());
        for (const TokenAttribute& a : token_.attributes) {
            const NamePair* adjusted = nullptr;
            if (ns == Namespace::Svg) adjusted = find_name(kSvgAttributes, a.name);
            else if (ns == Namespace::MathMl) adjusted = find_name(kMathMlAttributes, a.name);
            const ForeignAttribute* foreign =
                ns != Namespace::Html && !adjusted ? find_name(kForeignAttributes, a.name) : nullptr;
            // A spelling adjustment wins over a namespaced entry, and a name in neither table
            // stays as it is. If the SVG table pairs viewbox with viewBox, the attribute gets the
            // second form and no namespace.
            const std::string_view name = adjusted ? adjusted->name : foreign ? foreign->local : a.name;
            attributes_.push_back(
                {doc_.intern(name), keep(a.value), foreign ? foreign->ns : AttributeNamespace::None});
        }
    }
    // A known tag's name, SVG's case included, follows from the tag.
    NameId name = 0;
    if (tag_ == Tag::Unknown) {
        const NamePair* adjusted = ns == Namespace::Svg ? find_name(kSvgTagNames, token_.name) : nullptr;
        name = doc_.intern(adjusted ? adjusted->name : token_.name);
    }
    const NodeId id = doc_.create_element(ns, tag_, name, attributes_);
    // The fragment must exist before content arrives, as appropriate_place redirects the
    // template's children there.
    if (ns == Namespace::Html && tag_ == Tag::Template)
        doc_.set_template_contents(id, doc_.create_node(NodeKind::Fragment));
    return id;
}

// For elements the parser supplies by itself: the tag comes from the argument, not the token, and
// there are no attributes.
NodeId TreeBuilder::create_html_element(Tag t) {
    const NodeId id = doc_.create_element(Namespace::Html, t, {}, {});
    return id;
}

NodeId TreeBuilder::insert_element(Namespace ns) {
    const NodeId id = create_element(ns, true);
    insert_capped(id);
    push(id);
    // These hooks run once the element is both in the tree and on the stack. insert_html_element
    // does not call them.
    if (ns == Namespace::Html && tag_ == Tag::Selectedcontent) selectedcontent_inserted(id);
    if (ns == Namespace::Html && tag_ == Tag::Option) option_inserted(id);
    return id;
}

NodeId TreeBuilder::insert_html_element(Tag t) {
    const NodeId id = create_html_element(t);
    insert_capped(id);
    push(id);
    return id;
}

// Ends the gathering of text. The node gets the whole buffer in one store, instead of one for each
// piece appended.
void TreeBuilder::flush_text() {
    if (open_text_ == kNoNode) return;
    doc_.mutable_node(open_text_).text = doc_.store(text_buffer_);
    open_text_ = kNoNode;
    text_buffer_.clear();
}

void TreeBuilder::insert_text_at(Place place, std::string_view data) {
    if (data.empty()) return;
    if (template_selectedcontent_) note_option_content(place.parent);
    const Node& parent = node(place.parent);
    // A document node cannot have text children, so the text is dropped.
    if (parent.kind == NodeKind::Document) return;
    // The neighbour just before the insertion point. Adjacent text must end up in one node, also
    // when fostering inserts before a table.
    const NodeId previous =
        place.before == kNoNode ? doc_.last_child(place.parent) : doc_.previous_sibling(place.before);
    if (previous != kNoNode && node(previous).kind == NodeKind::Text) {
        if (previous == open_text_) {
            text_buffer_.append(data);
            return;
        }
        Node& prev = doc_.mutable_node(previous);
        // Runs that follow each other in the input extend one slice.
        if (doc_.in_source(data) && doc_.in_source(prev.text) &&
            prev.text.offset + prev.text.length == doc_.source_ref(data).offset) {
            // A slice at offset 10 of length 5 followed by data at offset 15 only grows longer,
            // and nothing is copied.
            prev.text.length += std::uint32_t(data.size());
            return;
        }
        // Another text node may still own the buffer. Its text must be written out before the
        // buffer is filled for this one.
        flush_text();
        open_text_ = previous;
        text_buffer_.assign(doc_.text(previous));
        text_buffer_.append(data);
        return;
    }
    const NodeId id = doc_.create_node(NodeKind::Text);
    doc_.mutable_node(id).text = keep(data);
    insert_at(place, id);
}

void TreeBuilder::insert_characters(std::string_view data) { insert_text_at(appropriate_place(), data); }

void TreeBuilder::insert_comment(NodeId parent) {
    NodeId id;
    if (token_.processing_instruction) {
        id = doc_.create_node(NodeKind::ProcessingInstruction);
        // Target and data are joined into one text with a space between them, as the node has a
        // single text field.
        std::string text(token_.name);
        text += ' ';
        text += token_.data;
        doc_.mutable_node(id).text = doc_.store(text);
    } else {
        id = doc_.create_node(NodeKind::Comment);
        doc_.mutable_node(id).text = keep(token_.data);
    }
    // A given parent is used as it is, without fostering or the depth limit. kNoNode means the
    // current place.
    if (parent != kNoNode) insert_at({parent, kNoNode}, id);
    else insert_capped(id);
}

void TreeBuilder::insert_raw_text_element(TokenizerState state) {
    insert_element();
    // The state must change before the next token is read, or the element's content would be split
    // into tags.
    tokenizer_.set_state(state);
    // Saved before mode_ is overwritten, so that the mode to come back to is known when the
    // element ends.
    original_mode_ = mode_;
    mode_ = Mode::Text;
}

// Values already on the element win. New attributes are gathered first and added at the end, so
// the loop reads an unchanged list.
void TreeBuilder::add_missing_attributes(NodeId element) {
    attributes_.clear();
    for (const TokenAttribute& a : token_.attributes) {
        bool present = false;
        for (const Attribute e : doc_.attributes(element))
            if (e.ns == AttributeNamespace::None && e.name == a.name) { present = true; break; }
        if (!present) attributes_.push_back({doc_.intern(a.name), keep(a.value), AttributeNamespace::None});
    }
    doc_.add_attributes(element, attributes_);
}

// ---- Dispatch ----

bool TreeBuilder::use_html_rules() const {
    // Decides whether the token goes to the current insertion mode or to the rules for foreign
    // content. An empty stack, an HTML current node and the end of the file always take the mode.
    if (open_.empty()) return true;
    const NodeId adjusted = current();
    const Node& n = node(adjusted);
    if (n.ns == Namespace::Html) return true;
    const TokenType type = token_.type;
    if (type == TokenType::EndOfFile) return true;
    if (is_mathml_text_integration_point(adjusted)) {
        // Those two tags are the exception: they stay MathML even inside a text integration point.
        if (type == TokenType::StartTag && tag_ != Tag::Mglyph && tag_ != Tag::Malignmark) return true;
        if (type == TokenType::Character) return true;
    }
    if (n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml && type == TokenType::StartTag &&
        tag_ == Tag::Svg)
        return true;
    // End tags are not let through here, so they are matched against the foreign elements on the
    // stack first.
    if (is_html_integration_point(adjusted) &&
        (type == TokenType::StartTag || type == TokenType::Character))
        return true;
    return false;
}

// A handler returns true when the token is finished and false when it must be handled again.
bool TreeBuilder::process_in_mode() {
    switch (mode_) {
    case Mode::Initial: return initial();
    case Mode::BeforeHtml: return before_html();
    case Mode::BeforeHead: return before_head();
    case Mode::InHead: return in_head();
    case Mode::InHeadNoscript: return in_head_noscript();
    case Mode::AfterHead: return after_head();
    case Mode::InBody: return in_body();
    case Mode::Text: return text();
    case Mode::InTable: return in_table();
    case Mode::InTableText: return in_table_text();
    case Mode::InCaption: return in_caption();
    case Mode::InColumnGroup: return in_column_group();
    case Mode::InTableBody: return in_table_body();
    case Mode::InRow: return in_row();
    case Mode::InCell: return in_cell();
    case Mode::InTemplate: return in_template();
    case Mode::AfterBody: return after_body();
    case Mode::InFrameset: return in_frameset();
    case Mode::AfterFrameset: return after_frameset();
    case Mode::AfterAfterBody: return after_after_body();
    case Mode::AfterAfterFrameset: return after_after_frameset();
    }
    return true;
}

void TreeBuilder::dispatch() {
    // Chromium drops the data state's U+0000 in every insertion mode, without the change of
    // mode that another character would make (before the html element, after the body);
    // only foreign content keeps it, as U+FFFD.
    if (token_.type == TokenType::Character && token_.data.size() == 1 && token_.data[0] == '\0' &&
        use_html_rules())
        return;
    // The choice of rules is made anew on each turn, because a handler may have changed the stack
    // or the mode. One that returns false must have made such a change, or the loop would not end.
    while (!(use_html_rules() ? process_in_mode() : foreign_content())) {
    }
}

void TreeBuilder::run() {
    std::size_t count = 0;
    for (;;) {
        // Set before each token, since CDATA sections exist only in foreign content and the
        // previous token may have changed the current node.
        tokenizer_.set_cdata_allowed(!open_.empty() && node(current()).ns != Namespace::Html);
        if (!tokenizer_.next(token_)) break;
        // Tokens are counted only if there is a callback, and it is asked once per interval to
        // keep the loop cheap. The exception passes out of parse_html, so a stopped parse returns
        // no document.
        if (should_stop_ && ++count % kStopCheckInterval == 0 && should_stop_()) throw ParseStopped();
        const bool tag = token_.type == TokenType::StartTag || token_.type == TokenType::EndTag;
        // Reset for other tokens too, so that no handler sees the tag of an earlier one.
        tag_ = tag ? tag_from_name(token_.name) : Tag::Unknown;
        if (skip_newline_) {
            // Cleared whatever token comes next: only a newline directly after the start tag is
            // dropped, and at most one. Text "\n\na" keeps its second newline.
            skip_newline_ = false;
            if (token_.type == TokenType::Character && !token_.data.empty() && token_.data[0] == '\n') {
                token_.data.remove_prefix(1);
                if (token_.data.empty()) continue;
            }
        }
        dispatch();
        if (changed_option_ != kNoNode) copy_changed_option();
        if (token_.type == TokenType::EndOfFile) break;
    }
    // The selectedcontents that were closed when their select's selection changed get
    // the content the selected option has in the end.
    for (const NodeId select : stale_selects_) {
        const NodeId option = selected_option(select);
        if (option == kNoNode) continue;
        // A selectedcontent still on the stack was not closed, so it is passed over.
        for (const NodeId sc : selectedcontents_[select])
            if (!on_stack(sc)) copy_option_into(option, sc);
    }
    flush_text();
}

}  // namespace tree_construction

namespace {

// Estimates used for reserving memory. A wrong count costs room or time but does not change the
// tree.
struct ShapeCount {
    std::size_t starts = 0, runs = 0, equals = 0;
};

// Eight bytes at a time, in a word (the byte loop would cost a tenth of the parse):
// the high bit of each byte of the result is set where the byte of w is c.
constexpr std::uint64_t kOnes = 0x0101010101010101u, kLow7 = 0x7F7F7F7F7F7F7F7Fu;
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kOnes * c);
    // A matching byte of x is 0: 0 + 7F gives 7F, and the complement is 80. A byte 01 gives 80,
    // or-ed with 7F it is FF, and the complement is 00. The sum is at most FE, so nothing carries
    // into the next byte.
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    // memcpy because p may have any alignment, where a cast pointer would not be allowed.
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The sum of the eight byte lanes of acc.
std::size_t lane_sum(std::uint64_t acc) {
    const std::uint64_t pairs = (acc & 0x00FF00FF00FF00FFu) + ((acc >> 8) & 0x00FF00FF00FF00FFu);
    // The multiplication adds the four 16-bit sums into the top one. With all lanes at 255, each
    // pair is 510 and the total 2040, which fits.
    return std::size_t((pairs * 0x0001000100010001u) >> 48);
}

ShapeCount count_shape(std::string_view input) {
    ShapeCount count;
    const char* p = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    // Nine bytes, because the second word starts one byte later and so reads up to p[i + 8].
    while (i + 9 <= n) {
        // Each lane counts one byte position: at most 255 words before it would overflow.
        std::uint64_t starts = 0, runs = 0, equals = 0;
        for (int k = 0; k < 255 && i + 9 <= n; ++k, i += 8) {
            const std::uint64_t w = load_word(p + i), next = load_word(p + i + 1);
            // Byte k of next is the character after byte k of w, whatever the byte order. The
            // shift turns each high bit into a 1 in the same lane.
            starts += (bytes_equal(w, '<') & ~bytes_equal(next, '/')) >> 7;
            runs += (bytes_equal(w, '>') & ~bytes_equal(next, '<')) >> 7;
            equals += bytes_equal(w, '=') >> 7;
        }
        count.starts += lane_sum(starts);
        count.runs += lane_sum(runs);
        count.equals += lane_sum(equals);
    }
    // Takes the bytes left over, up to the last but one, which still has a follower. "<p>a</p>"
    // gives one start and one run; its final '>' is not counted.
    for (; i + 1 < n; ++i) {
        const char c = p[i], next = p[i + 1];
        count.starts += std::size_t((c == '<') & (next != '/'));
        count.runs += std::size_t((c == '>') & (next != '<'));
        count.equals += std::size_t(c == '=');
    }
    return count;
}

Document build(Document doc, std::string_view input, const std::function<bool()>& should_stop) {
    // A vector that doubles as it grows holds up to twice the tree while it copies, and
    // up to half of it is room never used. Counted from the bytes, real pages come within
    // a percent: a node per start tag or comment ('<' not before '/') and per run of text
    // ('>' not before '<'); an attribute per '='.
    const ShapeCount shape = count_shape(input);
    const std::size_t nodes = shape.starts + shape.runs, equals = shape.equals;
    // The slack absorbs small misses: 6400 nodes reserve 6400 + 100 + 64 = 6564, and the constant
    // part covers tiny inputs.
    doc.reserve(nodes + nodes / 64 + 64, equals + equals / 32 + 16);
    tree_construction::TreeBuilder builder(doc, input, should_stop);
    builder.run();
    // The vectors double as they grow: up to half of them would be room never used.
    doc.shrink_to_fit();
    return doc;
}

}  // namespace

Document parse_html(std::string&& utf8, const std::function<bool()>& should_stop) {
    Document doc;
    // The document takes the text before parsing starts, since nodes refer to slices of it and
    // outlive this call.
    const std::string_view input = doc.adopt_source(std::move(utf8));
    return build(std::move(doc), input, should_stop);
}

// For text held elsewhere: the owner is handed to the document together with the view of its
// bytes.
Document parse_html(std::shared_ptr<const void> owner, std::string_view utf8,
                    const std::function<bool()>& should_stop) {
    Document doc;
    const std::string_view input = doc.adopt_source(std::move(owner), utf8);
    return build(std::move(doc), input, should_stop);
}

Document parse_html(std::string_view utf8, const std::function<bool()>& should_stop) {
    // The caller's view promises nothing about lifetime, so the text is copied, and the temporary
    // string selects the overload that takes it over.
    return parse_html(std::string(utf8), should_stop);
}

// Without this overload a string literal would be ambiguous between std::string and
// std::string_view. The pointer must not be null, and the text ends at the first zero byte.
Document parse_html(const char* utf8, const std::function<bool()>& should_stop) {
    return parse_html(std::string(utf8), should_stop);
}

}  // namespace zimbrel::html
