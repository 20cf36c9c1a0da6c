#include "engine/element_items.h"

#include <array>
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
    ItemBuilder(const html::ElementTable& table, const QString& url) : table_(table), url_(url) {}

    ResultItem build(const ElementRecord& record) {
        text_.clear();
        markup_.clear();
        html::render_element(*table_.document, record.node, text_, markup_);
        ResultItem item;
        item.add(QStringLiteral("tag"), tag_name(record));
        item.add(QStringLiteral("text"), QString::fromUtf8(text_.data(), qsizetype(text_.size())));
        item.add(QStringLiteral("html"), QString::fromUtf8(markup_.data(), qsizetype(markup_.size())));
        item.add(QStringLiteral("url"), url_);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        for (const html::Attribute attribute : table_.attributes(record))
            item.add(attribute_key(attribute), QString::fromUtf8(attribute.value.data(), qsizetype(attribute.value.size())));
        return item;
    }

private:
    // The tag in lower case: SVG's clipPath is reported as clippath.
    QString tag_name(const ElementRecord& record) {
        const bool known = record.is_html() && record.tag != html::Tag::Unknown;
        const auto slot = std::size_t(record.tag);
        if (known && !known_tags_[slot].isNull()) return known_tags_[slot];
        const std::string_view name = table_.name(record);
        QString out = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (QChar& c : out) {
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        }
        if (known) known_tags_[slot] = out;
        return out;
    }

    QString attribute_key(const html::Attribute& attribute) {
        const std::string_view name = attribute.name;
        for (const auto& [cached_name, cached_ns, key] : keys_) {
            if (cached_ns == attribute.ns && cached_name == name) return key;
        }
        QString key = QStringLiteral("attr_");
        switch (attribute.ns) {
        case html::AttributeNamespace::XLink: key += QLatin1String("xlink:"); break;
        case html::AttributeNamespace::Xml: key += QLatin1String("xml:"); break;
        case html::AttributeNamespace::Xmlns:
            if (name != "xmlns") key += QLatin1String("xmlns:");
            break;
        case html::AttributeNamespace::None: break;
        }
        key += QString::fromUtf8(name.data(), qsizetype(name.size()));
        // Pages with generated attribute names would grow this without end.
        if (keys_.size() < 64) keys_.push_back({std::string(name), attribute.ns, key});
        return key;
    }

    struct CachedKey {
        std::string name;
        html::AttributeNamespace ns;
        QString key;
    };

    const html::ElementTable& table_;
    const QString& url_;
    std::string text_;
    std::string markup_;
    std::array<QString, std::size_t(html::Tag::Unknown) + 1> known_tags_;
    std::vector<CachedKey> keys_;
};

}  // namespace

ResultList element_items(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                         const ItemBounds& bounds) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table, bounds.stop_requested);
    ResultList items;
    ItemBuilder builder(table, url);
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
    ItemBuilder builder(table, url);
    for (const std::uint32_t index : matches) take(builder.build(table[index]));
}

}  // namespace zimbrel
