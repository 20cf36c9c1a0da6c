#include "engine/html/element_markup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zimbrel::html {

namespace {

// Elements that serialise as void: the void elements and the legacy ones that the
// serialisation algorithm lists beside them.
bool is_void(const Node& node) {
    if (node.ns != Namespace::Html) return false;
    switch (node.tag) {
    case Tag::Area: case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Br: case Tag::Col:
    case Tag::Embed: case Tag::Frame: case Tag::Hr: case Tag::Img: case Tag::Input: case Tag::Keygen:
    case Tag::Link: case Tag::Meta: case Tag::Param: case Tag::Source: case Tag::Track: case Tag::Wbr:
        return true;
    default:
        return false;
    }
}

// Children whose text the serialiser writes as it is. noscript is not among them: this
// tree is built with scripting off, so its contents were parsed as markup.
bool holds_raw_text(const Node& node) {
    if (node.ns != Namespace::Html) return false;
    switch (node.tag) {
    case Tag::Style: case Tag::Script: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed:
    case Tag::Noframes: case Tag::Plaintext:
        return true;
    default:
        return false;
    }
}

bool is_template(const Node& node) { return node.ns == Namespace::Html && node.tag == Tag::Template; }

bool hides_text(const Node& node) {
    return node.ns == Namespace::Html && (node.tag == Tag::Template || node.tag == Tag::Script || node.tag == Tag::Style);
}

// Bytes that escaping may replace: & < > " and the lead byte of U+00A0.
struct EscapeTable {
    bool special[256] = {};
    constexpr EscapeTable() {
        special[static_cast<unsigned char>('&')] = true;
        special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('>')] = true;
        special[static_cast<unsigned char>('"')] = true;
        special[0xC2] = true;
    }
};
constexpr EscapeTable kEscape;

// Whether any of eight bytes at once may need escaping, by the carries of word
// arithmetic (exact for the word as a whole): a long text is mostly skipped this way.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & (kOnes * 0x80);
}
constexpr bool may_need_escape(std::uint64_t word) {
    return has_byte(word, '&') | has_byte(word, '<') | has_byte(word, '>') | has_byte(word, '"') |
           has_byte(word, 0xC2);
}

// The first byte from p on that escaping may replace, or end.
const unsigned char* next_special(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (may_need_escape(word)) break;
        p += 8;
    }
    while (p < end && !kEscape.special[*p]) ++p;
    return p;
}

// What escaping writes for the special byte at p, and how many bytes it replaces; no
// replacement for a quote in text or a 0xC2 that does not begin U+00A0.
struct Escape {
    std::string_view replacement;
    std::size_t consumed = 1;
};
Escape escape_at(const unsigned char* p, const unsigned char* end, bool attribute) {
    switch (*p) {
    case '&': return {"&amp;"};
    case '<': return {"&lt;"};
    case '>': return {"&gt;"};
    case '"': return {attribute ? "&quot;" : ""};
    default: return p + 1 < end && p[1] == 0xA0 ? Escape{"&nbsp;", 2} : Escape{};
    }
}

std::string_view as_chars(const unsigned char* p, const unsigned char* end) {
    return {reinterpret_cast<const char*>(p), std::size_t(end - p)};
}

// The bytes that escaping adds to text.
std::size_t escaped_growth(std::string_view text, bool attribute) {
    std::size_t growth = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while ((p = next_special(p, end)) < end) {
        const Escape escape = escape_at(p, end, attribute);
        if (!escape.replacement.empty()) growth += escape.replacement.size() - escape.consumed;
        p += escape.replacement.empty() ? 1 : escape.consumed;
    }
    return growth;
}

// Makes room in out for a long text and the end tags after it in one allocation: grown
// a step at a time, the markup of a page that is one long text would be copied by the
// end tag that follows it into a buffer twice its size, both held at once.
void reserve_for_long(std::string& out, std::string_view text, bool escaped, bool attribute) {
    constexpr std::size_t kLong = std::size_t(1) << 16;
    if (text.size() < kLong || out.capacity() - out.size() >= text.size() * 6) return;
    const std::size_t needed = out.size() + text.size() + (escaped ? escaped_growth(text, attribute) : 0);
    // Doubling still, when several long texts follow one another.
    if (needed > out.capacity()) out.reserve(std::max(needed + needed / 64 + 256, 2 * out.capacity()));
}

// Text and attribute values both get & < > and no-break space escaped (the standard
// escapes < and > in attribute values too since 2025); only attributes escape quotes.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
    reserve_for_long(out, text, true, attribute);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const unsigned char* run = p;
    while ((p = next_special(p, end)) < end) {
        const Escape escape = escape_at(p, end, attribute);
        if (escape.replacement.empty()) {
            ++p;
            continue;
        }
        out.append(as_chars(run, p));
        out.append(escape.replacement);
        p += escape.consumed;
        run = p;
    }
    out.append(as_chars(run, end));
}

void append_attribute_name(std::string& out, const Attribute& attribute) {
    switch (attribute.ns) {
    case AttributeNamespace::XLink: out.append("xlink:"); break;
    case AttributeNamespace::Xml: out.append("xml:"); break;
    case AttributeNamespace::Xmlns:
        if (attribute.name != "xmlns") out.append("xmlns:");
        break;
    case AttributeNamespace::None: break;
    }
    out.append(attribute.name);
}

void append_start_tag(std::string& out, const Document& document, NodeId element) {
    out.push_back('<');
    out.append(document.text(element));
    for (const Attribute attribute : document.attributes(element)) {
        out.push_back(' ');
        append_attribute_name(out, attribute);
        out.append("=\"");
        append_escaped(out, attribute.value, true);
        out.push_back('"');
    }
    out.push_back('>');
}

