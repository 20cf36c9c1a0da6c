// Any bytes as a page: encoding sniffing, the parse, the element table, a few selections
// of different kinds and the items built from them, as a job does.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/html_document.h"

namespace {

const char* const kSelectors[] = {
    "*", "a[href], img[src]", "div p:nth-child(2n+1)", ":has(> p) span ~ b", ":not(:has(p ~ span)) div",
    "li:nth-last-of-type(odd) > *:empty", ":is(p, td):contains(\"a\")", "[lang|=en]:dir(rtl)",
    "input:checked, option:disabled, :read-write",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto selectors = [] {
        std::vector<zimbrel::css::Selector> out;
        for (const char* text : kSelectors) out.push_back(zimbrel::css::Selector::parse(QString::fromLatin1(text)));
        return out;
    }();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const zimbrel::html::HtmlDocument document(bytes);
    const QString url = QStringLiteral("http://127.0.0.1/page");
    for (const zimbrel::css::Selector& selector : selectors) {
        const zimbrel::ResultList items = zimbrel::element_items(document, selector, url);
        for (const zimbrel::ResultItem& item : items) {
            if (!item.contains(u"html") || !item.contains(u"timestamp")) __builtin_trap();
        }
    }
    (void)zimbrel::html::decode_body_text(bytes, "text/html; charset=shift_jis");
    (void)zimbrel::html::decode_body_text(bytes, {});
    return 0;
}
