// The selector parser on any text, and every selector it accepts matched against a small
// page that has each structure the matchers walk (siblings, nesting, forms, text).
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/html/html_document.h"

namespace {

const zimbrel::html::HtmlDocument& page() {
    static const zimbrel::html::HtmlDocument document(
        "<!DOCTYPE html><html lang=en><body><div id=a class='x y'><p>one <b>two</b></p><span dir=rtl>three</span>"
        "<p title=t>four</p></div><ul><li>1<li class=x>2<li>3</ul><form><input type=checkbox checked>"
        "<select><option selected>o</select><fieldset disabled><input></fieldset></form><template><p></template>"
        "<svg><clipPath/></svg><table><tr><td>c</table></body></html>");
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto selector = zimbrel::css::Selector::parse(text);
        const auto found = zimbrel::css::select(selector, page().elements());
        // Document order, each element once.
        for (std::size_t i = 1; i < found.size(); ++i) {
            if (found[i - 1] >= found[i]) __builtin_trap();
        }
    } catch (const zimbrel::css::SelectorError& error) {
        if (!error.message().startsWith(QLatin1String("Invalid selector: "))) __builtin_trap();
    }
    return 0;
}
