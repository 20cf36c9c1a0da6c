#include <memory>

#include "engine/capabilities.h"
#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/html_document.h"
#include "engine/html/tree_builder.h"
#include "engine/regex_items.h"
#include "engine/scraper_thread.h"

namespace zimbrel {

namespace {

// The media type of a Content-Type value, in lower case and without its parameters; empty
// when the server sent none.
QByteArray media_type(const QByteArray& content_type) {
    const qsizetype semicolon = content_type.indexOf(';');
    return (semicolon < 0 ? content_type : content_type.left(semicolon)).trimmed().toLower();
}

// A page without a type is parsed, as a browser sniffs it. Any text, a regular expression
// can still read; a PDF, an image or an archive parsed as HTML gives nothing or items of
// binary noise.
bool readable_as(const QByteArray& type, const QString& selector_type) {
    if (type.isEmpty() || type == "text/html" || type == "application/xhtml+xml") return true;
    if (selector_type != QLatin1String("regex")) return false;
    return type.startsWith("text/") || type.endsWith("+xml") || type.endsWith("+json") ||
           type == "application/json" || type == "application/xml" || type == "application/javascript";
}

}  // namespace

ResultList ScraperThread::_scrape_with_http(const QString& url, const QString& selector_type,
                                            const QString& selector, bool use_headers) {
    if (!HTTP_AVAILABLE) {
        throw Failure(QStringLiteral(
            "HTTP scraping is not available: the HTTP client and HTML parser components are not installed"));
    }
    const auto session = _make_session(use_headers);
    emit progress_update(QStringLiteral("Fetching %1...").arg(url));
    const http::HttpResponse response = session->get(url);
    if (_stopped()) return {};
    if (const QByteArray type = media_type(response.content_type); !readable_as(type, selector_type))
        throw Failure(QStringLiteral("The page is %1, not HTML").arg(QString::fromLatin1(type)));
    if (config.method == QLatin1String("http") && url == config.url && !page_handed_) {
        page_handed_ = true;
        emit page_fetched(url, response.body, response.content_type);
    }

    emit progress_update(QStringLiteral("Parsing HTML..."));
    // The parser asks the flag every few thousand tokens, so that Stop ends a large
    // parse at once; a stopped parse gives no items, like a stopped fetch.
    std::unique_ptr<const html::HtmlDocument> parsed;
    try {
        parsed = std::make_unique<const html::HtmlDocument>(response.body, [this] { return _stopped(); });
    } catch (const html::ParseStopped&) {
        return {};
    }
    const html::HtmlDocument& document = *parsed;

    if (selector_type == QLatin1String("xpath")) {
        emit error_occurred(QStringLiteral(
            "XPath selectors work with the Browser method only. Switch the method to Browser "
            "to use XPath, or use a CSS selector with the HTTP method."));
        return {};
    }
    if (selector_type == QLatin1String("regex"))
        return regex_items(selector, html::decode_body_text(response.body, response.content_type), url,
                           item_bounds());
    if (selector_type == QLatin1String("css") && !selector.isEmpty())
        return element_items(document, compiled_selector(selector), url, item_bounds());
    return {};
}

}  // namespace zimbrel
