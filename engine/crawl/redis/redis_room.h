#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/crawl/crawl_room.h"
#include "engine/crawl/job_file.h"
#include "engine/crawl/redis/redis_client.h"

namespace zimbrel::crawl {

// A worker whose job file is not the one the crawl runs.
class JobConflict : public Failure {
public:
    using Failure::Failure;
};

struct RedisRoomOptions {
    // A page held this long by a worker that stopped refreshing it is taken over.
    std::chrono::milliseconds lease = std::chrono::seconds(60);
    // How long Redis may be out of reach before a call gives up with RedisFailure.
    std::chrono::milliseconds patience = std::chrono::seconds(30);
    // Deliveries of a page without success before it goes to the dead stream.
    int max_deliveries = 3;
};

// One stored record or item of the crawl, as the records stream holds it.
struct StoredRecord {
    QByteArray key;  // the page's URL, a space and the record's index on the page
    ResultItem item;
};

struct DeadPage {
    QString url;
    QString error;
};

// The counts of a crawl as --status shows them.
struct RedisCrawlStatus {
    RoomCounts counts;
    std::int64_t dead = 0;
};

// The shared state of one crawl, named NAME, in Redis under keys "zimbrel:{NAME}:…" (one
// hash tag, so a Redis Cluster keeps the crawl on one slot):
//   job       the job file text the crawl runs (job_json of it)
//   seen:XXXX the fingerprints of every URL ever added, in 65,536 small sets of integers
//   frontier  a stream of pages (url, depth) read by the consumer group "workers"
//   records   a stream of records (key, kind, json)
//   dead      a stream of pages that failed for good (url, error)
//   errors    the last error of each page waiting for another try
//   counts    seen, acked, done, dead, records, admitted
//   tokens    admissions each worker claimed and has not yet reported used
//   token-leases  when each worker's claims lapse unless it refreshes them
//   host:H:*  the requests to host H in flight (a sorted set of holds) and the next start
//   robots    robots.txt of each origin; robots-lock:ORIGIN while one worker fetches it
//   stop      set by --stop
// A page's records, its new links and its acknowledgement are one script, so each page
// gives its records once however often it was fetched. Any number of rooms, in any
// number of processes, may work the same crawl.
//
// The members of CrawlRoom never throw, as the crawl loop's fetcher threads cannot carry
// an exception: once Redis has been out of reach for the patience, the room keeps the
// failure (lost()), asks the crawl to stop (stop_requested()), and from then on neither
// acknowledges nor adds anything, so nothing is taken for done that was not. The other
// members throw RedisFailure.
class RedisRoom final : public CrawlRoom {
public:
    // Throws RedisFailure when Redis cannot be reached within the options' patience.
    RedisRoom(const RedisAddress& address, const QString& crawl_name, RedisRoomOptions options = {});
    // Hands back the pages taken and neither completed nor failed, for another worker.
    ~RedisRoom() override;
    RedisRoom(const RedisRoom&) = delete;
    RedisRoom& operator=(const RedisRoom&) = delete;

    // Makes this room a worker of `job`: the first worker stores it; a later one whose
    // job differs gets JobConflict unless `replace`, which stores its own.
    void join(const JobDefinition& job, bool replace);
    // The job the crawl runs, when one was stored.
    std::optional<JobDefinition> stored_job();

    void seed(const std::vector<FoundLink>& start_pages) override;
    std::optional<PageTask> take(std::chrono::milliseconds wait) override;
    void complete(const PageTask& page, ResultList&& records, const std::vector<FoundLink>& links) override;
    void fail(const PageTask& page, const QString& error, bool transient) override;
    void keep_alive(const PageTask& page) override;
    bool finished() override;
    bool stop_requested() override;
    RoomCounts counts() override;
    std::chrono::milliseconds reserve_host(const QString& host, std::chrono::milliseconds gap, int per_host) override;
    void release_host(const QString& host) override;
    FetchTurn admit_and_reserve(int max_pages, const QString& host, std::chrono::milliseconds gap,
                                int per_host) override;
    RobotsFile robots_file(const QString& origin, const std::function<RobotsFile()>& fetch) override;

