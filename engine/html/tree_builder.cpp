#include "engine/html/tree_builder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <string>
#include <vector>

#include "engine/html/token.h"
#include "engine/html/tokenizer.h"

namespace zimbrel::html {

namespace {

constexpr std::size_t kTagCount = std::size_t(Tag::Unknown) + 1;
constexpr std::size_t kStopCheckInterval = 4096;
constexpr NodeId kMarker = kNoNode;  // a marker in the list of active formatting elements

using TagSet = std::array<bool, kTagCount>;

constexpr TagSet tag_set(std::initializer_list<Tag> tags) {
    TagSet set{};
    for (Tag t : tags) set[std::size_t(t)] = true;
    return set;
}

// The standard's "special" category, HTML namespace part.
constexpr TagSet kSpecialHtml = tag_set({
    Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont,
    Tag::Bgsound, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center,
    Tag::Col, Tag::Colgroup, Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt,
    Tag::Embed, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form, Tag::Frame,
    Tag::Frameset, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Header,
    Tag::Hgroup, Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input, Tag::Keygen, Tag::Li,
    Tag::Link, Tag::Listing, Tag::Main, Tag::Marquee, Tag::Menu, Tag::Meta, Tag::Nav,
    Tag::Noembed, Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Ol, Tag::P, Tag::Param,
    Tag::Plaintext, Tag::Pre, Tag::Script, Tag::Search, Tag::Section, Tag::Select, Tag::Source,
    Tag::Style, Tag::Summary, Tag::Table, Tag::Tbody, Tag::Td, Tag::Template, Tag::Textarea,
    Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr, Tag::Track, Tag::Ul, Tag::Wbr, Tag::Xmp,
});
constexpr TagSet kMathMlTextIntegration = tag_set({Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext});
constexpr TagSet kSvgHtmlIntegration = tag_set({Tag::Foreignobject, Tag::Desc, Tag::Title});
// "has an element in scope": the HTML elements that end every scope but table scope.
constexpr TagSet kScopeHtml = tag_set({Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td,
                                       Tag::Th, Tag::Marquee, Tag::Object, Tag::Template});
constexpr TagSet kImpliedEnd = tag_set({Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option,
                                        Tag::P, Tag::Rb, Tag::Rp, Tag::Rt, Tag::Rtc});
constexpr TagSet kImpliedEndThorough =
    tag_set({Tag::Caption, Tag::Colgroup, Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option,
             Tag::P, Tag::Rb, Tag::Rp, Tag::Rt, Tag::Rtc, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
             Tag::Thead, Tag::Tr});
constexpr TagSet kHeadings = tag_set({Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
// Start tags that end foreign content ("parsing tokens in foreign content").
constexpr TagSet kForeignBreakout = tag_set({
    Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center, Tag::Code, Tag::Dd,
    Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5,
    Tag::H6, Tag::Head, Tag::Hr, Tag::I, Tag::Img, Tag::Li, Tag::Listing, Tag::Menu, Tag::Meta,
    Tag::Nobr, Tag::Ol, Tag::P, Tag::Pre, Tag::Ruby, Tag::S, Tag::Small, Tag::Span, Tag::Strong,
    Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt, Tag::U, Tag::Ul, Tag::Var,
});

// The nodes under which foster parenting moves an insertion out of the table.
constexpr TagSet kTableContext = tag_set({Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr});
constexpr TagSet kTableTextContext =
    tag_set({Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr});
constexpr TagSet kCells = tag_set({Tag::Td, Tag::Th});

bool has(const TagSet& set, Tag t) { return set[std::size_t(t)]; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool all_space(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_space);
}

// Removes and returns the leading white space of a character run.
std::string_view take_leading_space(std::string_view& data) {
    std::size_t n = 0;
    while (n < data.size() && is_space(data[n])) ++n;
    const std::string_view head = data.substr(0, n);
    data.remove_prefix(n);
    return head;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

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

template <typename Table>
auto find_name(const Table& table, std::string_view key) -> decltype(&table[0]) {
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [](const auto& e, std::string_view k) {
                                   if constexpr (requires { e.lower; }) return e.lower < k;
                                   else return e.qualified < k;
                               });
    if (it == std::end(table)) return nullptr;
    if constexpr (requires { it->lower; }) return it->lower == key ? &*it : nullptr;
    else return it->qualified == key ? &*it : nullptr;
}

// ---- Quirks mode from the DOCTYPE (the "initial" insertion mode's tables) ----

constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

QuirksMode quirks_mode_of(const Token& t) {
    const std::string_view pub = t.public_id, sys = t.system_id;
    if (t.force_quirks || t.name != "html") return QuirksMode::Quirks;
    if (t.has_public_id) {
        if (ascii_iequals(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
            ascii_iequals(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") || ascii_iequals(pub, "HTML"))
            return QuirksMode::Quirks;
        for (std::string_view prefix : kQuirksPublicPrefixes)
            if (ascii_istarts_with(pub, prefix)) return QuirksMode::Quirks;
    }
    if (t.has_system_id &&
        ascii_iequals(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return QuirksMode::Quirks;
    if (t.has_public_id) {
        const bool html401 = ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                             ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//");
        if (html401 && !t.has_system_id) return QuirksMode::Quirks;
        if (ascii_istarts_with(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
            ascii_istarts_with(pub, "-//W3C//DTD XHTML 1.0 Transitional//") || html401)
            return QuirksMode::LimitedQuirks;
    }
    return QuirksMode::NoQuirks;
}

// ---- The tree builder ----

class TreeBuilder {
public:
    TreeBuilder(Document& doc, std::string_view input, const std::function<bool()>& should_stop)
        : doc_(doc), tokenizer_(input), should_stop_(should_stop) {
        html_on_stack_.fill(0);
    }

    void run();

private:
    enum class Mode : std::uint8_t {
        Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text,
        InTable, InTableText, InCaption, InColumnGroup, InTableBody, InRow, InCell, InTemplate,
        AfterBody, InFrameset, AfterFrameset, AfterAfterBody, AfterAfterFrameset,
    };
    enum class Scope : std::uint8_t { Default, ListItem, Button, Table };
    struct Place {
        NodeId parent;
        NodeId before;  // kNoNode: append
    };

    // Each returns true when the token is consumed, false when it is to be reprocessed
    // (the insertion mode has changed).
    bool initial();
    bool before_html();
    bool before_head();
    bool in_head();
    bool in_head_noscript();
    bool after_head();
    bool in_body();
    bool text();
    bool in_table();
    bool in_table_text();
    bool in_caption();
    bool in_column_group();
    bool in_table_body();
    bool in_row();
    bool in_cell();
    bool in_template();
    bool after_body();
    bool in_frameset();
    bool after_frameset();
    bool after_after_body();
    bool after_after_frameset();
    bool foreign_content();

    void dispatch();
    bool process_in_mode();
    bool use_html_rules() const;

    // in body pieces that other modes reach too.
    bool in_body_characters();
    bool in_body_any_other_end_tag();
    bool in_table_anything_else();
    bool adoption_agency();  // false: act as "any other end tag"

    // Token helpers.
    bool is_start(Tag t) const { return token_.type == TokenType::StartTag && tag_ == t; }
    bool is_end(Tag t) const { return token_.type == TokenType::EndTag && tag_ == t; }
    bool is_start_of(std::initializer_list<Tag> tags) const {
        return token_.type == TokenType::StartTag && std::find(tags.begin(), tags.end(), tag_) != tags.end();
    }
    bool is_end_of(std::initializer_list<Tag> tags) const {
        return token_.type == TokenType::EndTag && std::find(tags.begin(), tags.end(), tag_) != tags.end();
    }
    const TokenAttribute* token_attribute(std::string_view name) const;

    // Nodes.
    const Node& node(NodeId id) const { return doc_.node(id); }
    bool is_html(NodeId id, Tag t) const { return doc_.is_html(id, t); }
    bool is_html_of(NodeId id, const TagSet& set) const {
        const Node& n = node(id);
        return n.ns == Namespace::Html && has(set, n.tag);
    }
    bool is_special(NodeId id) const;
    bool is_mathml_text_integration_point(NodeId id) const;
    bool is_html_integration_point(NodeId id) const;
    bool same_name(NodeId id, Namespace ns) const;  // the element's name is the token's

    // Stack of open elements.
    NodeId current() const { return open_.back(); }
    bool current_is(Tag t) const { return !open_.empty() && is_html(open_.back(), t); }
    void push(NodeId id);
    void pop();
    void remove_from_stack(NodeId id);
    bool on_stack(NodeId id) const { return id < on_stack_.size() && on_stack_[id]; }
    void pop_until(Tag t);
    void pop_until_of(const TagSet& set);
    bool is_scope_boundary(NodeId id, Scope scope) const;
    bool has_in_scope(Tag t, Scope scope = Scope::Default) const;
    bool has_of_in_scope(const TagSet& set, Scope scope = Scope::Default) const;
    bool has_node_in_scope(NodeId target) const;
    bool template_on_stack() const { return html_on_stack_[std::size_t(Tag::Template)] > 0; }
    void generate_implied_end_tags(Tag except = Tag::Unknown);
    void generate_all_implied_end_tags_thoroughly();
    void close_p();
    void clear_stack_back_to(std::initializer_list<Tag> tags);
    void reset_insertion_mode();
    void close_cell();

    // List of active formatting elements.
    void push_formatting(NodeId id);
    void reconstruct_formatting();
    void clear_formatting_to_marker();
    std::size_t formatting_index(NodeId id) const;  // npos when absent
    void remove_formatting(NodeId id);
    bool same_attributes(NodeId a, NodeId b) const;

    // Insertion.
    Place appropriate_place(NodeId override_target = kNoNode) const;
    void insert_at(Place place, NodeId child);
    void insert_capped(NodeId child);
    NodeId create_element(Namespace ns, bool with_attributes);
    NodeId create_html_element(Tag t);  // no attributes, for the elements the standard implies
    NodeId insert_element(Namespace ns = Namespace::Html);
    NodeId insert_html_element(Tag t);
    void insert_characters(std::string_view data);
    void insert_text_at(Place place, std::string_view data);
    void insert_comment(NodeId parent = kNoNode);
    void insert_raw_text_element(TokenizerState state);
    void add_missing_attributes(NodeId element);
    void flush_text();
    TextRef keep(std::string_view s);  // a copy of s that outlives the token, unless s is the input's

    Document& doc_;
    Tokenizer tokenizer_;
    const std::function<bool()>& should_stop_;
    Token token_;
    Tag tag_ = Tag::Unknown;  // the token's tag id, for tags

    Mode mode_ = Mode::Initial;
    Mode original_mode_ = Mode::Initial;
    std::vector<Mode> template_modes_;
    std::vector<NodeId> open_;
    std::vector<std::uint8_t> on_stack_;
    std::array<std::uint32_t, kTagCount> html_on_stack_;  // HTML elements on the stack by tag
    // Where things stand on the stack, so that scope checks and end tags need no walk down
    // a deep stack: the positions of the HTML elements of each tag, of the elements that
    // end each kind of scope, and of special elements, each in stack order; and how many
    // HTML elements of each unknown name are open.
    std::array<std::vector<std::uint32_t>, kTagCount> positions_;
    std::array<std::vector<std::uint32_t>, 4> boundaries_;
    std::vector<std::uint32_t> specials_;
    // By the offset of the interned name, which is one per name.
    std::unordered_map<std::uint32_t, std::uint32_t> unknown_open_;
    void index_push(std::uint32_t at);
    void rebuild_index();
    std::vector<NodeId> formatting_;
    NodeId head_ = kNoNode;
    NodeId form_ = kNoNode;
    bool frameset_ok_ = true;
    bool foster_parenting_ = false;
    bool skip_newline_ = false;

    std::string table_text_;
    bool table_text_has_non_space_ = false;

    // The text node whose data grows in text_buffer_ while runs that are not adjacent
    // in the input are appended to it; its data is set when another node takes its place.
    NodeId open_text_ = kNoNode;
    std::string text_buffer_;

    std::vector<StoredAttribute> attributes_;
};

const TokenAttribute* TreeBuilder::token_attribute(std::string_view name) const {
    for (const TokenAttribute& a : token_.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// ---- Node categories ----

bool TreeBuilder::is_special(NodeId id) const {
    const Node& n = node(id);
    switch (n.ns) {
    case Namespace::Html: return has(kSpecialHtml, n.tag);
    case Namespace::MathMl: return has(kMathMlTextIntegration, n.tag) || n.tag == Tag::AnnotationXml;
    case Namespace::Svg: return has(kSvgHtmlIntegration, n.tag);
    }
    return false;
}

bool TreeBuilder::is_mathml_text_integration_point(NodeId id) const {
    const Node& n = node(id);
    return n.kind == NodeKind::Element && n.ns == Namespace::MathMl && has(kMathMlTextIntegration, n.tag);
}

bool TreeBuilder::is_html_integration_point(NodeId id) const {
    const Node& n = node(id);
    if (n.kind != NodeKind::Element) return false;
    if (n.ns == Namespace::Svg) return has(kSvgHtmlIntegration, n.tag);
    if (n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml) {
        const std::optional<Attribute> encoding = doc_.find_attribute(id, "encoding");
        return encoding && (ascii_iequals(encoding->value, "text/html") ||
                            ascii_iequals(encoding->value, "application/xhtml+xml"));
    }
    return false;
}

bool TreeBuilder::same_name(NodeId id, Namespace ns) const {
    const Node& n = node(id);
    if (n.kind != NodeKind::Element || n.ns != ns) return false;
    if (tag_ != Tag::Unknown) return n.tag == tag_;
    return n.tag == Tag::Unknown && ascii_iequals(doc_.text(n), token_.name);
}

// ---- Stack of open elements ----

void TreeBuilder::index_push(std::uint32_t at) {
    const NodeId id = open_[at];
    const Node& n = node(id);
    if (n.ns == Namespace::Html) {
        if (n.tag == Tag::Unknown) ++unknown_open_[n.text.offset];
        else positions_[std::size_t(n.tag)].push_back(at);
    }
    for (std::size_t s = 0; s < boundaries_.size(); ++s)
        if (is_scope_boundary(id, Scope(s))) boundaries_[s].push_back(at);
    if (is_special(id)) specials_.push_back(at);
}

void TreeBuilder::rebuild_index() {
    for (auto& p : positions_) p.clear();
    for (auto& b : boundaries_) b.clear();
    specials_.clear();
    unknown_open_.clear();
    for (std::uint32_t i = 0; i < open_.size(); ++i) index_push(i);
}

void TreeBuilder::push(NodeId id) {
    open_.push_back(id);
    if (on_stack_.size() <= id) on_stack_.resize(std::max<std::size_t>(id + 1, on_stack_.size() * 2), 0);
    on_stack_[id] = 1;
    const Node& n = node(id);
    if (n.ns == Namespace::Html) ++html_on_stack_[std::size_t(n.tag)];
    index_push(std::uint32_t(open_.size() - 1));
}

void TreeBuilder::pop() {
    const NodeId id = open_.back();
    const auto at = std::uint32_t(open_.size() - 1);
    open_.pop_back();
    on_stack_[id] = 0;
    const Node& n = node(id);
    if (n.ns == Namespace::Html) {
        --html_on_stack_[std::size_t(n.tag)];
        if (n.tag == Tag::Unknown) --unknown_open_[n.text.offset];
        else positions_[std::size_t(n.tag)].pop_back();
    }
    for (auto& b : boundaries_)
        if (!b.empty() && b.back() == at) b.pop_back();
    if (!specials_.empty() && specials_.back() == at) specials_.pop_back();
}

void TreeBuilder::remove_from_stack(NodeId id) {
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (open_[i] != id) continue;
        open_.erase(open_.begin() + std::ptrdiff_t(i));
        on_stack_[id] = 0;
        const Node& n = node(id);
        if (n.ns == Namespace::Html) --html_on_stack_[std::size_t(n.tag)];
        rebuild_index();  // the positions above it moved
        return;
    }
}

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

bool TreeBuilder::is_scope_boundary(NodeId id, Scope scope) const {
    const Node& n = node(id);
    if (n.ns == Namespace::Html) {
        switch (scope) {
        case Scope::Table: return n.tag == Tag::Html || n.tag == Tag::Table || n.tag == Tag::Template;
        case Scope::ListItem: return has(kScopeHtml, n.tag) || n.tag == Tag::Ol || n.tag == Tag::Ul;
        case Scope::Button: return has(kScopeHtml, n.tag) || n.tag == Tag::Button;
        case Scope::Default: return has(kScopeHtml, n.tag);
        }
        return false;
    }
    if (scope == Scope::Table) return false;
    if (n.ns == Namespace::MathMl) return has(kMathMlTextIntegration, n.tag) || n.tag == Tag::AnnotationXml;
    return has(kSvgHtmlIntegration, n.tag);
}

bool TreeBuilder::has_in_scope(Tag t, Scope scope) const {
    // In scope: the topmost element of the tag is not below the topmost element that ends
    // the scope (it may be that element itself).
    const auto& at = positions_[std::size_t(t)];
    if (at.empty()) return false;
    const auto& ends = boundaries_[std::size_t(scope)];
    return ends.empty() || ends.back() <= at.back();
}

bool TreeBuilder::has_of_in_scope(const TagSet& set, Scope scope) const {
    for (std::size_t t = 0; t < kTagCount; ++t)
        if (set[t] && has_in_scope(Tag(t), scope)) return true;
    return false;
}

bool TreeBuilder::has_node_in_scope(NodeId target) const {
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (open_[i] == target) return true;
        if (is_scope_boundary(open_[i], Scope::Default)) return false;
    }
    return false;
}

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

void TreeBuilder::close_p() {
    generate_implied_end_tags(Tag::P);
    pop_until(Tag::P);
}

void TreeBuilder::clear_stack_back_to(std::initializer_list<Tag> tags) {
    while (!open_.empty()) {
        const Node& n = node(current());
        if (n.ns == Namespace::Html && std::find(tags.begin(), tags.end(), n.tag) != tags.end()) return;
        pop();
    }
}

void TreeBuilder::reset_insertion_mode() {
    for (std::size_t i = open_.size(); i-- > 0;) {
        const bool last = i == 0;
        const Node& n = node(open_[i]);
        if (n.ns != Namespace::Html) {
            if (last) break;
            continue;
        }
        switch (n.tag) {
        case Tag::Td:
        case Tag::Th:
            if (!last) { mode_ = Mode::InCell; return; }
            break;
        case Tag::Tr: mode_ = Mode::InRow; return;
        case Tag::Tbody:
        case Tag::Thead:
        case Tag::Tfoot: mode_ = Mode::InTableBody; return;
        case Tag::Caption: mode_ = Mode::InCaption; return;
        case Tag::Colgroup: mode_ = Mode::InColumnGroup; return;
        case Tag::Table: mode_ = Mode::InTable; return;
        case Tag::Template: mode_ = template_modes_.back(); return;
        case Tag::Head:
            if (!last) { mode_ = Mode::InHead; return; }
            break;
        case Tag::Body: mode_ = Mode::InBody; return;
        case Tag::Frameset: mode_ = Mode::InFrameset; return;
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
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
}

// ---- List of active formatting elements ----

bool TreeBuilder::same_attributes(NodeId a, NodeId b) const {
    const auto x = doc_.attributes(a), y = doc_.attributes(b);
    if (x.size() != y.size()) return false;
    const auto same = [](const Attribute& p, const Attribute& q) {
        return p.name == q.name && p.ns == q.ns && p.value == q.value;
    };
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

void TreeBuilder::reconstruct_formatting() {
    if (formatting_.empty()) return;
    const NodeId last = formatting_.back();
    if (last == kMarker || on_stack(last)) return;
    std::size_t i = formatting_.size() - 1;
    while (i > 0) {
        const NodeId e = formatting_[i - 1];
        if (e == kMarker || on_stack(e)) break;
        --i;
    }
    for (; i < formatting_.size(); ++i) {
        const NodeId clone = doc_.clone_element(formatting_[i]);
        insert_capped(clone);
        push(clone);
        formatting_[i] = clone;
    }
}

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
    if (foster_parenting_ && t.ns == Namespace::Html && has(kTableContext, t.tag)) {
        std::size_t last_template = std::string::npos, last_table = std::string::npos;
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (last_template == std::string::npos && is_html(open_[i], Tag::Template)) last_template = i;
            if (last_table == std::string::npos && is_html(open_[i], Tag::Table)) last_table = i;
            if (last_template != std::string::npos && last_table != std::string::npos) break;
        }
        if (last_template != std::string::npos &&
            (last_table == std::string::npos || last_template > last_table)) {
            place = {open_[last_template], kNoNode};
        } else if (last_table == std::string::npos) {
            place = {open_[0], kNoNode};
        } else if (node(open_[last_table]).parent != kNoNode) {
            place = {node(open_[last_table]).parent, open_[last_table]};
        } else {
            place = {open_[last_table - 1], kNoNode};
        }
    }
    const Node& p = node(place.parent);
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
    const bool fosters = foster_parenting_ && c.ns == Namespace::Html && has(kTableContext, c.tag);
    // Chromium's depth limit: past it, a node joins the current node's parent instead.
    if (!fosters && open_.size() > kMaximumTreeDepth && c.parent != kNoNode) {
        insert_at({c.parent, kNoNode}, child);
        return;
    }
    insert_at(appropriate_place(), child);
}

TextRef TreeBuilder::keep(std::string_view s) {
    return doc_.in_source(s) ? doc_.source_ref(s) : doc_.store(s);
}

NodeId TreeBuilder::create_element(Namespace ns, bool with_attributes) {
    attributes_.clear();
    if (with_attributes) {
        attributes_.reserve(token_.attributes.size());
        for (const TokenAttribute& a : token_.attributes) {
            StoredAttribute out{{}, keep(a.value), AttributeNamespace::None};
            if (ns == Namespace::Svg) {
                if (const NamePair* p = find_name(kSvgAttributes, a.name)) out.name = doc_.intern(p->name);
            } else if (ns == Namespace::MathMl) {
                if (const NamePair* p = find_name(kMathMlAttributes, a.name)) out.name = doc_.intern(p->name);
            }
            if (ns != Namespace::Html && out.name.length == 0) {
                if (const ForeignAttribute* f = find_name(kForeignAttributes, a.name)) {
                    out.name = doc_.intern(f->local);
                    out.ns = f->ns;
                }
            }
            if (out.name.length == 0) out.name = doc_.intern(a.name);
            attributes_.push_back(out);
        }
    }
    // Empty for a name that is the tag's own.
    TextRef name;
    const NamePair* adjusted = ns == Namespace::Svg ? find_name(kSvgTagNames, token_.name) : nullptr;
    if (adjusted) name = doc_.intern(adjusted->name);
    else if (tag_ == Tag::Unknown) name = doc_.intern(token_.name);
    const NodeId id = doc_.create_element(ns, tag_, name, attributes_);
    if (ns == Namespace::Html && tag_ == Tag::Template)
        doc_.set_template_contents(id, doc_.create_node(NodeKind::Fragment));
    return id;
}

NodeId TreeBuilder::create_html_element(Tag t) {
    const NodeId id = doc_.create_element(Namespace::Html, t, {}, {});
    return id;
}

NodeId TreeBuilder::insert_element(Namespace ns) {
    const NodeId id = create_element(ns, true);
    insert_capped(id);
    push(id);
    return id;
}

NodeId TreeBuilder::insert_html_element(Tag t) {
    const NodeId id = create_html_element(t);
    insert_capped(id);
    push(id);
    return id;
}

void TreeBuilder::flush_text() {
    if (open_text_ == kNoNode) return;
    doc_.mutable_node(open_text_).text = doc_.store(text_buffer_);
    open_text_ = kNoNode;
    text_buffer_.clear();
}

void TreeBuilder::insert_text_at(Place place, std::string_view data) {
    if (data.empty()) return;
    const Node& parent = node(place.parent);
    if (parent.kind == NodeKind::Document) return;
    const NodeId previous =
        place.before == kNoNode ? parent.last_child : node(place.before).previous_sibling;
    if (previous != kNoNode && node(previous).kind == NodeKind::Text) {
        if (previous == open_text_) {
            text_buffer_.append(data);
            return;
        }
        Node& prev = doc_.mutable_node(previous);
        // Runs that follow each other in the input extend one slice.
        if (doc_.in_source(data) && doc_.in_source(prev.text) &&
            prev.text.offset + prev.text.length == doc_.source_ref(data).offset) {
            prev.text.length += std::uint32_t(data.size());
            return;
        }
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
    const NodeId id = doc_.create_node(NodeKind::Comment);
    doc_.mutable_node(id).text = keep(token_.data);
    if (parent != kNoNode) insert_at({parent, kNoNode}, id);
    else insert_capped(id);
}

void TreeBuilder::insert_raw_text_element(TokenizerState state) {
    insert_element();
    tokenizer_.set_state(state);
    original_mode_ = mode_;
    mode_ = Mode::Text;
}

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
    if (open_.empty()) return true;
    const NodeId adjusted = current();
    const Node& n = node(adjusted);
    if (n.ns == Namespace::Html) return true;
    const TokenType type = token_.type;
    if (type == TokenType::EndOfFile) return true;
    if (is_mathml_text_integration_point(adjusted)) {
        if (type == TokenType::StartTag && tag_ != Tag::Mglyph && tag_ != Tag::Malignmark) return true;
        if (type == TokenType::Character) return true;
    }
    if (n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml && type == TokenType::StartTag &&
        tag_ == Tag::Svg)
        return true;
    if (is_html_integration_point(adjusted) &&
        (type == TokenType::StartTag || type == TokenType::Character))
        return true;
    return false;
}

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
    while (!(use_html_rules() ? process_in_mode() : foreign_content())) {
    }
}

void TreeBuilder::run() {
    std::size_t count = 0;
    for (;;) {
        tokenizer_.set_cdata_allowed(!open_.empty() && node(current()).ns != Namespace::Html);
        if (!tokenizer_.next(token_)) break;
        if (should_stop_ && ++count % kStopCheckInterval == 0 && should_stop_()) throw ParseStopped();
        const bool tag = token_.type == TokenType::StartTag || token_.type == TokenType::EndTag;
        tag_ = tag ? tag_from_name(token_.name) : Tag::Unknown;
        if (skip_newline_) {
            skip_newline_ = false;
            if (token_.type == TokenType::Character && !token_.data.empty() && token_.data[0] == '\n') {
                token_.data.remove_prefix(1);
                if (token_.data.empty()) continue;
            }
        }
        dispatch();
        if (token_.type == TokenType::EndOfFile) break;
    }
    flush_text();
}

// ---- The insertion modes ----

bool TreeBuilder::initial() {
    switch (token_.type) {
    case TokenType::Character:
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: {
        const NodeId id = doc_.create_node(NodeKind::Doctype);
        Doctype d;
        d.name = token_.name;
        if (token_.has_public_id) d.public_id = std::string(token_.public_id);
        if (token_.has_system_id) d.system_id = std::string(token_.system_id);
        doc_.mutable_node(id).text = doc_.store(token_.name);
        doc_.set_doctype(std::move(d));
        insert_at({kDocumentNode, kNoNode}, id);
        doc_.set_quirks_mode(quirks_mode_of(token_));
        mode_ = Mode::BeforeHtml;
        return true;
    }
    default: break;
    }
    doc_.set_quirks_mode(QuirksMode::Quirks);
    mode_ = Mode::BeforeHtml;
    return false;
}

bool TreeBuilder::before_html() {
    switch (token_.type) {
    case TokenType::Doctype: return true;
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Character:
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) {
            const NodeId html = create_element(Namespace::Html, true);
            insert_at({kDocumentNode, kNoNode}, html);
            push(html);
            mode_ = Mode::BeforeHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        if (!is_end_of({Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    const NodeId html = create_html_element(Tag::Html);
    insert_at({kDocumentNode, kNoNode}, html);
    push(html);
    mode_ = Mode::BeforeHead;
    return false;
}

bool TreeBuilder::before_head() {
    switch (token_.type) {
    case TokenType::Character:
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Head) {
            head_ = insert_element();
            mode_ = Mode::InHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        if (!is_end_of({Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    head_ = insert_html_element(Tag::Head);
    mode_ = Mode::InHead;
    return false;
}

bool TreeBuilder::in_head() {
    switch (token_.type) {
    case TokenType::Character:
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
            insert_element();
            pop();
            return true;
        case Tag::Title: insert_raw_text_element(TokenizerState::RCDATA); return true;
        case Tag::Noscript:  // scripting is disabled
            insert_element();
            mode_ = Mode::InHeadNoscript;
            return true;
        case Tag::Noframes:
        case Tag::Style: insert_raw_text_element(TokenizerState::RAWTEXT); return true;
        case Tag::Script: insert_raw_text_element(TokenizerState::ScriptData); return true;
        case Tag::Template:
            insert_element();
            formatting_.push_back(kMarker);
            frameset_ok_ = false;
            mode_ = Mode::InTemplate;
            template_modes_.push_back(Mode::InTemplate);
            return true;
        case Tag::Head: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        switch (tag_) {
        case Tag::Head:
            pop();
            mode_ = Mode::AfterHead;
            return true;
        case Tag::Body:
        case Tag::Html:
        case Tag::Br: break;
        case Tag::Template:
            if (!template_on_stack()) return true;
            generate_all_implied_end_tags_thoroughly();
            pop_until(Tag::Template);
            clear_formatting_to_marker();
            template_modes_.pop_back();
            reset_insertion_mode();
            return true;
        default: return true;
        }
        break;
    default: break;
    }
    pop();  // the head element
    mode_ = Mode::AfterHead;
    return false;
}

bool TreeBuilder::in_head_noscript() {
    switch (token_.type) {
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Style: return in_head();
        // Chromium ends the noscript element at a <head> start tag (which in head then
        // ignores) where the standard ignores the tag inside noscript.
        case Tag::Noscript: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Noscript) {
            pop();
            mode_ = Mode::InHead;
            return true;
        }
        if (tag_ != Tag::Br) return true;
        break;
    case TokenType::Character: {
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) insert_characters(space);
        if (token_.data.empty()) return true;
        break;
    }
    case TokenType::Comment: return in_head();
    default: break;
    }
    pop();  // the noscript element
    mode_ = Mode::InHead;
    return false;
}

bool TreeBuilder::after_head() {
    switch (token_.type) {
    case TokenType::Character:
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Body:
            insert_element();
            frameset_ok_ = false;
            mode_ = Mode::InBody;
            return true;
        case Tag::Frameset:
            insert_element();
            mode_ = Mode::InFrameset;
            return true;
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title: {
            push(head_);
            const NodeId head = head_;
            const bool done = in_head();
            remove_from_stack(head);
            return done;
        }
        case Tag::Head: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Template) return in_head();
        if (!is_end_of({Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    insert_html_element(Tag::Body);
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::in_body_characters() {
    if (token_.data.size() == 1 && token_.data[0] == '\0') return true;
    reconstruct_formatting();
    insert_characters(token_.data);
    if (frameset_ok_ && !all_space(token_.data)) frameset_ok_ = false;
    return true;
}

bool TreeBuilder::in_body_any_other_end_tag() {
    // The walk down the stack ends at the first element of the token's name or at the
    // first special element, whichever is higher.
    const std::size_t special = specials_.empty() ? 0 : specials_.back();
    std::size_t match = std::string::npos;
    if (tag_ != Tag::Unknown) {
        const auto& at = positions_[std::size_t(tag_)];
        if (!at.empty() && at.back() >= special) match = at.back();
    } else if (const std::optional<TextRef> name = doc_.find_interned(token_.name);
               name && unknown_open_.count(name->offset) && unknown_open_[name->offset] > 0) {
        for (std::size_t i = open_.size(); i-- > special;) {
            if (same_name(open_[i], Namespace::Html)) { match = i; break; }
        }
    }
    if (match == std::string::npos) return true;
    // An unknown name is not in the implied-end list, so Tag::Html stands in as
    // "no exception" without stopping anything listed.
    generate_implied_end_tags(tag_ == Tag::Unknown ? Tag::Html : tag_);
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
        std::size_t formatting_stack = open_.size();
        while (open_[--formatting_stack] != formatting) {
        }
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
                remove_from_stack(node_id);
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
        remove_from_stack(formatting);
        std::size_t fb = open_.size();
        while (open_[--fb] != furthest_block) {
        }
        open_.insert(open_.begin() + std::ptrdiff_t(fb + 1), element);
        if (on_stack_.size() <= element) on_stack_.resize(std::max<std::size_t>(element + 1, on_stack_.size() * 2), 0);
        on_stack_[element] = 1;
        ++html_on_stack_[std::size_t(node(element).tag)];
        rebuild_index();
    }
    return true;
}

bool TreeBuilder::in_body() {
    switch (token_.type) {
    case TokenType::Character: return in_body_characters();
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::EndOfFile:
        if (!template_modes_.empty()) return in_template();
        return true;
    case TokenType::StartTag: break;
    case TokenType::EndTag: {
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
                if (!has_in_scope(Tag::Form)) return true;
                generate_implied_end_tags();
                pop_until(Tag::Form);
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
            break;
        case Tag::Select:
            if (!has_in_scope(Tag::Select)) return true;
            pop_until(Tag::Select);
            return true;
        default: return in_body_any_other_end_tag();
        }
        break;
    }
    }

    // Start tags.
    switch (tag_) {
    case Tag::Html:
        if (!template_on_stack()) add_missing_attributes(open_[0]);
        return true;
    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
    case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
        return in_head();
    case Tag::Body:
        if (open_.size() == 1 || !is_html(open_[1], Tag::Body) || template_on_stack()) return true;
        frameset_ok_ = false;
        add_missing_attributes(open_[1]);
        return true;
    case Tag::Frameset:
        if (open_.size() == 1 || !is_html(open_[1], Tag::Body) || !frameset_ok_) return true;
        flush_text();
        doc_.remove_from_parent(open_[1]);
        while (open_.size() > 1) pop();
        insert_element();
        mode_ = Mode::InFrameset;
        return true;
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote:
    case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div:
    case Tag::Dl: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer:
    case Tag::Header: case Tag::Hgroup: case Tag::Main: case Tag::Menu: case Tag::Nav:
    case Tag::Ol: case Tag::P: case Tag::Search: case Tag::Section: case Tag::Summary:
    case Tag::Ul:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        return true;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        if (is_html_of(current(), kHeadings)) pop();
        insert_element();
        return true;
    case Tag::Pre:
    case Tag::Listing:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        skip_newline_ = true;
        frameset_ok_ = false;
        return true;
    case Tag::Form:
        if (form_ != kNoNode && !template_on_stack()) return true;
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        {
            const NodeId form = insert_element();
            if (!template_on_stack()) form_ = form;
        }
        return true;
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt: {
        frameset_ok_ = false;
        for (std::size_t i = open_.size(); i-- > 0;) {
            const NodeId n = open_[i];
            const bool match = tag_ == Tag::Li ? is_html(n, Tag::Li)
                                               : (is_html(n, Tag::Dd) || is_html(n, Tag::Dt));
            if (match) {
                const Tag t = node(n).tag;
                generate_implied_end_tags(t);
                pop_until(t);
                break;
            }
            if (is_special(n) && !is_html(n, Tag::Address) && !is_html(n, Tag::Div) && !is_html(n, Tag::P))
                break;
        }
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        return true;
    }
    case Tag::Plaintext:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        tokenizer_.set_state(TokenizerState::PLAINTEXT);
        return true;
    case Tag::Button:
        if (has_in_scope(Tag::Button)) {
            generate_implied_end_tags();
            pop_until(Tag::Button);
        }
        reconstruct_formatting();
        insert_element();
        frameset_ok_ = false;
        return true;
    case Tag::A: {
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            const NodeId e = formatting_[i];
            if (e == kMarker) break;
            if (is_html(e, Tag::A)) {
                adoption_agency();
                remove_formatting(e);
                remove_from_stack(e);
                break;
            }
        }
        reconstruct_formatting();
        push_formatting(insert_element());
        return true;
    }
    case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
    case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        reconstruct_formatting();
        push_formatting(insert_element());
        return true;
    case Tag::Nobr:
        reconstruct_formatting();
        if (has_in_scope(Tag::Nobr)) {
            adoption_agency();
            reconstruct_formatting();
        }
        push_formatting(insert_element());
        return true;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
        reconstruct_formatting();
        insert_element();
        formatting_.push_back(kMarker);
        frameset_ok_ = false;
        return true;
    case Tag::Table:
        if (doc_.quirks_mode() != QuirksMode::Quirks && has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        frameset_ok_ = false;
        mode_ = Mode::InTable;
        return true;
    case Tag::Area: case Tag::Br: case Tag::Embed: case Tag::Img: case Tag::Keygen: case Tag::Wbr:
        reconstruct_formatting();
        insert_element();
        pop();
        frameset_ok_ = false;
        return true;
    case Tag::Input: {
        if (has_in_scope(Tag::Select)) pop_until(Tag::Select);
        reconstruct_formatting();
        insert_element();
        pop();
        const TokenAttribute* type = token_attribute("type");
        if (!type || !ascii_iequals(type->value, "hidden")) frameset_ok_ = false;
        return true;
    }
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
        insert_element();
        pop();
        return true;
    case Tag::Hr:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        if (has_in_scope(Tag::Select)) generate_implied_end_tags();
        insert_element();
        pop();
        frameset_ok_ = false;
        return true;
    case Tag::Image:
        token_.name = "img";
        tag_ = Tag::Img;
        return false;
    case Tag::Textarea:
        insert_element();
        skip_newline_ = true;
        tokenizer_.set_state(TokenizerState::RCDATA);
        original_mode_ = mode_;
        frameset_ok_ = false;
        mode_ = Mode::Text;
        return true;
    case Tag::Xmp:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        reconstruct_formatting();
        frameset_ok_ = false;
        insert_raw_text_element(TokenizerState::RAWTEXT);
        return true;
    case Tag::Iframe:
        frameset_ok_ = false;
        insert_raw_text_element(TokenizerState::RAWTEXT);
        return true;
    case Tag::Noembed: insert_raw_text_element(TokenizerState::RAWTEXT); return true;
    case Tag::Select:
        if (has_in_scope(Tag::Select)) {
            pop_until(Tag::Select);
            return true;
        }
        reconstruct_formatting();
        insert_element();
        frameset_ok_ = false;
        return true;
    case Tag::Optgroup:
    case Tag::Option:
        if (has_in_scope(Tag::Select)) generate_implied_end_tags(tag_ == Tag::Option ? Tag::Optgroup : Tag::Unknown);
        else if (current_is(Tag::Option)) pop();
        reconstruct_formatting();
        insert_element();
        return true;
    case Tag::Rb:
    case Tag::Rtc:
        if (has_in_scope(Tag::Ruby)) generate_implied_end_tags();
        insert_element();
        return true;
    case Tag::Rp:
    case Tag::Rt:
        if (has_in_scope(Tag::Ruby)) generate_implied_end_tags(Tag::Rtc);
        insert_element();
        return true;
    case Tag::Math:
    case Tag::Svg:
        reconstruct_formatting();
        insert_element(tag_ == Tag::Math ? Namespace::MathMl : Namespace::Svg);
        if (token_.self_closing) pop();
        return true;
    case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Frame: case Tag::Head:
    case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
        return true;
    default:
        reconstruct_formatting();
        insert_element();
        return true;
    }
}

bool TreeBuilder::text() {
    switch (token_.type) {
    case TokenType::Character: insert_characters(token_.data); return true;
    case TokenType::EndOfFile:
        pop();
        mode_ = original_mode_;
        return false;
    case TokenType::EndTag:
        pop();
        mode_ = original_mode_;
        return true;
    default: return true;
    }
}

bool TreeBuilder::in_table_anything_else() {
    foster_parenting_ = true;
    const bool done = in_body();
    foster_parenting_ = false;
    return done;
}

bool TreeBuilder::in_table() {
    switch (token_.type) {
    case TokenType::Character:
        if (is_html_of(current(), kTableTextContext)) {
            table_text_.clear();
            table_text_has_non_space_ = false;
            original_mode_ = mode_;
            mode_ = Mode::InTableText;
            return false;
        }
        return in_table_anything_else();
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::EndOfFile: return in_body();
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Caption:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            formatting_.push_back(kMarker);
            insert_element();
            mode_ = Mode::InCaption;
            return true;
        case Tag::Colgroup:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_element();
            mode_ = Mode::InColumnGroup;
            return true;
        case Tag::Col:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_html_element(Tag::Colgroup);
            mode_ = Mode::InColumnGroup;
            return false;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_element();
            mode_ = Mode::InTableBody;
            return true;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_html_element(Tag::Tbody);
            mode_ = Mode::InTableBody;
            return false;
        case Tag::Table:
            if (!has_in_scope(Tag::Table, Scope::Table)) return true;
            pop_until(Tag::Table);
            reset_insertion_mode();
            return false;
        case Tag::Style:
        case Tag::Script:
        case Tag::Template: return in_head();
        case Tag::Input: {
            const TokenAttribute* type = token_attribute("type");
            if (!type || !ascii_iequals(type->value, "hidden")) return in_table_anything_else();
            insert_element();
            pop();
            return true;
        }
        case Tag::Form:
            if (template_on_stack() || form_ != kNoNode) return true;
            form_ = insert_element();
            pop();
            return true;
        default: return in_table_anything_else();
        }
    case TokenType::EndTag:
        switch (tag_) {
        case Tag::Table:
            if (!has_in_scope(Tag::Table, Scope::Table)) return true;
            pop_until(Tag::Table);
            reset_insertion_mode();
            return true;
        case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html:
        case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead:
        case Tag::Tr:
            return true;
        case Tag::Template: return in_head();
        default: return in_table_anything_else();
        }
    }
    return true;
}

bool TreeBuilder::in_table_text() {
    if (token_.type == TokenType::Character) {
        if (token_.data.size() == 1 && token_.data[0] == '\0') return true;
        table_text_.append(token_.data);
        if (!table_text_has_non_space_ && !all_space(token_.data)) table_text_has_non_space_ = true;
        return true;
    }
    if (!table_text_.empty()) {
        if (table_text_has_non_space_) {
            // Processed as "anything else" in the table: foster-parented through in body.
            foster_parenting_ = true;
            reconstruct_formatting();
            insert_characters(table_text_);
            frameset_ok_ = false;
            foster_parenting_ = false;
        } else {
            insert_characters(table_text_);
        }
        table_text_.clear();
    }
    mode_ = original_mode_;
    return false;
}

bool TreeBuilder::in_caption() {
    const bool ends_caption =
        is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot,
                     Tag::Th, Tag::Thead, Tag::Tr}) ||
        is_end(Tag::Table);
    if (is_end(Tag::Caption) || ends_caption) {
        if (!has_in_scope(Tag::Caption, Scope::Table)) return true;
        generate_implied_end_tags();
        pop_until(Tag::Caption);
        clear_formatting_to_marker();
        mode_ = Mode::InTable;
        return !ends_caption;
    }
    if (is_end_of({Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot,
                   Tag::Th, Tag::Thead, Tag::Tr}))
        return true;
    return in_body();
}

bool TreeBuilder::in_column_group() {
    switch (token_.type) {
    case TokenType::Character:
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Col) {
            insert_element();
            pop();
            return true;
        }
        if (tag_ == Tag::Template) return in_head();
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Colgroup) {
            if (!current_is(Tag::Colgroup)) return true;
            pop();
            mode_ = Mode::InTable;
            return true;
        }
        if (tag_ == Tag::Col) return true;
        if (tag_ == Tag::Template) return in_head();
        break;
    case TokenType::EndOfFile: return in_body();
    }
    if (!current_is(Tag::Colgroup)) return true;
    pop();
    mode_ = Mode::InTable;
    return false;
}

bool TreeBuilder::in_table_body() {
    const auto body_scope = [this] {
        return has_in_scope(Tag::Tbody, Scope::Table) || has_in_scope(Tag::Thead, Scope::Table) ||
               has_in_scope(Tag::Tfoot, Scope::Table);
    };
    if (is_start(Tag::Tr)) {
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        insert_element();
        mode_ = Mode::InRow;
        return true;
    }
    if (is_start_of({Tag::Th, Tag::Td})) {
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        insert_html_element(Tag::Tr);
        mode_ = Mode::InRow;
        return false;
    }
    if (is_end_of({Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        if (!has_in_scope(tag_, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTable;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead}) ||
        is_end(Tag::Table)) {
        if (!body_scope()) return true;
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTable;
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th, Tag::Tr}))
        return true;
    return in_table();
}

bool TreeBuilder::in_row() {
    if (is_start_of({Tag::Th, Tag::Td})) {
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        insert_element();
        mode_ = Mode::InCell;
        formatting_.push_back(kMarker);
        return true;
    }
    if (is_end(Tag::Tr)) {
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr}) ||
        is_end(Tag::Table)) {
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (is_end_of({Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        if (!has_in_scope(tag_, Scope::Table)) return true;
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th}))
        return true;
    return in_table();
}

bool TreeBuilder::in_cell() {
    if (is_end_of({Tag::Td, Tag::Th})) {
        if (!has_in_scope(tag_, Scope::Table)) return true;
        generate_implied_end_tags();
        pop_until(tag_);
        clear_formatting_to_marker();
        mode_ = Mode::InRow;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                     Tag::Thead, Tag::Tr})) {
        if (!has_in_scope(Tag::Td, Scope::Table) && !has_in_scope(Tag::Th, Scope::Table)) return true;
        close_cell();
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html})) return true;
    if (is_end_of({Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        if (!has_in_scope(tag_, Scope::Table)) return true;
        close_cell();
        return false;
    }
    return in_body();
}

bool TreeBuilder::in_template() {
    const auto switch_to = [this](Mode m) {
        template_modes_.back() = m;
        mode_ = m;
        return false;
    };
    switch (token_.type) {
    case TokenType::Character:
    case TokenType::Comment:
    case TokenType::Doctype: return in_body();
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
        case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
            return in_head();
        case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            return switch_to(Mode::InTable);
        case Tag::Col: return switch_to(Mode::InColumnGroup);
        case Tag::Tr: return switch_to(Mode::InTableBody);
        case Tag::Td:
        case Tag::Th: return switch_to(Mode::InRow);
        default: return switch_to(Mode::InBody);
        }
    case TokenType::EndTag:
        if (tag_ == Tag::Template) return in_head();
        return true;
    case TokenType::EndOfFile:
        if (!template_on_stack()) return true;
        pop_until(Tag::Template);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
        return false;
    }
    return true;
}

bool TreeBuilder::after_body() {
    switch (token_.type) {
    case TokenType::Character: {
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        if (token_.data.empty()) return true;
        break;
    }
    case TokenType::Comment: insert_comment(open_[0]); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Html) {
            mode_ = Mode::AfterAfterBody;
            return true;
        }
        break;
    case TokenType::EndOfFile: return true;
    }
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::in_frameset() {
    switch (token_.type) {
    case TokenType::Character: {
        // Only the white space of a run is kept; other characters are ignored.
        std::string space;
        for (char c : token_.data)
            if (is_space(c)) space.push_back(c);
        insert_characters(space);
        return true;
    }
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Frameset: insert_element(); return true;
        case Tag::Frame:
            insert_element();
            pop();
            return true;
        case Tag::Noframes: return in_head();
        default: return true;
        }
    case TokenType::EndTag:
        if (tag_ == Tag::Frameset) {
            if (open_.size() == 1) return true;
            pop();
            if (!current_is(Tag::Frameset)) mode_ = Mode::AfterFrameset;
        }
        return true;
    case TokenType::EndOfFile: return true;
    }
    return true;
}

bool TreeBuilder::after_frameset() {
    switch (token_.type) {
    case TokenType::Character: {
        std::string space;
        for (char c : token_.data)
            if (is_space(c)) space.push_back(c);
        insert_characters(space);
        return true;
    }
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Noframes) return in_head();
        return true;
    case TokenType::EndTag:
        if (tag_ == Tag::Html) mode_ = Mode::AfterAfterFrameset;
        return true;
    case TokenType::EndOfFile: return true;
    }
    return true;
}

bool TreeBuilder::after_after_body() {
    switch (token_.type) {
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: return in_body();
    case TokenType::Character: {
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        if (token_.data.empty()) return true;
        break;
    }
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        break;
    case TokenType::EndOfFile: return true;
    default: break;
    }
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::after_after_frameset() {
    switch (token_.type) {
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: return in_body();
    case TokenType::Character: {
        std::string space;
        for (char c : token_.data)
            if (is_space(c)) space.push_back(c);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        return true;
    }
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Noframes) return in_head();
        return true;
    default: return true;
    }
}

bool TreeBuilder::foreign_content() {
    switch (token_.type) {
    case TokenType::Character:
        if (token_.data.size() == 1 && token_.data[0] == '\0') {
            insert_characters("\xEF\xBF\xBD");
            return true;
        }
        insert_characters(token_.data);
        if (frameset_ok_ && !all_space(token_.data)) frameset_ok_ = false;
        return true;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag: {
        const bool breakout =
            has(kForeignBreakout, tag_) ||
            (tag_ == Tag::Font && (token_attribute("color") || token_attribute("face") || token_attribute("size")));
        if (breakout) {
            while (!open_.empty() && node(current()).ns != Namespace::Html &&
                   !is_mathml_text_integration_point(current()) && !is_html_integration_point(current()))
                pop();
            return process_in_mode();
        }
        const Namespace ns = node(current()).ns;
        insert_element(ns);
        if (token_.self_closing) pop();
        return true;
    }
    case TokenType::EndTag: {
        if (tag_ == Tag::Br || tag_ == Tag::P) {
            while (!open_.empty() && node(current()).ns != Namespace::Html &&
                   !is_mathml_text_integration_point(current()) && !is_html_integration_point(current()))
                pop();
            return process_in_mode();
        }
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (i == 0) return true;
            const NodeId n = open_[i];
            const Node& e = node(n);
            if (e.ns != Namespace::Html && same_name(n, e.ns)) {
                while (open_.size() > i) pop();
                return true;
            }
            if (i - 1 < open_.size() && node(open_[i - 1]).ns == Namespace::Html) {
                return process_in_mode();
            }
        }
        return true;
    }
    case TokenType::EndOfFile: return true;
    }
    return true;
}

struct ShapeCount {
    std::size_t starts = 0, runs = 0, equals = 0;
};

// Eight bytes at a time, in a word (the byte loop would cost a tenth of the parse):
// the high bit of each byte of the result is set where the byte of w is c.
constexpr std::uint64_t kOnes = 0x0101010101010101u, kLow7 = 0x7F7F7F7F7F7F7F7Fu;
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The sum of the eight byte lanes of acc.
std::size_t lane_sum(std::uint64_t acc) {
    const std::uint64_t pairs = (acc & 0x00FF00FF00FF00FFu) + ((acc >> 8) & 0x00FF00FF00FF00FFu);
    return std::size_t((pairs * 0x0001000100010001u) >> 48);
}

ShapeCount count_shape(std::string_view input) {
    ShapeCount count;
    const char* p = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i + 9 <= n) {
        // Each lane counts one byte position: at most 255 words before it would overflow.
        std::uint64_t starts = 0, runs = 0, equals = 0;
        for (int k = 0; k < 255 && i + 9 <= n; ++k, i += 8) {
            const std::uint64_t w = load_word(p + i), next = load_word(p + i + 1);
            starts += (bytes_equal(w, '<') & ~bytes_equal(next, '/')) >> 7;
            runs += (bytes_equal(w, '>') & ~bytes_equal(next, '<')) >> 7;
            equals += bytes_equal(w, '=') >> 7;
        }
        count.starts += lane_sum(starts);
        count.runs += lane_sum(runs);
        count.equals += lane_sum(equals);
    }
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
    doc.reserve(nodes + nodes / 64 + 64, equals + equals / 32 + 16);
    TreeBuilder builder(doc, input, should_stop);
    builder.run();
    // The vectors double as they grow: up to half of them would be room never used.
    doc.shrink_to_fit();
    return doc;
}

}  // namespace

Document parse_html(std::string&& utf8, const std::function<bool()>& should_stop) {
    Document doc;
    const std::string_view input = doc.adopt_source(std::move(utf8));
    return build(std::move(doc), input, should_stop);
}

Document parse_html(std::shared_ptr<const void> owner, std::string_view utf8,
                    const std::function<bool()>& should_stop) {
    Document doc;
    const std::string_view input = doc.adopt_source(std::move(owner), utf8);
    return build(std::move(doc), input, should_stop);
}

Document parse_html(std::string_view utf8, const std::function<bool()>& should_stop) {
    return parse_html(std::string(utf8), should_stop);
}

Document parse_html(const char* utf8, const std::function<bool()>& should_stop) {
    return parse_html(std::string(utf8), should_stop);
}

}  // namespace zimbrel::html
