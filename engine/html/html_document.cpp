#include "engine/html/html_document.h"

#include <string>

#include "engine/html/dom.h"
#include "engine/html/element_table.h"
#include "engine/html/encoding.h"
#include "engine/html/tree_builder.h"

namespace zimbrel::html {

struct HtmlDocument::Impl {
    QByteArrayView encoding;
    Document tree;
    ElementTable table;  // refers to tree, so the Impl never moves (it lives on the heap)
};

namespace {

// The parser reads UTF-8; valid UTF-8 goes to it as it is, anything else is decoded once,
// malformed sequences becoming U+FFFD as a browser's decoder makes them.
std::string parser_input(QByteArrayView content, QByteArrayView encoding) {
    if (encoding == "UTF-8" && is_valid_utf8(content)) return std::string(content.data(), std::size_t(content.size()));
    return decode_in(content, encoding).toStdString();
}

}  // namespace

HtmlDocument::HtmlDocument(QByteArrayView bytes, const std::function<bool()>& should_stop)
    : impl_(std::make_unique<Impl>()) {
    const SniffedEncoding sniffed = sniff_encoding(bytes);
    impl_->encoding = sniffed.name;
    impl_->tree = parse_html(parser_input(bytes.sliced(sniffed.bom_length), sniffed.name), should_stop);
    impl_->table = index_elements(impl_->tree);
}

HtmlDocument::HtmlDocument(Shared shared, const std::function<bool()>& should_stop)
    : impl_(std::make_unique<Impl>()) {
    const QByteArray& bytes = shared.bytes;
    const SniffedEncoding sniffed = sniff_encoding(bytes);
    impl_->encoding = sniffed.name;
    const QByteArrayView content = QByteArrayView(bytes).sliced(sniffed.bom_length);
    // An array made by QByteArray::fromRawData has no capacity: it does not own its bytes,
    // which may go before the document does.
    if (sniffed.name == "UTF-8" && !content.isEmpty() && bytes.capacity() >= bytes.size() && is_valid_utf8(content)) {
        impl_->tree = parse_html(std::make_shared<const QByteArray>(bytes),
                                 std::string_view(content.data(), std::size_t(content.size())), should_stop);
    } else {
        impl_->tree = parse_html(parser_input(content, sniffed.name), should_stop);
    }
    impl_->table = index_elements(impl_->tree);
}

HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

QString HtmlDocument::encoding() const { return QString::fromLatin1(impl_->encoding); }

const ElementTable& HtmlDocument::elements() const { return impl_->table; }

const Document& HtmlDocument::tree() const { return impl_->tree; }

std::size_t HtmlDocument::tree_bytes() const { return impl_->tree.memory_bytes() + impl_->table.elements.capacity() * sizeof(ElementRecord); }

QString decode_body_text(QByteArrayView body, QByteArrayView content_type) {
    // A byte-order mark outranks the header, as in a browser; the header outranks what
    // the bytes suggest.
    if (const SniffedEncoding bom = encoding_from_bom(body); !bom.name.isEmpty())
        return decode_in(body.sliced(bom.bom_length), bom.name);
    const QByteArrayView declared = charset_from_content_type(content_type);
    return decode_in(body, declared.isEmpty() ? sniff_encoding(body).name : declared);
}

QByteArray media_type(QByteArrayView content_type) {
    const qsizetype semicolon = content_type.indexOf(';');
    return (semicolon < 0 ? content_type : content_type.first(semicolon)).trimmed().toByteArray().toLower();
}

bool is_html_media_type(QByteArrayView type) {
    return type.isEmpty() || type == "text/html" || type == "application/xhtml+xml";
}

bool is_text_media_type(QByteArrayView type) {
    return is_html_media_type(type) || type.startsWith("text/") || type.endsWith("+xml") || type.endsWith("+json") ||
           type == "application/json" || type == "application/xml" || type == "application/javascript";
}

}  // namespace zimbrel::html
