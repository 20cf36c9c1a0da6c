#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/result_item.h"

namespace zimbrel::crawl {

// One page to fetch, as the room hands it out.
struct PageTask {
    QString url;           // normalised
    int depth = 0;         // follow steps from a start page
    QByteArray token;      // the room's own handle for acknowledging (a stream entry id)
    int delivery = 1;      // how often the room has handed this page out
};

// A link a page gave, to be added to the frontier once unless it was seen before.
struct FoundLink {
    QString url;  // normalised
    int depth = 0;
};

// robots.txt of one origin as fetched: status 0 when it could not be fetched at all.
struct RobotsFile {
    long status = 0;
    QByteArray body;
};

// The answer to a page's first ask for its request.
struct FetchTurn {
    enum class Admission {
        admitted,  // `wait` is reserve_host's answer
        refused,   // past the cap: the page is let go
        later,     // the cap may yet allow it: ask again after `wait`
    };
    Admission admission = Admission::admitted;
    std::chrono::milliseconds wait{0};
};

struct RoomCounts {
    std::int64_t seen = 0;       // distinct URLs ever added
    std::int64_t queued = 0;     // waiting to be handed out
    std::int64_t in_flight = 0;  // handed out, not yet acknowledged
    std::int64_t done = 0;       // acknowledged with success (robots skips included)
    std::int64_t failed = 0;     // failed for good
    std::int64_t records = 0;    // records and items written
};

// The state a crawl shares between its fetchers: the frontier and seen-set, the records
// written, the politeness of each host and robots.txt of each origin. A one-machine
// crawl keeps it in memory (LocalRoom); a crawl over many machines keeps it in Redis.
// The crawl loop is the same over either. Every member may be called from any fetcher
// thread at once.
class CrawlRoom {
public:
    virtual ~CrawlRoom() = default;

    // Adds the start pages (depth 0) unless they were seen before: seeding twice, or
    // by a second worker, changes nothing.
    virtual void seed(const std::vector<FoundLink>& start_pages) = 0;

    // A page to fetch, waiting at most `wait` for one; none when nothing is ready.
    virtual std::optional<PageTask> take(std::chrono::milliseconds wait) = 0;

    // The page is done: its records are written, then each link that was never seen is
    // added, then the page is acknowledged, in that order, so that a crash in between
    // fetches the page again rather than losing what it gave.
    virtual void complete(const PageTask& page, ResultList&& records, const std::vector<FoundLink>& links) = 0;

    // The page failed with `error`. `transient` says whether fetching it again might
    // help (a connection failure, a time-out) rather than not (an HTTP error status, a
    // page that is not HTML); a room may retry a transient failure.
    virtual void fail(const PageTask& page, const QString& error, bool transient) = 0;

    // Called now and then while a page is slow, so that a room with leases keeps it.
    virtual void keep_alive(const PageTask& /*page*/) {}

    // Nothing queued and nothing in flight.
    virtual bool finished() = 0;

    // Set from outside the crawl (another machine's --stop), besides the local stop.
    virtual bool stop_requested() { return false; }

    virtual RoomCounts counts() = 0;

    // Politeness. Asks to start a request to `host`: zero when granted (release_host
    // must follow when the request ends), otherwise how long to wait before asking
    // again. Grants keep `gap` between two starts and at most `per_host` at once.
    virtual std::chrono::milliseconds reserve_host(const QString& host, std::chrono::milliseconds gap,
                                                   int per_host) = 0;
    virtual void release_host(const QString& host) = 0;

    // Whether one more page may be fetched under the crawl's cap (max_pages), counted when
    // yes, and if so reserve_host's answer for its first request. Asked once per page
    // just before its request, both together, so that a room whose every call is a round
    // trip answers in one or in none.
    virtual FetchTurn admit_and_reserve(int max_pages, const QString& host, std::chrono::milliseconds gap,
                                        int per_host) = 0;

    // robots.txt of an origin ("http://host:port"), fetched with `fetch` once for the
    // whole crawl; later calls, from any fetcher, get the stored file.
    virtual RobotsFile robots_file(const QString& origin, const std::function<RobotsFile()>& fetch) = 0;
};

}  // namespace zimbrel::crawl
