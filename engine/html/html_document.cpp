// Placeholder until the document layer lands: builds, selects nothing.
#include "engine/html/html_document.h"

#include "engine/css/selector.h"

namespace zimbrel::html {

struct HtmlDocument::Impl {};

HtmlDocument::HtmlDocument(QByteArrayView) : impl_(std::make_unique<Impl>()) {}
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;
QString HtmlDocument::encoding() const { return QStringLiteral("UTF-8"); }
ResultList HtmlDocument::element_items(const css::Selector&, const QString&) const { return {}; }
QString decode_body_text(QByteArrayView body, QByteArrayView) { return QString::fromUtf8(body); }

}  // namespace zimbrel::html
