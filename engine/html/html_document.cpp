#include "engine/html/html_document.h"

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

GumboOutput* parse_into(Arena& arena, QByteArrayView utf8) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::gumbo_allocate;
    options.deallocator = &Arena::gumbo_release;
    options.userdata = &arena;
    // Parse errors are never read; recording them costs time and memory on messy pages.
    options.max_errors = 0;
    return gumbo_parse_with_options(&options, utf8.data(), std::size_t(utf8.size()));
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
    GumboOutput* output = parse_into(impl_->arena, utf8);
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
