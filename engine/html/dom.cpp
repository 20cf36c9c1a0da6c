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

}  // namespace

Tag tag_from_name(std::string_view lower_name) {
    // The table is in byte order (the generator sorts it).
    auto it = std::lower_bound(kTags.begin(), kTags.end(), lower_name,
                               [](const TagEntry& e, std::string_view n) { return e.name < n; });
    return it != kTags.end() && it->name == lower_name ? it->tag : Tag::Unknown;
}

std::string_view tag_name(Tag tag) {
    const auto index = std::size_t(tag);
    return index < kTags.size() ? kTags[index].name : std::string_view{};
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

// Half a view per string and no per-template field: the tree is most of a parsed page.
static_assert(sizeof(Node) == 40);
static_assert(sizeof(StoredAttribute) == 20);

struct Document::Storage {
    std::unique_ptr<std::string> source;  // on the heap: its bytes must not move with the Document
    std::shared_ptr<const void> source_owner;  // or the holder of input that is not copied
    std::unordered_map<std::string, TextRef, NameHash, std::equal_to<>> interned;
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

TextRef Document::intern(std::string_view s) {
    auto& map = storage_->interned;
    if (auto it = map.find(s); it != map.end()) return it->second;
    const TextRef kept = store(s);
    map.emplace(std::string(s), kept);
    return kept;
}

std::optional<TextRef> Document::find_interned(std::string_view s) const {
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
    n.text = from.text;
    n.first_attribute = std::uint32_t(attributes_.size());
    n.attribute_count = from.attribute_count;
    // By index: the vector may grow while the attributes are copied.
    const std::uint32_t first = from.first_attribute, count = from.attribute_count;
    attributes_.reserve(attributes_.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) attributes_.push_back(attributes_[first + i]);
    return id;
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

NodeId Document::create_element(Namespace ns, Tag tag, TextRef dom_name,
                                std::span<const StoredAttribute> attributes) {
    const NodeId id = create_node(NodeKind::Element);
    Node& n = nodes_[id];
    n.ns = ns;
    n.tag = tag;
    n.text = dom_name;
    n.first_attribute = std::uint32_t(attributes_.size());
    n.attribute_count = std::uint32_t(attributes.size());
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
    Node& n = nodes_[element];
    // Moved to the end so that an element's attributes stay one contiguous run.
    if (n.first_attribute + n.attribute_count != attributes_.size()) {
        const std::uint32_t first = std::uint32_t(attributes_.size());
        for (std::uint32_t i = 0; i < n.attribute_count; ++i)
            attributes_.push_back(attributes_[n.first_attribute + i]);
        n.first_attribute = first;
    }
    attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
    n.attribute_count += std::uint32_t(attributes.size());
}

std::optional<Attribute> Document::find_attribute(NodeId element, std::string_view lower_name) const {
    for (const Attribute a : attributes(element))
        if (a.ns == AttributeNamespace::None && a.name == lower_name) return a;
    return std::nullopt;
}

void Document::append_child(NodeId parent, NodeId child) { insert_before(parent, child, kNoNode); }

void Document::insert_before(NodeId parent, NodeId child, NodeId reference) {
    Node& p = nodes_[parent];
    Node& c = nodes_[child];
    c.parent = parent;
    c.next_sibling = reference;
    if (reference == kNoNode) {
        c.previous_sibling = p.last_child;
        if (p.last_child != kNoNode) nodes_[p.last_child].next_sibling = child;
        else p.first_child = child;
        p.last_child = child;
    } else {
        Node& r = nodes_[reference];
        c.previous_sibling = r.previous_sibling;
        if (r.previous_sibling != kNoNode) nodes_[r.previous_sibling].next_sibling = child;
        else p.first_child = child;
        r.previous_sibling = child;
    }
}

void Document::remove_from_parent(NodeId child) {
    Node& c = nodes_[child];
    if (c.parent == kNoNode) return;
    Node& p = nodes_[c.parent];
    if (c.previous_sibling != kNoNode) nodes_[c.previous_sibling].next_sibling = c.next_sibling;
    else p.first_child = c.next_sibling;
    if (c.next_sibling != kNoNode) nodes_[c.next_sibling].previous_sibling = c.previous_sibling;
    else p.last_child = c.previous_sibling;
    c.parent = c.previous_sibling = c.next_sibling = kNoNode;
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
    std::size_t names = storage_->interned.bucket_count() * sizeof(void*);
    for (const auto& [name, ref] : storage_->interned)
        names += sizeof(std::pair<const std::string, TextRef>) + sizeof(void*) + (name.capacity() > 15 ? name.capacity() : 0);
    return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(StoredAttribute) +
           templates_.capacity() * sizeof(templates_[0]) + store_.capacity() +
           (storage_->source ? storage_->source->capacity() : source_size_) + names;
}

}  // namespace zimbrel::html
