#pragma once

// The parsed document: a compact tree of nodes held in vectors and addressed by 32-bit
// ids, with every string stored once in the document. Consumers (the element table, the
// serialiser, the selector engine) read it only through the accessors below, so that the
// storage can change without touching them.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zimbrel::html {

enum class Namespace : std::uint8_t { Html, Svg, MathMl };
// Only the namespaces that the HTML parser gives attributes; xlink:href is the local
// name "href" in XLink.
enum class AttributeNamespace : std::uint8_t { None, XLink, Xml, Xmlns };
enum class NodeKind : std::uint8_t { Document, Fragment, Element, Text, Comment, Doctype, ProcessingInstruction };
enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };

// Names that the tree builder or the selector engine test by identity. The same id
// serves every namespace (an SVG <title> is Tag::Title in Namespace::Svg); any other name
// is Tag::Unknown and compared by its text.
enum class Tag : std::uint16_t {
#define ZIMBREL_TAG(id, name) id,
#include "engine/html/tag_names.inc"
#undef ZIMBREL_TAG
    Unknown
};

// The id of a lower-case name; Tag::Unknown for names outside the table.
Tag tag_from_name(std::string_view lower_name);
// The lower-case name of a known tag; empty for Tag::Unknown.
std::string_view tag_name(Tag tag);
// The name of a known tag in SVG, where some are mixed case (foreignObject).
std::string_view svg_tag_name(Tag tag);

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;
inline constexpr NodeId kDocumentNode = 0;

// A string of the document by position: a slice of the kept input or of the document's
// own store. Half the size of a view, on every node and attribute; a view moves when the
// store grows, a position does not.
struct TextRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// An attribute as read: views into the document, valid while it is not being built.
struct Attribute {
    std::string_view name;   // the DOM's local name (SVG's viewBox, MathML's definitionURL)
    std::string_view value;
    AttributeNamespace ns = AttributeNamespace::None;
};

// A name interned in a document (element names outside the tag table, attribute names),
// by number: the same name has the same number.
using NameId = std::uint32_t;

// An attribute as the document holds it. The same few names recur on element after
// element: a name is kept by number, with the namespace in the same four bytes.
class StoredAttribute {
public:
    StoredAttribute(NameId name, TextRef value, AttributeNamespace ns)
        : value(value), name_and_ns_(name << 2 | std::uint32_t(ns)) {}
    NameId name() const { return name_and_ns_ >> 2; }
    AttributeNamespace ns() const { return AttributeNamespace(name_and_ns_ & 3); }

    TextRef value;

private:
    std::uint32_t name_and_ns_;
};

struct Doctype {
    std::string name;
    std::optional<std::string> public_id;
    std::optional<std::string> system_id;
};

// An element's attributes: a run of the document's attribute store.
struct AttributeRun {
    std::uint32_t first;
    std::uint32_t count;
};

struct Node {
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;
    NodeId next_sibling = kNoNode;
    // The previous sibling, except on a first child, which holds its parent's last child:
    // appending stays one step without a last-child link on every node. Read through
    // Document::previous_sibling and Document::last_child.
    NodeId previous_or_last = kNoNode;
    NodeKind kind = NodeKind::Element;
    Namespace ns = Namespace::Html;
    Tag tag = Tag::Unknown;
    // An element has attributes and no character data, the other kinds the reverse, so
    // they share the room. Read through Document::text and Document::attributes.
    union {
        TextRef text{};           // Text, Comment, Doctype, ProcessingInstruction: the character data
        AttributeRun attributes;  // Element
    };
};

class Document;

// An element's attributes, read as Attribute values.
class AttributeList {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        using reference = Attribute;
        using pointer = void;
        iterator() = default;
        iterator(const Document* document, const StoredAttribute* at) : document_(document), at_(at) {}
        Attribute operator*() const;
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { iterator old = *this; ++at_; return old; }
        bool operator==(const iterator& other) const { return at_ == other.at_; }
    private:
        const Document* document_ = nullptr;
        const StoredAttribute* at_ = nullptr;
    };
    AttributeList(const Document* document, const StoredAttribute* first, std::size_t count)
        : document_(document), first_(first), count_(count) {}
    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, first_ + count_}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Attribute operator[](std::size_t index) const { return *iterator(document_, first_ + index); }
private:
    const Document* document_;
    const StoredAttribute* first_;
    std::size_t count_;
};

