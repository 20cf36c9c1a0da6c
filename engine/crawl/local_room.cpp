/*
 * Keeps the state of a crawl in memory: pages to fetch, URLs seen, counts, the pace per host and
 * the robots files. A link from seed or complete passes the seen set into the queue, leaves it by
 * take and ends in complete or fail. admit_and_reserve claims a place under the page limit and
 * tries for a slot at the host, which release_host gives back. Queue and counts share one mutex;
 * hosts and robots files have their own.
 */
#include "engine/crawl/local_room.h"

#include <cstring>
#include <string_view>

namespace zimbrel::crawl {

std::uint64_t url_fingerprint(const QString& normalized_url) {
    // FNV-1a over the UTF-16 units, then a final mix so that URLs differing only at the
    // end spread over the whole word.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const QChar c : normalized_url) {
        h ^= c.unicode();
        h *= 0x100000001b3ull;
    }
    // Multiplying carries a change only towards the higher bits; the shifts bring the upper half
    // down again. Each step can be undone, so the mix adds no collisions.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Each record is the length, the depth and the UTF-8 bytes back to back: with a four-byte int, an
// 11-byte URL takes 19 bytes.
void PackedQueue::push(const QString& url, int depth) {
    const QByteArray bytes = url.toUtf8();
    const std::uint32_t length = std::uint32_t(bytes.size());
    const std::size_t need = sizeof length + sizeof depth + length;
    // A record never spans two blocks. One larger than kBlockBytes gets a block of its own size,
    // and the reserve keeps the inserts from reallocating.
    if (blocks_.empty() || blocks_.back().size() + need > std::max(kBlockBytes, need)) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, need));
    }
    std::vector<char>& block = blocks_.back();
    const char* length_bytes = reinterpret_cast<const char*>(&length);
    const char* depth_bytes = reinterpret_cast<const char*>(&depth);
    block.insert(block.end(), length_bytes, length_bytes + sizeof length);
    block.insert(block.end(), depth_bytes, depth_bytes + sizeof depth);
    block.insert(block.end(), bytes.constData(), bytes.constData() + length);
    ++count_;
}

bool PackedQueue::pop(QString& url, int& depth) {
    if (count_ == 0) return false;
    while (read_at_ >= blocks_[read_block_].size()) {
        ++read_block_;
        read_at_ = 0;
    }
    const std::vector<char>& block = blocks_[read_block_];
    std::uint32_t length = 0;
    // Records lie at any offset, so the numbers are copied out and not read through a cast
    // pointer.
    std::memcpy(&length, block.data() + read_at_, sizeof length);
    std::memcpy(&depth, block.data() + read_at_ + sizeof length, sizeof depth);
    url = QString::fromUtf8(block.data() + read_at_ + sizeof length + sizeof depth, qsizetype(length));
    read_at_ += sizeof length + sizeof depth + length;
    --count_;
    // A block read to its end is given back at once; the one being written stays.
    if (read_at_ >= block.size() && read_block_ + 1 < blocks_.size()) {
        blocks_[read_block_] = {};
        ++read_block_;
        read_at_ = 0;
        // Erasing moves all later entries down, so it waits until more than 64 blocks have been
        // read.
        if (read_block_ > 64) {
            blocks_.erase(blocks_.begin(), blocks_.begin() + std::ptrdiff_t(read_block_));
            read_block_ = 0;
        }
    }
    if (count_ == 0) {
        blocks_.clear();
        read_block_ = 0;
        read_at_ = 0;
    }
    return true;
}

// The caller holds mutex_. A URL stays in the seen set after it is popped, so it is queued once
// per crawl, at the depth it was first found with.
void LocalRoom::add_locked(const FoundLink& link) {
    if (link.url.isEmpty()) return;
    if (!seen_.insert(url_fingerprint(link.url)).second) return;
    queue_.push(link.url, link.depth);
}

void LocalRoom::seed(const std::vector<FoundLink>& start_pages) {
    {
        const std::lock_guard lock(mutex_);
        for (const FoundLink& link : start_pages) add_locked(link);
    }
    changed_.notify_all();
}

