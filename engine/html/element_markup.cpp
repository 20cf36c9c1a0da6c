#include "engine/html/element_markup.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/html/element_table.h"

namespace zimbrel::html {

namespace {

bool is_void(const GumboElement& element) {
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (element.tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Children whose text the serialiser writes as it is. noscript is not among them: this
// tree is built with scripting off, so its contents were parsed as markup.
bool holds_raw_text(const GumboElement& element) {
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (element.tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

bool hides_text(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEMPLATE) return true;
    const GumboElement& element = node->v.element;
    return element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           (element.tag == GUMBO_TAG_SCRIPT || element.tag == GUMBO_TAG_STYLE);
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

// Text and attribute values both get & < > and no-break space escaped (the standard
// escapes < and > in attribute values too since 2025); only attributes escape quotes.
void append_escaped(std::string& out, const char* text, bool attribute) {
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!kEscape.special[c]) continue;
        const char* replacement = nullptr;
        std::size_t consumed = 1;
        switch (c) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': if (attribute) replacement = "&quot;"; break;
        default:
            if (static_cast<unsigned char>(p[1]) == 0xA0) {
                replacement = "&nbsp;";
                consumed = 2;
            }
            break;
        }
        if (!replacement) continue;
        out.append(run, std::size_t(p - run));
        out.append(replacement);
        p += consumed - 1;
        run = p + 1;
    }
    out.append(run, std::size_t(p - run));
}

void append_attribute_name(std::string& out, const GumboAttribute& attribute) {
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: out.append("xlink:"); break;
    case GUMBO_ATTR_NAMESPACE_XML: out.append("xml:"); break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        if (std::strcmp(attribute.name, "xmlns") != 0) out.append("xmlns:");
        break;
    default: break;
    }
    out.append(attribute.name);
}

void append_start_tag(std::string& out, const GumboNode* node) {
    const GumboElement& element = node->v.element;
    out.push_back('<');
    out.append(element_name(node));
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out.push_back(' ');
        append_attribute_name(out, *attribute);
        out.append("=\"");
        append_escaped(out, attribute->value, true);
        out.push_back('"');
    }
    out.push_back('>');
}

void append_end_tag(std::string& out, const GumboNode* node) {
    out.append("</");
    out.append(element_name(node));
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

void append_trimmed(std::string& out, const char* text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const auto* end = begin + std::strlen(text);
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
    out.append(reinterpret_cast<const char*>(begin), std::size_t(end - begin));
}

struct Frame {
    const GumboNode* node;
    unsigned next_child;
    bool raw_text;   // text children written unescaped
    bool no_text;    // text below does not count for the item's text
};

}  // namespace

void render_element(const GumboNode* root, std::string& text, std::string& markup) {
    append_start_tag(markup, root);
    if (is_void(root->v.element)) return;
    std::vector<Frame> stack;
    stack.reserve(16);
    // The selected element's own script or style text counts; only nested ones are left out.
    stack.push_back({root, 0, holds_raw_text(root->v.element), root->type == GUMBO_NODE_TEMPLATE});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector& children = top.node->v.element.children;
        if (top.next_child == children.length) {
            append_end_tag(markup, top.node);
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[top.next_child++]);
        switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            append_start_tag(markup, child);
            if (is_void(child->v.element)) break;
            const bool no_text = top.no_text || hides_text(child);
            stack.push_back({child, 0, holds_raw_text(child->v.element), no_text});
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            if (top.raw_text)
                markup.append(child->v.text.text);
            else
                append_escaped(markup, child->v.text.text, false);
            if (!top.no_text) append_trimmed(text, child->v.text.text);
            break;
        case GUMBO_NODE_COMMENT:
            markup.append("<!--");
            markup.append(child->v.text.text);
            markup.append("-->");
            break;
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
}

void append_text_content(const GumboNode* root, std::string& out) {
    if (root->type == GUMBO_NODE_TEMPLATE) return;
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    stack.push_back({root, 0});
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (next == children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_ELEMENT)
            stack.push_back({child, 0});
        else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                 child->type == GUMBO_NODE_CDATA)
            out.append(child->v.text.text);
    }
}

}  // namespace zimbrel::html
