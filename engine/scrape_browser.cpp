#include "engine/capabilities.h"
#include "engine/scraper_thread.h"
#include "engine/webdriver/chrome_browser.h"
#include "engine/webdriver/chrome_switches.h"
#include "engine/webdriver/command_interrupt.h"

namespace zimbrel {

namespace {

// 20 slices of 0.1 s: the one wait for scripts after the page has loaded.
constexpr int kSettleSlices = 20;

}  // namespace

ResultList ScraperThread::_scrape_with_browser(const QString& url, const QString& selector_type,
                                               const QString& selector) {
    if (!BROWSER_AVAILABLE) {
        throw Failure(QStringLiteral(
            "Browser scraping is not available: the browser-automation component is not installed"));
    }
    emit progress_update(QStringLiteral("Starting browser..."));
    const QStringList switches = webdriver::chrome_switches(webdriver::running_as_root());

    // From here on the browser is quit on every way out: explicitly below, and by its
    // destructor before any failure passes on.
    webdriver::ChromeBrowser browser(switches, browser_interrupt_.get());
    webdriver::WebDriverSession& session = browser.session();

    emit progress_update(QStringLiteral("Loading %1...").arg(url));
    session.navigate_to(url);

    for (int slice = 0; slice < kSettleSlices; ++slice) {
        if (_stopped()) {
            browser.quit();
            return {};
        }
        _sleep_slice();
    }

    QStringList elements;
    if (selector_type == QLatin1String("css"))
        elements = session.find_elements(QStringLiteral("css selector"), selector);
    else if (selector_type == QLatin1String("xpath"))
        elements = session.find_elements(QStringLiteral("xpath"), selector);
    // Any other type, regex included, selects nothing in the browser.

    ResultList items;
    for (const QString& element : elements) {
        if (_stopped()) break;
        ResultItem item;
        try {
            item.add(QStringLiteral("tag"), session.element_tag_name(element));
            item.add(QStringLiteral("text"), session.element_text(element));
            item.add(QStringLiteral("html"), session.element_property(element, QStringLiteral("outerHTML")).toString());
        } catch (const webdriver::CommandInterrupted&) {
            // A stop while an element is read keeps the items read before it, as a stop
            // seen between two elements does; the half-read one is dropped.
            break;
        }
        item.add(QStringLiteral("url"), url);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        item_bounds().charge(item);
        items.append(std::move(item));
    }
    browser.quit();
    return items;
}

}  // namespace zimbrel