class Document {
public:
    Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // ---- Reading ----
    const Node& node(NodeId id) const { return nodes_[id]; }
    std::size_t node_count() const { return nodes_.size(); }
    std::string_view view(TextRef ref) const {
        const char* base = ref.offset < source_size_ ? source_data_ + ref.offset
                                                     : store_.data() + (ref.offset - source_size_);
        return {base, ref.length};
    }
    // An element's DOM name (lower case in HTML, SVG's adjusted case such as clipPath), or
    // the character data of a text, comment or doctype node; of a processing instruction,
    // its target and data with one space between (a target holds no space).
    std::string_view text(const Node& n) const {
        if (n.kind != NodeKind::Element) return view(n.text);
        if (n.tag != Tag::Unknown) return n.ns == Namespace::Svg ? svg_tag_name(n.tag) : tag_name(n.tag);
        return name(unknown_name(n));
    }
    std::string_view text(NodeId id) const { return text(nodes_[id]); }
    std::string_view instruction_target(const Node& n) const {
        const std::string_view all = view(n.text);
        return all.substr(0, all.find(' '));
    }
    std::string_view instruction_data(const Node& n) const {
        const std::string_view all = view(n.text);
        const std::size_t space = all.find(' ');
        return space == std::string_view::npos ? std::string_view() : all.substr(space + 1);
    }
    // The name of an element outside the tag table. A known tag's name follows from the
    // tag and namespace; any other is interned and kept in the attribute store, in the
    // entry before the element's own attributes, since the node has room for the
    // attribute run alone.
    NameId unknown_name(const Node& element) const { return attributes_[element.attributes.first - 1].name(); }
    std::string_view name(NameId id) const { return view(names_[id]); }
    AttributeList attributes(NodeId element) const {
        const std::span<const StoredAttribute> run = stored_attributes(element);
        return {this, run.data(), run.size()};
    }
    // The same as held, for a search that reads names before values.
    std::span<const StoredAttribute> stored_attributes(NodeId element) const {
        const Node& n = nodes_[element];
        if (n.kind != NodeKind::Element) return {};
        return {attributes_.data() + n.attributes.first, n.attributes.count};
    }
    Attribute attribute(const StoredAttribute& a) const { return {name(a.name()), view(a.value), a.ns()}; }
    // An attribute in no namespace by its lower-case name; nothing when absent.
    std::optional<Attribute> find_attribute(NodeId element, std::string_view lower_name) const;
    // A template element's contents: a Fragment node that is not a child of anything.
    NodeId template_contents(NodeId element) const;
    NodeId previous_sibling(NodeId id) const {
        const Node& n = nodes_[id];
        return n.parent == kNoNode || nodes_[n.parent].first_child == id ? kNoNode : n.previous_or_last;
    }
    NodeId last_child(NodeId id) const {
        const NodeId first = nodes_[id].first_child;
        return first == kNoNode ? kNoNode : nodes_[first].previous_or_last;
    }
    bool is_element(NodeId id) const { return nodes_[id].kind == NodeKind::Element; }
    bool is_html(NodeId id, Tag tag) const {
        const Node& n = nodes_[id];
        return n.kind == NodeKind::Element && n.tag == tag && n.ns == Namespace::Html;
    }
    QuirksMode quirks_mode() const { return quirks_mode_; }
    const std::optional<Doctype>& doctype() const { return doctype_; }
    // Bytes held by the tree, for measurements.
    std::size_t memory_bytes() const;

    // ---- Building (the tree builder's side) ----
    // Keeps the decoded input for the life of the document, so that text that is an
    // unchanged slice of it can stay a slice instead of a copy. Returns a view of it.
    std::string_view adopt_source(std::string&& source);
    // The same for input that owner holds: the document keeps owner instead of a copy.
    std::string_view adopt_source(std::shared_ptr<const void> owner, std::string_view source);
    std::string_view source() const { return {source_data_, source_size_}; }
    bool in_source(std::string_view s) const;
    bool in_source(TextRef ref) const { return ref.offset + std::uint64_t(ref.length) <= source_size_; }
    // The position of a view of the kept input.
    TextRef source_ref(std::string_view s) const {
        return {std::uint32_t(s.data() - source_data_), std::uint32_t(s.size())};
    }
    // Keeps a copy of s for the life of the document.
    TextRef store(std::string_view s);
    // The number of a copy of s shared by every caller that asks for the same text
    // (element names outside the tag table, attribute names).
    NameId intern(std::string_view s);
    // The number of s, if it is interned.
    std::optional<NameId> find_interned(std::string_view s) const;
    // A new element of the same namespace, name and attributes, with no parent.
    NodeId clone_element(NodeId element);
    NodeId create_node(NodeKind kind);
    // unknown_name: the interned name of an element outside the tag table (Tag::Unknown),
    // in the case of its namespace; unread for any other tag.
    NodeId create_element(Namespace ns, Tag tag, NameId unknown_name, std::span<const StoredAttribute> attributes);
    void set_template_contents(NodeId element, NodeId fragment);
    // Appends attributes to an element (the ones a later <html> or <body> start tag adds).
    void add_attributes(NodeId element, std::span<const StoredAttribute> attributes);
    void append_child(NodeId parent, NodeId child);
    void insert_before(NodeId parent, NodeId child, NodeId reference);  // reference may be kNoNode
    void remove_from_parent(NodeId child);
    Node& mutable_node(NodeId id) { return nodes_[id]; }
    // Room for the nodes and attributes a page is expected to have, before building it.
    void reserve(std::size_t nodes, std::size_t attributes);
    // Gives back the room the node, attribute and string stores grew into, once the tree
    // is built.
    void shrink_to_fit();
    void set_quirks_mode(QuirksMode mode) { quirks_mode_ = mode; }
    void set_doctype(Doctype doctype) { doctype_ = std::move(doctype); }

private:
    struct Storage;
    // A copy of an element's attribute run at the end of the store.
    AttributeRun copy_run(const Node& element);
    std::vector<Node> nodes_;
    std::vector<StoredAttribute> attributes_;
    std::vector<TextRef> names_;  // the interned names, by number
    // Templates are few: their contents are kept beside the nodes, in template order.
    std::vector<std::pair<NodeId, NodeId>> templates_;
    QuirksMode quirks_mode_ = QuirksMode::NoQuirks;
    std::optional<Doctype> doctype_;
    // Offsets below source_size_ are into the kept input, the others into store_.
    const char* source_data_ = nullptr;
    std::size_t source_size_ = 0;
    std::string store_;
    std::unique_ptr<Storage> storage_;  // the kept input and the interned names
};

inline Attribute AttributeList::iterator::operator*() const { return document_->attribute(*at_); }

}  // namespace zimbrel::html
