#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "engine/crawl/crawl_room.h"
#include "engine/crawl/job_file.h"
#include "engine/http/http_session.h"

namespace zimbrel::crawl {

// A page as another fetcher than the HTTP session gives it (the browser).
struct FetchedPage {
    QByteArray html;  // UTF-8
    QString url;      // where the page ended up
};

struct CrawlOptions {
    http::Timeouts timeouts;
    // The local stop (a signal, the window's Stop); asked often.
    std::function<bool()> stop_requested;
    // Console lines, one call at a time.
    std::function<void(const QString&)> progress;
    // Each record or item as it is made, one call at a time, before the room keeps it.
    std::function<void(const ResultItem&)> on_record;
    // When set, pages are fetched through it, one at a time, instead of over HTTP;
    // robots.txt is still read over HTTP. Throws Failure for a page that failed.
    std::function<FetchedPage(const QString& url)> fetch_page;
    // The first start page as fetched, before it is parsed, once per crawl, for the
    // window's live feedback; not for pages the browser read.
    std::function<void(const QString& url, const QByteArray& body, const QByteArray& content_type)> first_page;
    // How often the counts line is written while a crawl runs.
    std::chrono::milliseconds report_every{1000};
};

struct CrawlSummary {
    std::int64_t pages = 0;     // pages fetched and scraped
    std::int64_t records = 0;   // records and items made
    std::int64_t failures = 0;  // pages that failed
    std::int64_t skipped = 0;   // pages robots.txt refused
    bool stopped = false;
};

// Runs the job: seeds the room with the start pages, then fetches with the crawl's
// concurrency until the room has nothing left, the local stop is asked for or the room
// says stop. Blocks until every fetcher has ended. A page whose fetch a stop cut short is
// neither completed nor failed: the room may hand it out again. Throws Failure only
// for a job that cannot start (a selector that does not compile).
CrawlSummary run_crawl(const JobDefinition& job, CrawlRoom& room, const CrawlOptions& options);

// The origin robots.txt belongs to ("http://host:port" with the port only when it is not
// the scheme's default) and the path with query that it judges, of a normalised URL.
QString origin_of(const QString& normalized_url);
QString path_and_query_of(const QString& normalized_url);

}  // namespace zimbrel::crawl