void append_end_tag(std::string& out, const Document& document, NodeId element) {
    out.append("</");
    out.append(document.text(element));
    out.push_back('>');
}

// Unicode white space as QString::trimmed() sees it, in UTF-8: ASCII blanks and
// controls 9 to 13, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. Returns the length of the white-space character at p, or 0.
std::size_t space_at(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c == ' ' || (c >= 9 && c <= 13)) return 1;
    if (c < 0xC2) return 0;
    const std::size_t left = std::size_t(end - p);
    if (c == 0xC2) return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
    if (left < 3) return 0;
    if (c == 0xE1) return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
    if (c == 0xE2) {
        if (p[1] == 0x80 && (p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) return 3;
        return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;
    }
    if (c == 0xE3) return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
    return 0;
}

std::size_t space_before(const unsigned char* begin, const unsigned char* end) {
    if (end - begin >= 1 && space_at(end - 1, end) == 1) return 1;
    if (end - begin >= 2 && space_at(end - 2, end) == 2) return 2;
    if (end - begin >= 3 && space_at(end - 3, end) == 3) return 3;
    return 0;
}

std::string_view trimmed(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    while (begin < end) {
        const std::size_t n = space_at(begin, end);
        if (!n) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = space_before(begin, end);
        if (!n) break;
        end -= n;
    }
    return {reinterpret_cast<const char*>(begin), std::size_t(end - begin)};
}

struct Frame {
    NodeId element;
    NodeId next_child;
    bool raw_text;   // text children written unescaped
    bool no_text;    // text below does not count for the item's text
};

// A template's children, for the serialiser, are those of its contents.
NodeId first_serialised_child(const Document& document, NodeId id) {
    const Node& element = document.node(id);
    if (is_template(element)) {
        const NodeId contents = document.template_contents(id);
        if (contents != kNoNode) return document.node(contents).first_child;
    }
    return element.first_child;
}

// add_text takes each trimmed, non-empty piece of the item's text in document order.
template <typename AddText>
void render(const Document& document, NodeId root, AddText&& add_text, std::string& markup) {
    const Node& root_node = document.node(root);
    append_start_tag(markup, document, root);
    if (is_void(root_node)) return;
    // Kept between calls: an item per element would otherwise allocate it afresh.
    thread_local std::vector<Frame> stack;
    stack.clear();
    // The selected element's own script or style text counts; only nested ones are left out.
    stack.push_back({root, first_serialised_child(document, root), holds_raw_text(root_node), is_template(root_node)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == kNoNode) {
            append_end_tag(markup, document, top.element);
            stack.pop_back();
            continue;
        }
        const NodeId id = top.next_child;
        const Node& child = document.node(id);
        top.next_child = child.next_sibling;
        switch (child.kind) {
        case NodeKind::Element: {
            append_start_tag(markup, document, id);
            if (is_void(child)) break;
            const bool no_text = top.no_text || hides_text(child);
            stack.push_back({id, first_serialised_child(document, id), holds_raw_text(child), no_text});
            break;
        }
        case NodeKind::Text:
            if (top.raw_text) {
                reserve_for_long(markup, document.text(child), false, false);
                markup.append(document.text(child));
            }
            else {
                append_escaped(markup, document.text(child), false);
            }
            if (!top.no_text) {
                const std::string_view piece = trimmed(document.text(child));
                if (!piece.empty()) add_text(piece);
            }
            break;
        case NodeKind::Comment:
            markup.append("<!--");
            markup.append(document.text(child));
            markup.append("-->");
            break;
        case NodeKind::ProcessingInstruction:
            markup.append("<?");
            markup.append(document.text(child));
            markup.append("?>");
            break;
        case NodeKind::Document:
        case NodeKind::Fragment:
        case NodeKind::Doctype:
            break;
        }
    }
}

}  // namespace

void render_element(const Document& document, NodeId root, std::string& text, std::string& markup) {
    render(document, root, [&](std::string_view piece) { text.append(piece); }, markup);
}

void render_element(const Document& document, NodeId root, std::vector<std::string_view>& text_pieces,
                    std::string& markup) {
    render(document, root, [&](std::string_view piece) { text_pieces.push_back(piece); }, markup);
}

namespace {

// Every text node below root in document order; the subtrees of elements that `skip`
// names are left out. Template contents are not children of the template, so they are
// never reached.
template <typename Skip>
void append_descendant_text(const Document& document, NodeId root, std::string& out, Skip skip) {
    std::vector<NodeId> stack;
    NodeId next = document.node(root).first_child;
    while (true) {
        if (next == kNoNode) {
            if (stack.empty()) break;
            next = stack.back();
            stack.pop_back();
            continue;
        }
        const Node& node = document.node(next);
        next = node.next_sibling;
        if (node.kind == NodeKind::Text) {
            out.append(document.text(node));
        } else if (node.kind == NodeKind::Element && node.first_child != kNoNode && !skip(node)) {
            stack.push_back(next);
            next = node.first_child;
        }
    }
}

}  // namespace

void append_text_content(const Document& document, NodeId root, std::string& out) {
    append_descendant_text(document, root, out, [](const Node&) { return false; });
}

void append_item_text(const Document& document, NodeId root, std::string& out) {
    // As in render_element: the element's own script or style text counts, a template's
    // never does, and nested script, style and template text is left out.
    if (is_template(document.node(root))) return;
    append_descendant_text(document, root, out, [](const Node& node) { return hides_text(node); });
}

}  // namespace zimbrel::html
