#include "engine/element_items.h"

#include <string>
#include <vector>

#include "engine/css/select.h"
#include "engine/html/element_markup.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"

namespace zimbrel {

namespace {

using html::ElementRecord;

// Builds the items of one selection. Keys and tag names repeat from item to item, so
// each distinct one is made once and then shared (QString is implicitly shared).
class ItemBuilder {
public:
    explicit ItemBuilder(const QString& url) : url_(url) {}

    ResultItem build(const ElementRecord& record) {
        text_.clear();
        markup_.clear();
        html::render_element(record.node, text_, markup_);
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

ResultList element_items(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                         const ItemBounds& bounds) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table, bounds.stop_requested);
    ResultList items;
    ItemBuilder builder(url);
    for (const std::uint32_t index : matches) {
        if (bounds.stopped()) break;
        ResultItem item = builder.build(table[index]);
        bounds.charge(item);
        items.append(std::move(item));
    }
    return items;
}

void for_each_element_item(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                           const std::function<void(ResultItem&&)>& take) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table);
    ItemBuilder builder(url);
    for (const std::uint32_t index : matches) take(builder.build(table[index]));
}

}  // namespace zimbrel
