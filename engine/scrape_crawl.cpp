#include <optional>

#include "engine/browser_pages.h"
#include "engine/crawl/crawl_run.h"
#include "engine/crawl/local_room.h"
#include "engine/scraper_thread.h"

namespace zimbrel {

ResultList ScraperThread::_scrape_crawl() {
    crawl::LocalRoom room;
    ResultList results;
    const ItemBounds bounds = item_bounds();
    crawl::CrawlOptions options;
    options.timeouts = session_timeouts;
    options.stop_requested = [this] { return _stopped(); };
    options.progress = [this](const QString& line) { emit progress_update(line); };
    // The window keeps every record of the job, so the job's memory bound holds here
    // as it does for a single page; the crawl itself stops once it runs out.
    std::optional<Failure> over_budget;
    options.on_record = [&](const ResultItem& record) {
        if (over_budget) return;
        try {
            bounds.charge(record);
            results.append(record);
        } catch (const Failure& failure) {
            over_budget.emplace(failure);
            requestInterruption();
        }
    };
    options.first_page = [this](const QString& url, const QByteArray& body, const QByteArray& content_type) {
        emit page_fetched(url, body, content_type);
    };
    run_crawl_by_method(job_definition, room, std::move(options), browser_interrupt_.get(), [this] { _sleep_slice(); });
    if (over_budget) throw *over_budget;
    return results;
}

}  // namespace zimbrel
