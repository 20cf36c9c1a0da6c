#include "engine/html/html_document.h"

#include <string>
#include <vector>

#include "engine/css/select.h"
#include "engine/html/arena.h"
#include "engine/html/element_markup.h"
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

// Builds the items of one selection. Keys and tag names repeat from item to item, so
// each distinct one is made once and then shared (QString is implicitly shared).
class ItemBuilder {
public:
    explicit ItemBuilder(const QString& url) : url_(url) {}

    ResultItem build(const ElementRecord& record) {
        text_.clear();
        markup_.clear();
        render_element(record.node, text_, markup_);
        ResultItem item;
        item.add(QStringLiteral("tag"), tag_name(record));
        item.add(QStringLiteral("text"), QString::fromUtf8(text_.data(), qsizetype(text_.size())));
        item.add(QStringLiteral("html"), QString::fromUtf8(markup_.data(), qsizetype(markup_.size())));
        item.add(QStringLiteral("url"), url_);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        const GumboVector& attributes = record.element().attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
            item.add(attribute_key(*attribute), QString::fromUtf8(attribute->value));
        }
        return item;
    }

private:
    // The tag in lower case: SVG's clipPath is reported as clippath.
    QString tag_name(const ElementRecord& record) {
        const bool known = record.is_html() && record.gumbo_tag() != GUMBO_TAG_UNKNOWN;
        if (known && !known_tags_[record.tag].isNull()) return known_tags_[record.tag];
        const std::string_view name = record.name();
        QString out = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (QChar& c : out) {
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        }
        if (known) known_tags_[record.tag] = out;
        return out;
    }

    QString attribute_key(const GumboAttribute& attribute) {
        const std::string_view name = attribute.name;
        for (const auto& [cached_name, cached_ns, key] : keys_) {
            if (cached_ns == attribute.attr_namespace && cached_name == name) return key;
        }
        QString key = QStringLiteral("attr_");
        switch (attribute.attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK: key += QLatin1String("xlink:"); break;
        case GUMBO_ATTR_NAMESPACE_XML: key += QLatin1String("xml:"); break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            if (name != "xmlns") key += QLatin1String("xmlns:");
            break;
        default: break;
        }
        key += QString::fromUtf8(name.data(), qsizetype(name.size()));
        // Pages with generated attribute names would grow this without end.
        if (keys_.size() < 64) keys_.push_back({std::string(name), attribute.attr_namespace, key});
        return key;
    }

    struct CachedKey {
        std::string name;
        GumboAttributeNamespaceEnum ns;
        QString key;
    };

    const QString& url_;
    std::string text_;
    std::string markup_;
    QString known_tags_[GUMBO_TAG_LAST + 1];
    std::vector<CachedKey> keys_;
};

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

ResultList HtmlDocument::element_items(const css::Selector& selector, const QString& url) const {
    ResultList items;
    for_each_item(selector, url, [&](ResultItem&& item) { items.append(std::move(item)); });
    return items;
}

void HtmlDocument::for_each_item(const css::Selector& selector, const QString& url,
                                 const std::function<void(ResultItem&&)>& take) const {
    const std::vector<std::uint32_t> matches = css::select(selector, impl_->table);
    ItemBuilder builder(url);
    for (const std::uint32_t index : matches) take(builder.build(impl_->table[index]));
}

QString decode_body_text(QByteArrayView body, QByteArrayView content_type) {
    // A byte-order mark outranks the header, as in a browser; the header outranks what
    // the bytes suggest.
    if (const SniffedEncoding bom = encoding_from_bom(body); !bom.name.isEmpty())
        return decode_in(body.sliced(bom.bom_length), bom.name);
    const QByteArrayView declared = charset_from_content_type(content_type);
    return decode_in(body, declared.isEmpty() ? sniff_encoding(body).name : declared);
}

}  // namespace zimbrel::html
