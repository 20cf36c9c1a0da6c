#include "engine/html/html_document.h"

#include <utility>
#include <vector>

#include "engine/html/arena.h"
#include "engine/html/element_table.h"
#include "engine/html/encoding.h"

namespace zimbrel::html {

struct HtmlDocument::Impl {
    QByteArrayView encoding;
    Arena arena;
    ElementTable table;
};

namespace {

GumboOutput* parse_into(Arena& arena, QByteArrayView utf8, int max_errors) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::gumbo_allocate;
    options.deallocator = &Arena::gumbo_release;
    options.userdata = &arena;
    options.max_errors = max_errors;
    return gumbo_parse_with_options(&options, utf8.data(), std::size_t(utf8.size()));
}

bool is_space_or_solidus(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/'; }

// Once gumbo has stopped recording errors, a duplicate attribute without a value leaves
// its name in the tag buffer and the next name is appended to it (<p a b a c> gives an
// attribute "ac"). Such a name's source text then spans both names and the space or
// solidus between them, which a real attribute name never holds.
bool has_glued_attribute_name(const GumboOutput& output) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{output.document, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (next == children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboVector& attributes = child->v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const GumboStringPiece& source = static_cast<const GumboAttribute*>(attributes.data[i])->original_name;
            for (std::size_t k = 0; k < source.length; ++k) {
                if (is_space_or_solidus(source.data[k])) return true;
            }
        }
        stack.push_back({child, 0});
    }
    return false;
}

// Recording parse errors copies the stack of open elements into each one, which is
// quadratic on deeply nested pages, so the first parse records none. Only a page that
// hit the glued-name fault is parsed again with every error recorded, which keeps the
// tag buffer right; the first tree stays in the arena until the document goes.
GumboOutput* parse_document(Arena& arena, QByteArrayView utf8) {
    GumboOutput* output = parse_into(arena, utf8, 0);
    if (has_glued_attribute_name(*output)) output = parse_into(arena, utf8, -1);
    return output;
}

}  // namespace

HtmlDocument::HtmlDocument(QByteArrayView bytes) : impl_(std::make_unique<Impl>()) {
    const SniffedEncoding sniffed = sniff_encoding(bytes);
    impl_->encoding = sniffed.name;
    const QByteArrayView content = bytes.sliced(sniffed.bom_length);
    // UTF-8 goes to the parser as it is (gumbo replaces malformed sequences itself);
    // anything else is transcoded once.
    QByteArray transcoded;
    QByteArrayView utf8 = content;
    if (sniffed.name != "UTF-8") {
        transcoded = decode_in(content, sniffed.name).toUtf8();
        utf8 = transcoded;
    }
    GumboOutput* output = parse_document(impl_->arena, utf8);
    // The output lives in the arena and goes with it; index_elements detaches the tree
    // from the source buffer, which may go away after this constructor.
    impl_->table = index_elements(*output, impl_->arena, std::size_t(utf8.size()));
}

HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

QString HtmlDocument::encoding() const { return QString::fromLatin1(impl_->encoding); }

const ElementTable& HtmlDocument::elements() const { return impl_->table; }

std::size_t HtmlDocument::tree_bytes() const { return impl_->arena.used_bytes(); }

QString decode_body_text(QByteArrayView body, QByteArrayView content_type) {
    // A byte-order mark outranks the header, as in a browser; the header outranks what
    // the bytes suggest.
    if (const SniffedEncoding bom = encoding_from_bom(body); !bom.name.isEmpty())
        return decode_in(body.sliced(bom.bom_length), bom.name);
    const QByteArrayView declared = charset_from_content_type(content_type);
    return decode_in(body, declared.isEmpty() ? sniff_encoding(body).name : declared);
}

}  // namespace zimbrel::html
