#pragma once

#include <QHash>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/crawl/crawl_room.h"

namespace zimbrel::crawl {

// The URLs waiting to be fetched, first in first out, packed one after another in large
// blocks: a million queued URLs of 80 bytes take some 90 MB rather than the 250 MB that
// a queue of QStrings would.
class PackedQueue {
public:
    void push(const QString& url, int depth);
    bool pop(QString& url, int& depth);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t bytes() const { return blocks_.size() * kBlockBytes; }

private:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    std::vector<std::vector<char>> blocks_;  // the first one is read from, the last one written to
    std::size_t read_block_ = 0;
    std::size_t read_at_ = 0;
    std::size_t count_ = 0;
};

// The crawl's shared state in this process's memory: a one-machine crawl. The seen-set
// keeps a 64-bit fingerprint of each normalised URL; two URLs of a crawl share one with a
// chance of about one in 10^7 for a million URLs, and the later one is then not fetched.
class LocalRoom final : public CrawlRoom {
public:
    LocalRoom() = default;

    void seed(const std::vector<FoundLink>& start_pages) override;
    std::optional<PageTask> take(std::chrono::milliseconds wait) override;
    void complete(const PageTask& page, ResultList&& records, const std::vector<FoundLink>& links) override;
    void fail(const PageTask& page, const QString& error, bool transient) override;
    bool finished() override;
    RoomCounts counts() override;
    std::chrono::milliseconds reserve_host(const QString& host, std::chrono::milliseconds gap, int per_host) override;
    void release_host(const QString& host) override;
    FetchTurn admit_and_reserve(int max_pages, const QString& host, std::chrono::milliseconds gap,
                                int per_host) override;
    RobotsFile robots_file(const QString& origin, const std::function<RobotsFile()>& fetch) override;

    // Bytes held by the frontier and the seen-set, for measurements.
    std::size_t state_bytes();

private:
    void add_locked(const FoundLink& link);

    std::mutex mutex_;
    std::condition_variable changed_;
    PackedQueue queue_;
    std::unordered_set<std::uint64_t> seen_;
    std::int64_t in_flight_ = 0;
    std::int64_t done_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t records_ = 0;
    std::atomic<std::int64_t> admitted_{0};

    struct HostState {
        std::chrono::steady_clock::time_point next_start{};
        int in_flight = 0;
    };
    std::mutex hosts_mutex_;
    QHash<QString, HostState> hosts_;

    struct RobotsEntry {
        bool ready = false;
        RobotsFile file;
    };
    std::mutex robots_mutex_;
    std::condition_variable robots_ready_;
    QHash<QString, RobotsEntry> robots_;
};

// The fingerprint the seen-sets keep of a normalised URL.
std::uint64_t url_fingerprint(const QString& normalized_url);

}  // namespace zimbrel::crawl
