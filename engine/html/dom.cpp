#include "engine/html/dom.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace zimbrel::html {

namespace {

struct TagEntry {
    std::string_view name;
    Tag tag;
};

constexpr std::array kTags = {
#define ZIMBREL_TAG(id, name) TagEntry{name, Tag::id},
#include "engine/html/tag_names.inc"
#undef ZIMBREL_TAG
};

constexpr Tag find_tag(std::string_view lower_name) {
    // The table is in byte order (the generator sorts it).
    auto it = std::lower_bound(kTags.begin(), kTags.end(), lower_name,
                               [](const TagEntry& e, std::string_view n) { return e.name < n; });
    return it != kTags.end() && it->name == lower_name ? it->tag : Tag::Unknown;
}

struct SvgName {
    std::string_view lower;
    std::string_view name;
};
constexpr SvgName kSvgTagNames[] = {
#define ZIMBREL_SVG_TAG(lower, name) {lower, name},
#include "engine/html/foreign_names.inc"
#undef ZIMBREL_SVG_TAG
};

// By tag: the name in SVG, the lower-case one where SVG does not change its case.
constexpr auto kSvgNames = [] {
    std::array<std::string_view, kTags.size()> names{};
    for (std::size_t t = 0; t < kTags.size(); ++t) names[t] = kTags[t].name;
    for (const SvgName& n : kSvgTagNames)
        if (const Tag t = find_tag(n.lower); t != Tag::Unknown) names[std::size_t(t)] = n.name;
    return names;
}();

}  // namespace

Tag tag_from_name(std::string_view lower_name) { return find_tag(lower_name); }

std::string_view tag_name(Tag tag) {
    const auto index = std::size_t(tag);
    return index < kTags.size() ? kTags[index].name : std::string_view{};
}

std::string_view svg_tag_name(Tag tag) {
    const auto index = std::size_t(tag);
    return index < kSvgNames.size() ? kSvgNames[index] : std::string_view{};
}

namespace {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::uint32_t checked_offset(std::size_t offset) {
    // Offsets are 32-bit: far above the pages a job takes.
    if (offset > 0xFFFFFFFFu) throw std::length_error("HTML document over 4 GB");
    return std::uint32_t(offset);
}

}  // namespace

// Half a view per string, a number per attribute name, no per-template field, no
// last-child link, and the character data and the attribute run in one room: the tree is
// most of a parsed page.
static_assert(sizeof(Node) == 28);
static_assert(sizeof(StoredAttribute) == 12);

struct Document::Storage {
    std::unique_ptr<std::string> source;  // on the heap: its bytes must not move with the Document
    std::shared_ptr<const void> source_owner;  // or the holder of input that is not copied
    std::unordered_map<std::string, NameId, NameHash, std::equal_to<>> interned;
};

std::string_view Document::adopt_source(std::string&& source) {
    storage_->source = std::make_unique<std::string>(std::move(source));
    source_data_ = storage_->source->data();
    source_size_ = storage_->source->size();
    checked_offset(source_size_);
    return *storage_->source;
}

std::string_view Document::adopt_source(std::shared_ptr<const void> owner, std::string_view source) {
    storage_->source.reset();
    storage_->source_owner = std::move(owner);
    source_data_ = source.data();
    source_size_ = source.size();
    checked_offset(source_size_);
    return source;
}

bool Document::in_source(std::string_view s) const {
    // Compared as integers: relational comparison of unrelated pointers is unspecified.
    const auto begin = reinterpret_cast<std::uintptr_t>(source_data_);
    const auto p = reinterpret_cast<std::uintptr_t>(s.data());
    return source_data_ != nullptr && p >= begin && p + s.size() <= begin + source_size_;
}

NameId Document::intern(std::string_view s) {
    auto& map = storage_->interned;
    if (auto it = map.find(s); it != map.end()) return it->second;
    // Two bits of a stored attribute's name number hold its namespace.
    if (names_.size() >= (1u << 30)) throw std::length_error("HTML document with over 2^30 names");
    const auto id = NameId(names_.size());
    names_.push_back(store(s));
    map.emplace(std::string(s), id);
    return id;
}

std::optional<NameId> Document::find_interned(std::string_view s) const {
    const auto& map = storage_->interned;
    if (auto it = map.find(s); it != map.end()) return it->second;
    return std::nullopt;
}

NodeId Document::clone_element(NodeId element) {
    const NodeId id = create_node(NodeKind::Element);
    const Node& from = nodes_[element];
    Node& n = nodes_[id];
    n.ns = from.ns;
    n.tag = from.tag;
    n.attributes = copy_run(from);
    return id;
}

AttributeRun Document::copy_run(const Node& element) {
    // By index: the vector may grow while the run is copied. An unknown element's name
    // goes with it.
    const std::uint32_t name = element.tag == Tag::Unknown ? 1 : 0;
    const std::uint32_t from = element.attributes.first - name, count = element.attributes.count;
    attributes_.reserve(attributes_.size() + name + count);
    const auto first = std::uint32_t(attributes_.size() + name);
    for (std::uint32_t i = 0; i < name + count; ++i) attributes_.push_back(attributes_[from + i]);
    return {first, count};
}

