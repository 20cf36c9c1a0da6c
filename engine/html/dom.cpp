#include "engine/html/dom.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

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

// Every start and end tag is looked up: an open-addressing hash table, so that a lookup
// costs one hash of a short name and usually one comparison.
constexpr std::size_t kLongestTagName = [] {
    std::size_t n = 0;
    for (const TagEntry& e : kTags) n = std::max(n, e.name.size());
    return n;
}();

std::uint32_t name_hash(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) h = (h ^ std::uint8_t(c)) * 16777619u;
    return h;
}

struct TagIndex {
    static constexpr std::size_t kSlots = 1024;  // a power of two, over 4x the names
    std::array<std::uint16_t, kSlots> slots{};  // index into kTags + 1; 0 is empty
    TagIndex() {
        for (std::size_t i = 0; i < kTags.size(); ++i) {
            std::size_t slot = name_hash(kTags[i].name) & (kSlots - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (kSlots - 1);
            slots[slot] = std::uint16_t(i + 1);
        }
    }
};

const TagIndex& tag_index() {
    static const TagIndex index;
    return index;
}

}  // namespace

Tag tag_from_name(std::string_view lower_name) {
    if (lower_name.size() > kLongestTagName || lower_name.empty()) return Tag::Unknown;
    const TagIndex& index = tag_index();
    for (std::size_t slot = name_hash(lower_name) & (TagIndex::kSlots - 1);;
         slot = (slot + 1) & (TagIndex::kSlots - 1)) {
        const std::uint16_t entry = index.slots[slot];
        if (entry == 0) return Tag::Unknown;
        if (kTags[entry - 1].name == lower_name) return kTags[entry - 1].tag;
    }
}


std::string_view tag_name(Tag tag) {
    const auto index = std::size_t(tag);
    return index < kTags.size() ? kTags[index].name : std::string_view{};
}

// Strings are copied into blocks that never move, so that views stay valid as the
// document grows.
struct Document::Storage {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;
    std::size_t left = 0;
    std::size_t bytes = 0;
    std::unique_ptr<std::string> source;  // on the heap: its bytes must not move with the Document
    std::unordered_set<std::string_view> interned;
};

std::string_view Document::adopt_source(std::string&& source) {
    storage_->source = std::make_unique<std::string>(std::move(source));
    return *storage_->source;
}

std::string_view Document::source() const {
    return storage_->source ? std::string_view(*storage_->source) : std::string_view();
}

bool Document::in_source(std::string_view s) const {
    if (!storage_->source) return false;
    const std::string& src = *storage_->source;
    // Compared as integers: relational comparison of unrelated pointers is unspecified.
    const auto begin = reinterpret_cast<std::uintptr_t>(src.data());
    const auto p = reinterpret_cast<std::uintptr_t>(s.data());
    return p >= begin && p + s.size() <= begin + src.size();
}

std::string_view Document::intern(std::string_view s) {
    auto& set = storage_->interned;
    if (auto it = set.find(s); it != set.end()) return *it;
    const std::string_view kept = store(s);
    set.insert(kept);
    return kept;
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

std::string_view Document::store(std::string_view s) {
    if (s.empty()) return {};
    Storage& st = *storage_;
    if (s.size() > st.left) {
        const std::size_t size = std::max<std::size_t>(s.size(), 64 * 1024);
        st.blocks.push_back(std::make_unique<char[]>(size));
        st.next = st.blocks.back().get();
        st.left = size;
        st.bytes += size;
    }
    char* out = st.next;
    std::memcpy(out, s.data(), s.size());
    st.next += s.size();
    st.left -= s.size();
    return {out, s.size()};
}


NodeId Document::create_element(Namespace ns, Tag tag, std::string_view dom_name,
                                std::span<const Attribute> attributes) {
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

void Document::add_attributes(NodeId element, std::span<const Attribute> attributes) {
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

const Attribute* Document::find_attribute(NodeId element, std::string_view lower_name) const {
    for (const Attribute& a : attributes(element))
        if (a.ns == AttributeNamespace::None && a.name == lower_name) return &a;
    return nullptr;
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
    if (!storage_->source) return;
    std::size_t viewed = 0;
    for (const Node& n : nodes_)
        if (in_source(n.text)) viewed += n.text.size();
    for (const Attribute& a : attributes_)
        if (in_source(a.value)) viewed += a.value.size();
    if (viewed * 2 >= storage_->source->size()) return;
    for (Node& n : nodes_)
        if (in_source(n.text)) n.text = store(n.text);
    for (Attribute& a : attributes_)
        if (in_source(a.value)) a.value = store(a.value);
    storage_->source.reset();
}

std::size_t Document::memory_bytes() const {
    return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(Attribute) + storage_->bytes +
           (storage_->source ? storage_->source->capacity() : 0) +
           storage_->interned.bucket_count() * sizeof(void*) * 3;
}

}  // namespace zimbrel::html
