#include "engine/capabilities.h"
#include "engine/scraper_thread.h"

namespace zimbrel {

ResultList ScraperThread::_scrape_with_browser(const QString&, const QString&, const QString&) {
    // This build has no WebDriver client, so BROWSER_AVAILABLE is false and run() never
    // gets here; the guard protects direct calls.
    throw Failure(QStringLiteral(
        "Browser scraping is not available: the browser-automation component is not installed"));
}

}  // namespace zimbrel