Document::Document() : storage_(std::make_unique<Storage>()) {
    nodes_.reserve(64);
    create_node(NodeKind::Document);
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

TextRef Document::store(std::string_view s) {
    if (s.empty()) return {};
    const TextRef ref{checked_offset(source_size_ + store_.size()), checked_offset(s.size())};
    checked_offset(source_size_ + store_.size() + s.size());
    store_.append(s);
    return ref;
}

NodeId Document::create_node(NodeKind kind) {
    Node n;
    n.kind = kind;
    nodes_.push_back(n);
    return NodeId(nodes_.size() - 1);
}

NodeId Document::create_element(Namespace ns, Tag tag, NameId unknown_name,
                                std::span<const StoredAttribute> attributes) {
    const NodeId id = create_node(NodeKind::Element);
    Node& n = nodes_[id];
    n.ns = ns;
    n.tag = tag;
    if (tag == Tag::Unknown) attributes_.push_back({unknown_name, {}, AttributeNamespace::None});
    n.attributes = {std::uint32_t(attributes_.size()), std::uint32_t(attributes.size())};
    attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
    return id;
}

void Document::set_template_contents(NodeId element, NodeId fragment) {
    const auto at = std::lower_bound(templates_.begin(), templates_.end(), std::pair(element, NodeId(0)));
    if (at != templates_.end() && at->first == element) at->second = fragment;
    else templates_.insert(at, {element, fragment});
}

NodeId Document::template_contents(NodeId element) const {
    const auto at = std::lower_bound(templates_.begin(), templates_.end(), std::pair(element, NodeId(0)));
    return at != templates_.end() && at->first == element ? at->second : kNoNode;
}

void Document::add_attributes(NodeId element, std::span<const StoredAttribute> attributes) {
    if (attributes.empty()) return;
    // Moved to the end so that an element's attributes stay one contiguous run.
    const AttributeRun run = nodes_[element].attributes;
    if (run.first + run.count != attributes_.size()) nodes_[element].attributes = copy_run(nodes_[element]);
    attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
    nodes_[element].attributes.count += std::uint32_t(attributes.size());
}

std::optional<Attribute> Document::find_attribute(NodeId element, std::string_view lower_name) const {
    for (const StoredAttribute& a : stored_attributes(element))
        if (a.ns() == AttributeNamespace::None && name(a.name()) == lower_name) return attribute(a);
    return std::nullopt;
}

void Document::append_child(NodeId parent, NodeId child) { insert_before(parent, child, kNoNode); }

// The first child's previous_or_last is the last child; every other child's is its
// previous sibling.
void Document::insert_before(NodeId parent, NodeId child, NodeId reference) {
    Node& p = nodes_[parent];
    Node& c = nodes_[child];
    c.parent = parent;
    c.next_sibling = reference;
    const NodeId first = p.first_child;
    if (first == kNoNode) {
        p.first_child = child;
        c.previous_or_last = child;
    } else if (reference == kNoNode) {
        Node& f = nodes_[first];
        nodes_[f.previous_or_last].next_sibling = child;
        c.previous_or_last = f.previous_or_last;
        f.previous_or_last = child;
    } else {
        Node& r = nodes_[reference];
        // Before the first child, the new one takes over the last child; before any other,
        // it comes after the reference's previous sibling.
        c.previous_or_last = r.previous_or_last;
        if (reference == first) p.first_child = child;
        else nodes_[r.previous_or_last].next_sibling = child;
        r.previous_or_last = child;
    }
}

void Document::remove_from_parent(NodeId child) {
    Node& c = nodes_[child];
    if (c.parent == kNoNode) return;
    Node& p = nodes_[c.parent];
    const NodeId next = c.next_sibling;
    if (p.first_child == child) {
        // Its successor becomes the first child and holds the last child (c held it).
        p.first_child = next;
        if (next != kNoNode) nodes_[next].previous_or_last = c.previous_or_last;
    } else {
        nodes_[c.previous_or_last].next_sibling = next;
        // A last child leaves: the first child holds the new last.
        nodes_[next != kNoNode ? next : p.first_child].previous_or_last = c.previous_or_last;
    }
    c.parent = c.previous_or_last = c.next_sibling = kNoNode;
}

void Document::reserve(std::size_t nodes, std::size_t attributes) {
    nodes_.reserve(nodes);
    attributes_.reserve(attributes);
}

void Document::shrink_to_fit() {
    // A copy of the whole vector: worth it only for a tenth or more of unused room.
    if (nodes_.capacity() > nodes_.size() + nodes_.size() / 10) nodes_.shrink_to_fit();
    if (attributes_.capacity() > attributes_.size() + attributes_.size() / 10) attributes_.shrink_to_fit();
    if (store_.capacity() > store_.size() + store_.size() / 10) store_.shrink_to_fit();
}

std::size_t Document::memory_bytes() const {
    std::size_t names = storage_->interned.bucket_count() * sizeof(void*) + names_.capacity() * sizeof(TextRef);
    for (const auto& [name, id] : storage_->interned)
        names += sizeof(std::pair<const std::string, NameId>) + sizeof(void*) + (name.capacity() > 15 ? name.capacity() : 0);
    return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(StoredAttribute) +
           templates_.capacity() * sizeof(templates_[0]) + store_.capacity() +
           (storage_->source ? storage_->source->capacity() : source_size_) + names;
}

}  // namespace zimbrel::html
