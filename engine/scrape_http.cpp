/*
 * Fetches one page over HTTP and turns it into result items through a CSS selector or a regular
 * expression. The response passes a media type check, may be handed out by signal, and is parsed
 * before the selector type decides what searches it. A stop noticed after the fetch or during the
 * parse gives an empty list, while an unsuitable media type throws Failure.
 */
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

// Only regex gets the text media type test; every other selector type, known or not, needs HTML.
bool readable_as(const QByteArray& type, const QString& selector_type) {
    return selector_type == QLatin1String("regex") ? html::is_text_media_type(type) : html::is_html_media_type(type);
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
    // Read before the type check, so a stopped job ends quietly instead of failing over the page's
    // type.
    if (_stopped()) return {};
    if (const QByteArray type = html::media_type(response.content_type); !readable_as(type, selector_type))
        throw Failure(QStringLiteral("The page is %1, not HTML").arg(QString::fromLatin1(type)));
    // Emitted at most once while page_handed_ stays set, for the job's own URL only, and ahead of
    // the parse, so a stop during parsing cannot withhold it.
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
    // The pattern runs over text decoded from the response body, not over the parsed document.
    if (selector_type == QLatin1String("regex"))
        return regex_items(selector, html::decode_body_text(response.body, response.content_type), url,
                           item_bounds());
    if (selector_type == QLatin1String("css") && !selector.isEmpty())
        return element_items(document, compiled_selector(selector), url, item_bounds());
    // An empty CSS selector or an unknown selector type ends here with no items and no error.
    return {};
}

}  // namespace zimbrel
