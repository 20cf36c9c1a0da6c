/*
 * Loads a crawl's pages in a headless browser and hands each back as HTML, or leaves the crawl to
 * its own HTTP fetching. run_crawl_by_method puts a fetch function into the crawl's options, and
 * the crawl calls it for a page once the host's turn has come. One browser session serves
 * successive calls, so they must not overlap.
 */
#include "engine/browser_pages.h"

#include <optional>

#include <QThread>

#include "engine/capabilities.h"
#include "engine/webdriver/chrome_browser.h"
#include "engine/webdriver/chrome_switches.h"

namespace zimbrel {

namespace {

// 20 slices of 0.1 s: the wait for scripts after a page has loaded, as for one page.
constexpr int kSettleSlices = 20;

}  // namespace

BrowserPages::BrowserPages(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!BROWSER_AVAILABLE)
        throw Failure(QStringLiteral("Browser scraping is not available: the browser-automation component is not installed"));
}

BrowserPages::~BrowserPages() { quit(); }

void BrowserPages::quit() {
    if (!browser_) return;
    try {
        browser_->quit();
    } catch (...) {
    }
    // The pointer is cleared even when the browser's own quit threw, so the destructor after an
    // explicit quit() finds nothing to do, and a later fetch() would start a new browser.
    browser_.reset();
}

crawl::FetchedPage BrowserPages::fetch(const QString& url) {
    if (!browser_) {
        if (hooks_.progress) hooks_.progress(QStringLiteral("Starting browser..."));
        browser_ = std::make_unique<webdriver::ChromeBrowser>(webdriver::chrome_switches(webdriver::running_as_root()),
                                                              hooks_.interrupt);
    }
    webdriver::WebDriverSession& session = browser_->session();
    if (hooks_.progress) hooks_.progress(QStringLiteral("Loading %1...").arg(url));
    session.navigate_to(url);
    // A stop ends the wait at the next slice instead of after the full 2 s. The markup is still
    // read then, and the crawl drops the page.
    for (int slice = 0; slice < kSettleSlices && !(hooks_.stopped && hooks_.stopped()); ++slice) {
        if (hooks_.sleep_slice)
            hooks_.sleep_slice();
        else
            QThread::msleep(100);
    }
    const QStringList roots = session.find_elements(QStringLiteral("css selector"), QStringLiteral("html"));
    if (roots.isEmpty()) throw Failure(QStringLiteral("The browser shows no document"));
    crawl::FetchedPage page;
    // The doctype is not part of the element's markup; a page that needs a browser
    // today has one, and without it the tree would be read in quirks mode.
    page.html = "<!DOCTYPE html>" +
                session.element_property(roots.first(), QStringLiteral("outerHTML")).toString().toUtf8();
    page.url = session.element_property(roots.first(), QStringLiteral("baseURI")).toString();
    return page;
}

crawl::CrawlSummary run_crawl_by_method(const crawl::JobDefinition& job, crawl::CrawlRoom& room,
                                        crawl::CrawlOptions options, webdriver::CommandInterrupt* interrupt,
                                        std::function<void()> sleep_slice) {
    // Declared before run_crawl is called because the fetch function refers to it: the browser
    // outlives the fetchers and quits when this function is left, by return or by exception.
    std::optional<BrowserPages> browser;
    if (job.config.method == QLatin1String("browser")) {
        browser.emplace(BrowserPages::Hooks{interrupt, options.progress, options.stop_requested, std::move(sleep_slice)});
        options.fetch_page = [&browser](const QString& url) { return browser->fetch(url); };
    }
    return crawl::run_crawl(job, room, options);
}

}  // namespace zimbrel
