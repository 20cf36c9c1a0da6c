#pragma once

// The tree builder's state and the tables its insertion modes read, shared by the files
// that implement it (tree_builder.cpp: the stack of open elements, the list of active
// formatting elements, insertion and dispatch; in_body.cpp, in_body_end_tags.cpp,
// select_rules.cpp, table_modes.cpp and insertion_modes.cpp: the insertion modes). Nothing
// outside engine/html includes it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/html/ascii.h"
#include "engine/html/dom.h"
#include "engine/html/token.h"
#include "engine/html/tokenizer.h"

namespace zimbrel::html::tree_construction {

constexpr std::size_t kTagCount = std::size_t(Tag::Unknown) + 1;
constexpr std::size_t kStopCheckInterval = 4096;
constexpr NodeId kMarker = kNoNode;  // a marker in the list of active formatting elements

using TagSet = std::array<bool, kTagCount>;

constexpr TagSet tag_set(std::initializer_list<Tag> tags) {
    TagSet set{};
    for (Tag t : tags) set[std::size_t(t)] = true;
    return set;
}

// The standard's "special" category, HTML namespace part, without search, which Chromium 156
// treats as an ordinary element here (<em><search></em> leaves the search inside the em).
constexpr TagSet kSpecialHtml = tag_set({
    Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont,
    Tag::Bgsound, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center,
    Tag::Col, Tag::Colgroup, Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt,
    Tag::Embed, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form, Tag::Frame,
    Tag::Frameset, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Header,
    Tag::Hgroup, Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input, Tag::Keygen, Tag::Li,
    Tag::Link, Tag::Listing, Tag::Main, Tag::Marquee, Tag::Menu, Tag::Meta, Tag::Nav,
    Tag::Noembed, Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Ol, Tag::P, Tag::Param,
    Tag::Plaintext, Tag::Pre, Tag::Script, Tag::Section, Tag::Select, Tag::Source,
    Tag::Style, Tag::Summary, Tag::Table, Tag::Tbody, Tag::Td, Tag::Template, Tag::Textarea,
    Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr, Tag::Track, Tag::Ul, Tag::Wbr, Tag::Xmp,
});
constexpr TagSet kMathMlTextIntegration = tag_set({Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext});
constexpr TagSet kSvgHtmlIntegration = tag_set({Tag::Foreignobject, Tag::Desc, Tag::Title});
// "has an element in scope": the HTML elements that end every scope but table scope.
// Chromium 156 ends these scopes at a select element too (<p><select><p> nests the second
// p inside the select; <button><select></button> leaves the button open).
constexpr TagSet kScopeHtml = tag_set({Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td,
                                       Tag::Th, Tag::Marquee, Tag::Object, Tag::Template,
                                       Tag::Select});
constexpr TagSet kImpliedEnd = tag_set({Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option,
                                        Tag::P, Tag::Rb, Tag::Rp, Tag::Rt, Tag::Rtc});
constexpr TagSet kImpliedEndThorough =
    tag_set({Tag::Caption, Tag::Colgroup, Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option,
             Tag::P, Tag::Rb, Tag::Rp, Tag::Rt, Tag::Rtc, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
             Tag::Thead, Tag::Tr});
constexpr TagSet kHeadings = tag_set({Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
constexpr TagSet kFormatting =
    tag_set({Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr, Tag::S,
             Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U});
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

inline bool has(const TagSet& set, Tag t) { return set[std::size_t(t)]; }

// Per namespace and tag: which scopes the element ends (one bit per Scope, in its order)
// and whether it is special, read on every push onto the stack of open elements.
enum : std::uint8_t { kEndsDefault = 1, kEndsListItem = 2, kEndsButton = 4, kEndsTable = 8, kSpecial = 16 };

constexpr std::array<std::array<std::uint8_t, kTagCount>, 3> kStackFlags = [] {
    std::array<std::array<std::uint8_t, kTagCount>, 3> f{};
    for (std::size_t t = 0; t < kTagCount; ++t) {
        auto& html = f[std::size_t(Namespace::Html)][t];
        if (kScopeHtml[t]) html |= kEndsDefault | kEndsListItem | kEndsButton;
        if (Tag(t) == Tag::Ol || Tag(t) == Tag::Ul) html |= kEndsListItem;
        if (Tag(t) == Tag::Button) html |= kEndsButton;
        if (Tag(t) == Tag::Html || Tag(t) == Tag::Table || Tag(t) == Tag::Template) html |= kEndsTable;
        if (kSpecialHtml[t]) html |= kSpecial;
        auto& mathml = f[std::size_t(Namespace::MathMl)][t];
        if (kMathMlTextIntegration[t] || Tag(t) == Tag::AnnotationXml)
            mathml |= kEndsDefault | kEndsListItem | kEndsButton | kSpecial;
        auto& svg = f[std::size_t(Namespace::Svg)][t];
        if (kSvgHtmlIntegration[t]) svg |= kEndsDefault | kEndsListItem | kEndsButton | kSpecial;
    }
    return f;
}();

inline bool all_space(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_ascii_space);
}

// Chromium keeps frameset-ok over U+FFFD as over white space, wherever the U+FFFD came from
// (a NUL in foreign content, a character reference such as &#0;, the input itself).
inline bool all_space_or_replacement(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_ascii_space(s[i])) continue;
        if (s.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
        i += 2;
    }
    return true;
}

// Only the white space of a character run, in order (the frameset modes drop the rest).
inline std::string space_only(std::string_view data) {
    std::string space;
    for (char c : data)
        if (is_ascii_space(c)) space.push_back(c);
    return space;
}

// Removes and returns the leading white space of a character run.
inline std::string_view take_leading_space(std::string_view& data) {
    std::size_t n = 0;
    while (n < data.size() && is_ascii_space(data[n])) ++n;
    const std::string_view head = data.substr(0, n);
    data.remove_prefix(n);
    return head;
}

inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

inline bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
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
    bool in_body_start_tag();
    bool in_body_end_tag();
    bool in_body_select_start_tag();  // select, optgroup, option
    bool in_body_select_end_tag();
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
    // Whether SVG spells the lower-case tag name with capitals (clippath as clipPath).
    static bool svg_changes_case(std::string_view lower_name);
    static std::string_view svg_spelling(std::string_view lower_name);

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
    bool has_in_scope(Tag t, Scope scope = Scope::Default) const;
    bool has_of_in_scope(const TagSet& set, Scope scope = Scope::Default) const;
    bool has_node_in_scope(NodeId target) const;
    std::size_t stack_position(NodeId id) const;  // npos when not on the stack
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
    NodeId select_of(NodeId id) const;  // the drop-down select an element is in, if any
    void copy_option_into(NodeId option, NodeId selectedcontent);
    void selectedcontent_inserted(NodeId selectedcontent);
    void option_inserted(NodeId option);
    bool in_template_contents(NodeId id) const;
    // Inside a template's contents: notes text inserted under the selected option of a
    // select with selectedcontents, and copies that option once the token is done.
    void note_option_content(NodeId parent);
    void copy_changed_option();
    NodeId selected_option(NodeId select) const;
    NodeId deep_clone(NodeId node);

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
    // By the number of the interned name.
    std::unordered_map<NameId, std::uint32_t> unknown_open_;
    void index_push(std::uint32_t at);
    void unindex_from(std::size_t at);  // before the stack changes at and above at
    void index_from(std::size_t at);    // after
    std::vector<NodeId> formatting_;
    NodeId head_ = kNoNode;
    NodeId form_ = kNoNode;
    bool frameset_ok_ = true;
    bool foster_parenting_ = false;
    bool skip_newline_ = false;
    std::unordered_map<NodeId, std::vector<NodeId>> selectedcontents_;  // select -> its own
    std::unordered_map<NodeId, NodeId> selected_options_;  // select -> its selected option
    std::vector<NodeId> stale_selects_;         // whose closed selectedcontents wait for a copy
    std::size_t clone_budget_ = 0;              // nodes the copies may still create
    bool template_selectedcontent_ = false;     // a selectedcontent in a template's contents
    NodeId changed_option_ = kNoNode;           // whose content changed in this token

    std::string table_text_;
    bool table_text_has_non_space_ = false;

    // The text node whose data grows in text_buffer_ while runs that are not adjacent
    // in the input are appended to it; its data is set when another node takes its place.
    NodeId open_text_ = kNoNode;
    std::string text_buffer_;

    std::vector<StoredAttribute> attributes_;
};

}  // namespace zimbrel::html::tree_construction
