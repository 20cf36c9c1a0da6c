#pragma once

// The parsed document: a compact tree of nodes held in vectors and addressed by 32-bit
// ids, with every string stored once in the document. Consumers (the element table, the
// serialiser, the selector engine) read it only through the accessors below, so that the
// storage can change without touching them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zimbrel::html {

enum class Namespace : std::uint8_t { Html, Svg, MathMl };
// Only the namespaces that the HTML parser gives attributes; xlink:href is the local
// name "href" in XLink.
enum class AttributeNamespace : std::uint8_t { None, XLink, Xml, Xmlns };
enum class NodeKind : std::uint8_t { Document, Fragment, Element, Text, Comment, Doctype };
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

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;
inline constexpr NodeId kDocumentNode = 0;

struct Attribute {
    std::string_view name;   // the DOM's local name (SVG's viewBox, MathML's definitionURL)
    std::string_view value;
    AttributeNamespace ns = AttributeNamespace::None;
};

struct Doctype {
    std::string_view name;
    std::optional<std::string_view> public_id;
    std::optional<std::string_view> system_id;
};

struct Node {
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;
    NodeId last_child = kNoNode;
    NodeId previous_sibling = kNoNode;
    NodeId next_sibling = kNoNode;
    NodeKind kind = NodeKind::Element;
    Namespace ns = Namespace::Html;
    Tag tag = Tag::Unknown;
    // Element: the DOM name (lower case in HTML, SVG's adjusted case such as clipPath).
    // Text and Comment: the character data.
    std::string_view text;
    std::uint32_t first_attribute = 0;  // into Document's attribute store
    std::uint32_t attribute_count = 0;
    // A template element's contents: a Fragment node that is not a child of anything.
    NodeId template_contents = kNoNode;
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
    std::span<const Attribute> attributes(NodeId element) const {
        const Node& n = nodes_[element];
        return {attributes_.data() + n.first_attribute, n.attribute_count};
    }
    // An attribute in no namespace by its lower-case name; nullptr when absent.
    const Attribute* find_attribute(NodeId element, std::string_view lower_name) const;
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
    // unchanged slice of it can stay a view instead of a copy. Returns a view of it.
    std::string_view adopt_source(std::string&& source);
    std::string_view source() const;
    bool in_source(std::string_view s) const;
    // Keeps a copy of s for the life of the document and returns a view of it.
    std::string_view store(std::string_view s);
    // A copy of s shared by every caller that asks for the same text (element and
    // attribute names outside the tag table).
    std::string_view intern(std::string_view s);
    // A new element of the same namespace, name and attributes, with no parent.
    NodeId clone_element(NodeId element);
    NodeId create_node(NodeKind kind) {
        nodes_.emplace_back().kind = kind;
        return NodeId(nodes_.size() - 1);
    }
    NodeId create_element(Namespace ns, Tag tag, std::string_view dom_name,
                          std::span<const Attribute> attributes);
    // Appends attributes to an element (the ones a later <html> or <body> start tag adds).
    void add_attributes(NodeId element, std::span<const Attribute> attributes);
    void append_child(NodeId parent, NodeId child);
    void insert_before(NodeId parent, NodeId child, NodeId reference);  // reference may be kNoNode
    void remove_from_parent(NodeId child);
    Node& mutable_node(NodeId id) { return nodes_[id]; }
    // Room for the nodes and attributes a page is expected to have, before building it.
    void reserve(std::size_t nodes, std::size_t attributes);
    // Gives back the room the node and attribute vectors grew into, once the tree is built.
    // When less than half of the kept input is still viewed by nodes (a page of
    // mostly markup), those texts are copied and the input is let go: the copies are then
    // smaller than the input.
    void shrink_to_fit();
    void set_quirks_mode(QuirksMode mode) { quirks_mode_ = mode; }
    void set_doctype(Doctype doctype) { doctype_ = doctype; }

private:
    struct Storage;
    std::vector<Node> nodes_;
    std::vector<Attribute> attributes_;
    QuirksMode quirks_mode_ = QuirksMode::NoQuirks;
    std::optional<Doctype> doctype_;
    std::unique_ptr<Storage> storage_;  // the strings that store() copied
};

}  // namespace zimbrel::html