std::optional<PageTask> LocalRoom::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Also wakes when nothing is in flight, since then no new links can come. An empty result may
    // be a timeout too; finished() tells the two apart.
    changed_.wait_for(lock, wait, [this] { return !queue_.empty() || in_flight_ == 0; });
    PageTask page;
    if (!queue_.pop(page.url, page.depth)) return std::nullopt;
    ++in_flight_;
    return page;
}

FetchTurn LocalRoom::admit_and_reserve(int max_pages, const QString& host, std::chrono::milliseconds gap,
                                       int per_host) {
    std::int64_t admitted = admitted_.load();
    while (admitted < max_pages) {
        // A failed exchange reloads admitted, so the limit is tested again: at 999 of 1000, one of
        // two threads gets the last place. The place stays taken even if the host asks for a wait,
        // so a retry belongs to reserve_host.
        if (admitted_.compare_exchange_weak(admitted, admitted + 1))
            return FetchTurn{FetchTurn::Admission::admitted, reserve_host(host, gap, per_host)};
    }
    return FetchTurn{FetchTurn::Admission::refused, {}};
}

void LocalRoom::complete(const PageTask&, ResultList&& records, const std::vector<FoundLink>& links) {
    {
        const std::lock_guard lock(mutex_);
        // Only the number of records is kept. The links go in under the same lock that lowers
        // in_flight_, or finished() could see an empty queue too early.
        records_ += records.size();
        for (const FoundLink& link : links) add_locked(link);
        --in_flight_;
        ++done_;
    }
    changed_.notify_all();
}

void LocalRoom::fail(const PageTask&, const QString&, bool) {
    {
        const std::lock_guard lock(mutex_);
        --in_flight_;
        ++failed_;
    }
    changed_.notify_all();
}

bool LocalRoom::finished() {
    const std::lock_guard lock(mutex_);
    return queue_.empty() && in_flight_ == 0;
}

RoomCounts LocalRoom::counts() {
    const std::lock_guard lock(mutex_);
    RoomCounts counts;
    counts.seen = std::int64_t(seen_.size());
    counts.queued = std::int64_t(queue_.size());
    counts.in_flight = in_flight_;
    counts.done = done_;
    counts.failed = failed_;
    counts.records = records_;
    return counts;
}

// Zero means the slot is taken and must be released; anything else is a time to wait with nothing
// reserved.
std::chrono::milliseconds LocalRoom::reserve_host(const QString& host, std::chrono::milliseconds gap, int per_host) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const std::lock_guard lock(hosts_mutex_);
    HostState& state = hosts_[host];
    if (state.in_flight >= per_host) return milliseconds(5);
    // Rounding down could turn 0.4 ms into 0, which would read as a reserved slot.
    if (now < state.next_start) return std::max(milliseconds(1), duration_cast<milliseconds>(state.next_start - now));
    ++state.in_flight;
    state.next_start = now + gap;
    return milliseconds(0);
}

void LocalRoom::release_host(const QString& host) {
    const std::lock_guard lock(hosts_mutex_);
    auto it = hosts_.find(host);
    if (it != hosts_.end() && it->in_flight > 0) --it->in_flight;
}

RobotsFile LocalRoom::robots_file(const QString& origin, const std::function<RobotsFile()>& fetch) {
    std::unique_lock lock(robots_mutex_);
    const auto it = robots_.find(origin);
    if (it != robots_.end()) {
        // Looked up by key each time, as other origins may be inserted while the wait has let go
        // of the lock.
        robots_ready_.wait(lock, [&] { return robots_[origin].ready; });
        return robots_[origin].file;
    }
    // The unready entry makes later callers wait, so each origin is fetched once, outside the
    // lock.
    robots_.insert(origin, RobotsEntry{});
    lock.unlock();
    RobotsFile file;
    try {
        file = fetch();
    } catch (...) {
        // A failed fetch still has to end in a ready entry, or the waiting threads would never
        // wake.
        file = RobotsFile{};
    }
    lock.lock();
    robots_[origin] = RobotsEntry{true, file};
    lock.unlock();
    robots_ready_.notify_all();
    return file;
}

std::size_t LocalRoom::state_bytes() {
    const std::lock_guard lock(mutex_);
    // The nodes of the set (a word for the value, one for the chain) and its buckets.
    return queue_.bytes() + seen_.size() * 2 * sizeof(void*) + seen_.bucket_count() * sizeof(void*);
}

}  // namespace zimbrel::crawl
