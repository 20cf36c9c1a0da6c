/*
 * Turns the elements a selector matches into result items or UTF-8 views. The public functions
 * first run the whole selection over the document's element table, then walk the matching indexes
 * with one ItemBuilder. For each element the builder renders text and markup into buffers it
 * reuses, and its view points into those buffers or into the document. A ResultItem is decoded
 * from that view and owns its strings, so it may outlive the next element; a bare view may not.
 */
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

QString from_utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Builds the items of one selection. Keys and tag names repeat from item to item, so
// each distinct one is made once and then shared (QString is implicitly shared).
class ItemBuilder {
public:
    // The table is held by reference, so it must outlive the builder.
    explicit ItemBuilder(const html::ElementTable& table) : table_(table) {}

    // Valid until the next call or release_large().
    const ElementItemView& view(const ElementRecord& record) {
        pieces_.clear();
        text_.clear();
        markup_.clear();
        html::render_element(*table_.document, record.node, pieces_, markup_);
        view_.tag = tag_name(record);
        if (pieces_.size() == 1) {
            // The common case of one text node: read where the document holds it.
            view_.text = pieces_.front();
        } else {
            // Pieces join without a separator: "one " and "two" give "one two". The view is set
            // only after the last append, since growing the string may move its bytes. With no
            // pieces the text is empty.
            for (const std::string_view piece : pieces_) text_.append(piece);
            view_.text = text_;
        }
        view_.html = markup_;
        view_.attributes.clear();
        for (const html::Attribute attribute : table_.attributes(record))
            view_.attributes.push_back({attribute_key(attribute), attribute.value});
        return view_;
    }

    ResultItem build(const ElementRecord& record, const QString& url) {
        // The item must be made before release_large(), which may free the bytes the view points
        // to.
        ResultItem item = element_item(view(record), url, timestamp_now());
        release_large();
        return item;
    }

    // One element of megabytes (a page that is one long text) would otherwise keep the
    // buffers that large for the rest of the selection, beside everything made from them.
    void release_large() {
        // The limit is 1,048,576 bytes, tested against capacity because clear() leaves that
        // unchanged. With 16-byte views, pieces_ exceeds it above 65,536 entries.
        constexpr std::size_t kKeptBytes = std::size_t(1) << 20;
        if (text_.capacity() > kKeptBytes) std::string().swap(text_);
        if (markup_.capacity() > kKeptBytes) std::string().swap(markup_);
        if (pieces_.capacity() * sizeof(std::string_view) > kKeptBytes) std::vector<std::string_view>().swap(pieces_);
        // Cleared even when no buffer was freed, so that neither view can point at released bytes.
        view_.text = {};
        view_.html = {};
    }

private:
    // The tag in lower case: SVG's clipPath is reported as clippath.
    QString tag_name(const ElementRecord& record) {
        // Unknown elements share one tag value though their names differ, so a cached name would
        // be wrong for the next one. They and foreign elements are built afresh each time.
        const bool known = record.is_html() && record.tag != html::Tag::Unknown;
        const auto slot = std::size_t(record.tag);
        // A null string marks a slot not filled yet.
        if (known && !known_tags_[slot].isNull()) return known_tags_[slot];
        const std::string_view name = table_.name(record);
        QString out = from_utf8(name);
        for (QChar& c : out) {
            // Only ASCII letters change: 'P' (80) becomes 'p' (112).
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        }
        if (known) known_tags_[slot] = out;
        return out;
    }

    QString attribute_key(const html::Attribute& attribute) {
        const std::string_view name = attribute.name;
        for (const auto& [cached_name, cached_ns, key] : keys_) {
            // The namespace must match too: href alone gives attr_href, but in XLink it gives
            // attr_xlink:href.
            if (cached_ns == attribute.ns && cached_name == name) return key;
        }
        QString key = QStringLiteral("attr_");
        switch (attribute.ns) {
        case html::AttributeNamespace::XLink: key += QLatin1String("xlink:"); break;
        case html::AttributeNamespace::Xml: key += QLatin1String("xml:"); break;
        case html::AttributeNamespace::Xmlns:
            // The plain xmlns attribute becomes attr_xmlns, while xlink in this namespace becomes
            // attr_xmlns:xlink.
            if (name != "xmlns") key += QLatin1String("xmlns:");
            break;
        case html::AttributeNamespace::None: break;
        }
        key += from_utf8(name);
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
    std::vector<std::string_view> pieces_;
    std::string text_;
    std::string markup_;
    ElementItemView view_;
    std::array<QString, std::size_t(html::Tag::Unknown) + 1> known_tags_;
    std::vector<CachedKey> keys_;
};

}  // namespace

ResultItem element_item(const ElementItemView& view, const QString& url, const QString& timestamp) {
    ResultItem item;
    // Five fixed fields come before the attributes.
    item.reserve(5 + qsizetype(view.attributes.size()));
    item.add(QStringLiteral("tag"), view.tag);
    item.add(QStringLiteral("text"), from_utf8(view.text));
    item.add(QStringLiteral("html"), from_utf8(view.html));
    item.add(QStringLiteral("url"), url);
    item.add(QStringLiteral("timestamp"), timestamp);
    for (const ElementAttributeView& attribute : view.attributes) item.add(attribute.key, from_utf8(attribute.value));
    return item;
}

ResultList element_items(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                         const ItemBounds& bounds) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table, bounds.stop_requested);
    ResultList items;
    ItemBuilder builder(table);
    for (const std::uint32_t index : matches) {
        // Checked before each build, so a stop keeps the items already made.
        if (bounds.stopped()) break;
        ResultItem item = builder.build(table[index], url);
        // Charged before the move, while the item still holds its contents. If this throws, the
        // list built so far is lost with it.
        bounds.charge(item);
        items.append(std::move(item));
    }
    return items;
}

void for_each_element_item(const html::HtmlDocument& document, const css::Selector& selector, const QString& url,
                           const std::function<void(ResultItem&&)>& take) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table);
    ItemBuilder builder(table);
    // The selection is complete before the first call; after that, only an exception from take
    // ends the loop early.
    for (const std::uint32_t index : matches) take(builder.build(table[index], url));
}

void for_each_element_view(const html::HtmlDocument& document, const css::Selector& selector,
                           const std::function<void(const ElementItemView&)>& take) {
    const html::ElementTable& table = document.elements();
    const std::vector<std::uint32_t> matches = css::select(selector, table);
    ItemBuilder builder(table);
    for (const std::uint32_t index : matches) {
        take(builder.view(table[index]));
        // Runs after take returns, because the callback reads straight from these buffers.
        builder.release_large();
    }
}

}  // namespace zimbrel