    // Why the room gave up on Redis, once it has.
    std::optional<QString> lost();

    // Sets the stop flag that every worker of the crawl reads.
    void request_stop();
    RedisCrawlStatus status();
    // Every stored record in the order stored; `take` returns false to end early.
    void for_each_record(const std::function<bool(StoredRecord&&)>& take);
    void for_each_dead(const std::function<void(const DeadPage&)>& take);

    const QByteArray& key_prefix() const { return prefix_; }
    RedisClient& client() { return client_; }

private:
    QByteArray key(const char* name) const { return prefix_ + name; }
    QByteArray seen_key(std::uint64_t fingerprint) const;
    void append_links(std::vector<QByteArray>& keys, std::vector<QByteArray>& arguments,
                      const std::vector<FoundLink>& links) const;
    QByteArray new_hold();
    void keep_hold(const QString& host, const QByteArray& hold, bool reusable);
    // Takes a place this worker keeps on the host between requests, if it has one.
    bool reuse_hold(const QString& host);
    // Gives back the places kept past their time, or all of them.
    void release_idle_holds(bool all);
    // Gives back the admissions claimed and not used, and reports the used ones.
    void return_admits(RedisClient& client);
    void hold_page(const QByteArray& token);
    void drop_page(const QByteArray& token);
    void refresh_loop();
    std::optional<PageTask> take_stale();
    std::vector<QByteArray> read_command() const;
    std::vector<PageTask> pages_read(const RedisValue& read);
    // Reads more pages ahead, without waiting, when few are left.
    void read_ahead_soon();
    // Runs a CrawlRoom member: a RedisFailure is kept and `fallback` returned instead.
    template <typename Result, typename Call>
    Result guarded(Result fallback, Call&& call);
    bool is_lost();

    RedisClient client_;
    QByteArray prefix_;
    RedisRoomOptions options_;
    QByteArray consumer_;

    std::mutex held_mutex_;
    QHash<QByteArray, int> held_pages_;                 // entry id -> how many takes hold it
    struct HostHold {
        QByteArray id;
        bool reusable = false;  // granted without a delay
        std::chrono::steady_clock::time_point granted;
        std::chrono::steady_clock::time_point idle_since;
    };
    QHash<QString, std::vector<HostHold>> held_hosts_;  // host -> the holds of requests under way
    QHash<QString, std::vector<HostHold>> idle_holds_;  // host -> holds kept for the next request
    std::vector<std::pair<QString, QByteArray>> stale_holds_;  // to be released
    std::uint64_t next_hold_ = 0;

    std::mutex admits_mutex_;
    int admits_ = 0;       // claimed and not yet used
    int admits_used_ = 0;  // used since the last claim was reported


    // Pages read ahead: each read from the frontier takes a few, to spare round trips.
    // They are held (their leases refreshed, handed back at the end) like taken pages.
    std::mutex read_ahead_mutex_;
    std::deque<PageTask> read_ahead_;
    bool reading_ahead_ = false;

    std::mutex stale_mutex_;
    QByteArray stale_cursor_ = "0-0";
    std::chrono::steady_clock::time_point next_stale_check_{};

    std::mutex lost_mutex_;
    std::optional<QString> lost_;

    std::mutex stop_mutex_;
    bool stop_seen_ = false;
    std::chrono::steady_clock::time_point next_stop_check_{};

    std::mutex refresh_mutex_;
    std::condition_variable refresh_wake_;
    bool closing_ = false;
    std::thread refresher_;
};

// The fingerprint kept of a normalised URL in the seen-sets: 64 bits of its SHA-256, the
// same in every process and on every machine.
std::uint64_t redis_url_fingerprint(const QString& normalized_url);

}  // namespace zimbrel::crawl
