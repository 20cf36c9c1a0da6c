/*
 * Shares one crawl among worker processes through Redis: pages are read from a stream under one
 * consumer group, and scripts settle completion, failure, take-over, the page cap and each host's
 * places. A fetcher calls take, then admit_and_reserve, then release_host after the request, and
 * ends with complete or fail. To save round trips the room keeps a local stock of pages read
 * ahead, admissions claimed in batches and host places between requests. A background thread
 * renews the leases on what is held and gives back idle places. The first Redis failure in a
 * guarded call or a deferred one marks the room lost, and guarded calls then return their
 * fallbacks at once.
 */
#include "engine/crawl/redis/redis_room.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtEndian>
#include <unistd.h>

#include "engine/crawl/redis/record_codec.h"
#include "engine/crawl/redis/redis_scripts.h"

namespace zimbrel::crawl {

using namespace std::chrono_literals;

namespace {

const QByteArray kGroup = "workers";
// Pages one read from the frontier takes at most.
constexpr int kReadAhead = 16;
// Admissions under the cap claimed at once.
constexpr int kAdmitBatch = 8;
// A host's place kept between two requests of this worker (delay 0 only) goes back to
// Redis after this long without a request, or this long after it was granted, so that
// other workers get their turn at a host whose per_host every worker wants.
constexpr auto kHoldIdle = 10ms;
constexpr auto kHoldReuse = 50ms;

// A script, hashed once for the process.
template <const char* const& Source>
const RedisScript& script() {
    // The template parameter is a reference to the source pointer, so each script gets an
    // instantiation and a static of its own. C++ makes the first initialization thread-safe, so
    // fetchers may ask for a script at the same time.
    static const RedisScript hashed(Source);
    return hashed;
}

QByteArray number(long long value) { return QByteArray::number(value); }

// A crawl's name is part of every key, inside the hash tag's braces.
void check_crawl_name(const QString& name) {
    if (name.isEmpty()) throw Failure(QStringLiteral("The crawl needs a name (--crawl NAME)"));
    // Redis Cluster picks a key's slot from the text between the first opening brace and the next
    // closing one, so a brace in the name would change which part of the key is hashed.
    for (const QChar c : name) {
        if (c == QLatin1Char('{') || c == QLatin1Char('}') || c.isSpace() || c.category() == QChar::Other_Control)
            throw Failure(QStringLiteral("The crawl's name \"%1\" may not hold braces, spaces or controls").arg(name));
    }
}

// The fields of a stream entry as given: name, value, name, value...
QByteArray field(const RedisValue& fields, const char* name) {
    // Stops before a trailing name that has no value. A missing field and an empty one both come
    // back as an empty array, so callers cannot tell them apart.
    for (std::size_t i = 0; i + 1 < fields.items.size(); i += 2)
        if (fields.items[i].text == name) return fields.items[i + 1].text;
    return {};
}

// The delivery count is 1 for a page read fresh and the script's own count for a stale one; fail()
// compares it with max_deliveries. A depth that is missing or not a number becomes 0.
PageTask page_from(const RedisValue& id, const RedisValue& fields, long long deliveries) {
    PageTask page;
    page.token = id.text;
    page.url = QString::fromUtf8(field(fields, "url"));
    page.depth = field(fields, "depth").toInt();
    page.delivery = int(deliveries);
    return page;
}

// The status in decimal, a newline, then the body unchanged. Decoding splits at the first newline
// only, so the body may hold newlines of its own: status 200 with body "a\nb" is stored as
// "200\na\nb".
QByteArray encode_robots(const RobotsFile& file) { return number(file.status) + '\n' + file.body; }

RobotsFile decode_robots(const QByteArray& stored) {
    const qsizetype line = stored.indexOf('\n');
    RobotsFile file;
    file.status = stored.left(line).toLong();
    if (line >= 0) file.body = stored.mid(line + 1);
    return file;
}

}  // namespace

// The first eight bytes of the SHA-256, read as big-endian so that machines of either byte order
// agree on the number. The fingerprints live in sets shared by the workers: a change here would
// make URLs already seen look new. Two URLs with the same 64 bits count as one.
std::uint64_t redis_url_fingerprint(const QString& normalized_url) {
    const QByteArray digest = QCryptographicHash::hash(normalized_url.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<quint64>(digest.constData());
}

// Runs the call unless the room is already lost, and turns a RedisFailure into the fallback. An
// error answer is a RedisFailure too, so it also loses the room; other exceptions pass through.
// The mutex is not held while the call runs, which lets guarded methods call one another. Callers
// learn of a failure from lost(), not from the fallback.
template <typename Result, typename Call>
Result RedisRoom::guarded(Result fallback, Call&& call) {
    if (is_lost()) return fallback;
    try {
        return call();
    } catch (const RedisFailure& failure) {
        const std::lock_guard lock(lost_mutex_);
        // Several threads may fail at once; the first message stays, as later ones are often only
        // its consequences.
        if (!lost_) lost_ = failure.message();
        return fallback;
    }
}

RedisRoom::RedisRoom(const RedisAddress& address, const QString& crawl_name, RedisRoomOptions options)
    : client_(address, options.patience), options_(options) {
    check_crawl_name(crawl_name);
    prefix_ = "zimbrel:{" + crawl_name.toUtf8() + "}:";
    // Host name and process id can both come back after a restart, above all in containers. The
    // random part keeps this worker's consumer name, and the hold ids built on it, apart from
    // those of an earlier run.
    consumer_ = QSysInfo::machineHostName().toUtf8() + ':' + number(getpid()) + ':' +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
    try {
        // Starting the group at 0 makes it deliver entries that were in the stream before the
        // group was, and MKSTREAM creates the stream if it is not there yet.
        client_.command({"XGROUP", "CREATE", key("frontier"), kGroup, "0", "MKSTREAM"});
    } catch (const RedisErrorAnswer& answer) {
        // BUSYGROUP means that another worker, or an earlier run, has made the group already,
        // which is the usual case for all workers but the first.
        if (!answer.error().startsWith("BUSYGROUP")) throw;
    }
    // complete() is the caller that runs this script deferred.
    client_.load(script<scripts::kComplete>());
    // Started last: the loop uses the members set above, and an exception thrown after the start
    // would destroy a joinable thread, which ends the process.
    refresher_ = std::thread([this] { refresh_loop(); });
}

// The refresher is joined before anything is handed back, so that it renews nothing that is being
// returned. The consumer leaves last, because the scripts before it still act in its name.
// Exceptions end here, since a destructor must not throw.
RedisRoom::~RedisRoom() {
    {
        const std::lock_guard lock(refresh_mutex_);
        closing_ = true;
    }
    refresh_wake_.notify_all();
    refresher_.join();
    // A short try only: a worker leaving a Redis that is gone must not wait for it. Its
    // pages then wait out the lease.
    if (is_lost()) return;
    try {
        // These releases are deferred as well, so the flush below waits for them together with the
        // completions.
        release_idle_holds(true);
        // The pages completed go through before the rest is handed back.
        client_.flush(5s);
        RedisClient quick(client_.address(), 500ms);
        return_admits(quick);
        std::vector<QByteArray> held{kGroup, consumer_};
        {
            const std::lock_guard lock(held_mutex_);
            // Pages read ahead but never given to a fetcher are in this map too, so they go back
            // along with those in work. The list starts with two fixed arguments, hence the test
            // for more than two.
            for (auto it = held_pages_.cbegin(); it != held_pages_.cend(); ++it) held.push_back(it.key());
        }
        if (held.size() > 2) quick.run(script<scripts::kHandBack>(), {key("frontier"), key("errors")}, held);
        quick.run(script<scripts::kLeave>(), {key("frontier")}, {kGroup, consumer_});
    } catch (const std::exception&) {
    }
}

// SET with NX lets exactly one of several workers starting together store its job; the others get
// nil and compare. A stored job that cannot be parsed counts as different, so it needs replace as
// well. Nothing is guarded here: a Redis failure reaches the caller as an exception.
void RedisRoom::join(const JobDefinition& job, bool replace) {
    const QByteArray text = job_json(job);
    const RedisValue set = client_.command({"SET", key("job"), text, "NX"});
    if (!set.is_nil()) return;
    // Compared in the canonical form, so that a file that differs only in its layout or
    // in keys left at their defaults is the same job.
    const std::optional<JobDefinition> stored = stored_job();
    if (stored && job_json(*stored) == text) return;
    // The message cuts the name back out of the prefix: 9 bytes stand before it and 2 after. For a
    // crawl "news" the prefix has 15 bytes, and mid(9, 4) gives "news".
    if (!replace)
        throw JobConflict(QStringLiteral("The crawl %1 runs another job than this file; start the worker with "
                                         "--replace-job to make this file the crawl's job")
                              .arg(QString::fromUtf8(prefix_.mid(9, prefix_.size() - 11))));
    client_.command({"SET", key("job"), text});
}

// An empty result means either that no job is stored or that the stored one cannot be read.
std::optional<JobDefinition> RedisRoom::stored_job() {
    const RedisValue stored = client_.command({"GET", key("job")});
    if (stored.is_nil()) return std::nullopt;
    try {
        return parse_job(stored.text);
    } catch (const JobFileError&) {
        // A job stored by a newer or broken worker counts as a different job.
        return std::nullopt;
    }
}

QByteArray RedisRoom::seen_key(std::uint64_t fingerprint) const {
    // The top 16 bits pick one of 65,536 sets, the other 48 are the member: small sets of
    // integers are kept by Redis as sorted arrays of 8-byte words (an intset), where a
    // single large set would cost some 50 bytes per URL.
    static const char hex[] = "0123456789abcdef";
    QByteArray name = key("seen:");
    // The four hex digits keep their leading zeros: fingerprint 0x00ab123456789abc goes to the set
    // "seen:00ab", with 0x123456789abc as its member.
    const unsigned bucket = unsigned(fingerprint >> 48);
    for (int shift = 12; shift >= 0; shift -= 4) name += hex[(bucket >> shift) & 15];
    return name;
}

// Adds one key and three arguments for each link, in step, so that a script can find a link's
// arguments from the position of its key. Callers put their fixed keys and arguments in first.
// Links with an empty URL are left out, so the number added can be below links.size().
void RedisRoom::append_links(std::vector<QByteArray>& keys, std::vector<QByteArray>& arguments,
                             const std::vector<FoundLink>& links) const {
    for (const FoundLink& link : links) {
        if (link.url.isEmpty()) continue;
        const std::uint64_t fingerprint = redis_url_fingerprint(link.url);
        keys.push_back(seen_key(fingerprint));
        // The mask keeps the low 48 bits, at most 281474976710655, which fits the signed 64-bit
        // integers an intset can hold.
        arguments.push_back(QByteArray::number(qulonglong(fingerprint & 0xffffffffffffull)));
        arguments.push_back(link.url.toUtf8());
        arguments.push_back(number(link.depth));
    }
}

void RedisRoom::seed(const std::vector<FoundLink>& start_pages) {
    guarded(0, [&] {
        std::vector<QByteArray> keys{key("frontier"), key("counts")};
        std::vector<QByteArray> arguments;
        append_links(keys, arguments, start_pages);
        // Two keys are fixed, so more than two means that at least one link was added.
        if (keys.size() > 2) client_.run(script<scripts::kAddLinks>(), keys, arguments);
        return 0;
    });
}

void RedisRoom::hold_page(const QByteArray& token) {
    const std::lock_guard lock(held_mutex_);
    // A count rather than a flag: should the same entry be handed to this worker twice, the first
    // fetcher to finish must not end the renewals the second still needs. A new token starts from
    // 0.
    ++held_pages_[token];
}

void RedisRoom::drop_page(const QByteArray& token) {
    const std::lock_guard lock(held_mutex_);
    const auto it = held_pages_.find(token);
    if (it != held_pages_.end() && --*it <= 0) held_pages_.erase(it);
}

std::optional<PageTask> RedisRoom::take_stale() {
    const RedisValue found =
        client_.run(script<scripts::kTakeStale>(), {key("frontier"), key("counts"), key("dead"), key("errors")},
                    {kGroup, consumer_, number(options_.lease.count()), number(options_.max_deliveries),
                     "the workers that took it stopped answering"});
    // An answer with a page holds its id, its fields and its delivery count; anything shorter
    // means there was none to take over.
    if (found.items.size() < 3) return std::nullopt;
    PageTask page = page_from(found.items[0], found.items[1], found.items[2].to_integer());
    hold_page(page.token);
    return page;
}

// XREADGROUP answers with a list of streams, each a name and its entries; one stream is asked for,
// so only the first is read. A nil answer has no items and gives no pages.
std::vector<PageTask> RedisRoom::pages_read(const RedisValue& read) {
    std::vector<PageTask> pages;
    if (read.items.empty() || read.items[0].items.size() < 2) return pages;
    for (const RedisValue& entry : read.items[0].items[1].items) {
        if (entry.items.size() < 2) continue;
        pages.push_back(page_from(entry.items[0], entry.items[1], 1));
        // Held from the moment of reading, not from the start of the fetch: the page is already
        // pending in Redis, and its lease must be renewed while it waits in the local stock.
        hold_page(pages.back().token);
    }
    return pages;
}

// The ">" asks for entries not yet delivered to any consumer of the group, which is why pages_read
// can set the delivery to 1. Without BLOCK the server answers at once, so the command may also be
// deferred.
std::vector<QByteArray> RedisRoom::read_command() const {
    return {"XREADGROUP", "GROUP", kGroup, consumer_, "COUNT", number(kReadAhead), "STREAMS", key("frontier"), ">"};
}

void RedisRoom::read_ahead_soon() {
    {
        const std::lock_guard lock(read_ahead_mutex_);
        // One read ahead runs at a time, and only below half a batch: with 8 pages in stock
        // nothing is asked for, with 7 up to 16 more are.
        if (reading_ahead_ || read_ahead_.size() >= std::size_t(kReadAhead / 2)) return;
        reading_ahead_ = true;
    }
    // The pages come while the fetchers work on the ones they have: none of them waits
    // for the round trip.
    client_.command_then(read_command(), [this](std::optional<RedisValue> read) {
        std::vector<PageTask> pages;
        // Done before the lock below, so that hold_page takes its own mutex without this one being
        // held.
        if (read) pages = pages_read(*read);
        const std::lock_guard lock(read_ahead_mutex_);
        for (PageTask& page : pages) read_ahead_.push_back(std::move(page));
        // Cleared after a failed read too, or no later call would ever read ahead again.
        reading_ahead_ = false;
    });
}

// Looks for a page in order of cost after the periodic check for stale ones: the local stock, a
// read that returns at once, then a blocking read. An empty result can mean an idle frontier or a
// lost room; finished() and lost() tell which.
std::optional<PageTask> RedisRoom::take(std::chrono::milliseconds wait) {
    return guarded<std::optional<PageTask>>(std::nullopt, [&]() -> std::optional<PageTask> {
        const auto now = std::chrono::steady_clock::now();
        bool check_stale = false;
        {
            const std::lock_guard lock(stale_mutex_);
            if (now >= next_stale_check_) {
                // Moved forward under the lock, so one thread per interval makes the check. A
                // lease of 60 s gives an interval of 1 s, a lease of 2 s one of 500 ms.
                next_stale_check_ = now + std::min<std::chrono::milliseconds>(1s, options_.lease / 4);
                check_stale = true;
            }
        }
        if (check_stale) {
            if (auto page = take_stale()) return page;
        }
        {
            std::unique_lock lock(read_ahead_mutex_);
            if (!read_ahead_.empty()) {
                PageTask page = std::move(read_ahead_.front());
                read_ahead_.pop_front();
                // read_ahead_soon locks the same mutex, which is not recursive.
                lock.unlock();
                read_ahead_soon();
                return page;
            }
        }
        // A read that returns at once shares the pipeline; only when the frontier is
        // empty does a read wait on a connection of its own.
        std::vector<PageTask> pages = pages_read(client_.command(read_command()));
        // A wait of zero must not get as far as the blocking read, because Redis takes BLOCK 0 as
        // waiting without end.
        if (pages.empty() && wait > 0ms) {
            pages = pages_read(client_.command({"XREADGROUP", "GROUP", kGroup, consumer_, "COUNT", number(kReadAhead),
                                                "BLOCK", number(wait.count()), "STREAMS", key("frontier"), ">"},
                                               wait));
        }
        if (pages.empty()) {
            // Idle: what this worker keeps for its next requests goes back to the others.
            release_idle_holds(true);
            return_admits(client_);
            return std::optional<PageTask>();
        }
        {
            const std::lock_guard lock(read_ahead_mutex_);
            // The first page is the caller's own; the others go into the stock for the next calls.
            for (std::size_t i = 1; i < pages.size(); ++i) read_ahead_.push_back(std::move(pages[i]));
        }
        return std::move(pages.front());
    });
}

void RedisRoom::complete(const PageTask& page, ResultList&& records, const std::vector<FoundLink>& links) {
    guarded(0, [&] {
        std::vector<QByteArray> keys{key("frontier"), key("counts"), key("records"), key("errors")};
        // The record count tells the script where the record triples end and the link triples
        // begin.
        std::vector<QByteArray> arguments{kGroup, page.token, number(records.size())};
        arguments.reserve(3 + std::size_t(records.size()) * 3 + links.size() * 3);
        const QByteArray page_key = page.url.toUtf8() + ' ';
        for (qsizetype i = 0; i < records.size(); ++i) {
            // The key is the page's URL, a space and the record's index, so the second record of a
            // page ends in " 1". It does not depend on the worker or the delivery.
            arguments.push_back(page_key + number(i));
            arguments.push_back(records[i].is_record() ? "record" : "item");
            arguments.push_back(record_json(records[i]));
        }
        // Frees the caller's list before the links are encoded, as the texts are now in the
        // arguments. When the room is already lost this is not reached and the list stays as it
        // was.
        records.clear();
        append_links(keys, arguments, links);
        // Nothing of the answer is needed, and the calls after it on this connection,
        // finished() among them, see what it did. Should it never get through, the page
        // stays pending and is fetched again after the lease.
        client_.run_deferred(script<scripts::kComplete>(), keys, arguments);
        // From here on the refresher no longer renews the page. Were it still held, a completion
        // that got lost would leave the page leased for as long as this worker runs.
        drop_page(page.token);
        return 0;
    });
}

void RedisRoom::fail(const PageTask& page, const QString& error, bool transient) {
    guarded(0, [&] {
        // Deliveries count from 1: with max_deliveries at 3, a transient error is retried after
        // the first and second delivery and final on the third. An error that is not transient is
        // final at once.
        const bool final = !transient || page.delivery >= options_.max_deliveries;
        // The page waits a moment before it is tried again, as a server that just failed
        // deserves, but never longer than the lease.
        const auto pause = std::min<std::chrono::milliseconds>(1s, options_.lease);
        // The last argument is the lease less the pause: a lease of 60 s gives 59000, one second
        // short of running out. With a lease under 1 s the pause is the whole lease and the
        // argument is 0.
        client_.run(script<scripts::kFail>(), {key("frontier"), key("counts"), key("dead"), key("errors")},
                    {kGroup, page.token, page.url.toUtf8(), error.toUtf8(), final ? "1" : "0", consumer_,
                     number((options_.lease - pause).count())});
        drop_page(page.token);
        return 0;
    });
}

void RedisRoom::keep_alive(const PageTask& page) {
    guarded(0, [&] {
        client_.run(script<scripts::kKeepAlive>(), {key("frontier")}, {kGroup, consumer_, page.token});
        return 0;
    });
}

bool RedisRoom::finished() {
    return guarded<bool>(false, [&]() -> bool {
        const RedisValue counts = client_.command({"HMGET", key("counts"), "seen", "acked"});
        // Missing counters read as 0, so a crawl with nothing seeded yet also counts as finished:
        // seed first, then ask. A lost room answers false.
        return counts.items.size() == 2 && counts.items[1].to_integer() >= counts.items[0].to_integer();
    });
}

bool RedisRoom::stop_requested() {
    if (is_lost()) return true;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(stop_mutex_);
        // Between two checks, and after a stop was seen, the remembered answer is returned without
        // a round trip. The time is moved forward before the command is sent, so other threads do
        // not send it as well.
        if (stop_seen_ || now < next_stop_check_) return stop_seen_;
        next_stop_check_ = now + 200ms;
    }
    const bool stop = guarded(false, [&] { return client_.command({"EXISTS", key("stop")}).to_integer() > 0; });
    const std::lock_guard lock(stop_mutex_);
    // A stop once seen stays, even if the key is removed later.
    stop_seen_ = stop_seen_ || stop;
    return stop_seen_ || is_lost();
}

bool RedisRoom::is_lost() {
    const std::lock_guard lock(lost_mutex_);
    // Nobody waits for a deferred call, so its failure does not pass through guarded; it is picked
    // up here.
    if (!lost_) lost_ = client_.deferred_failure();
    return lost_.has_value();
}

std::optional<QString> RedisRoom::lost() {
    // Brings in a deferred failure first. It locks the same mutex, so it has to return before the
    // lock below.
    is_lost();
    const std::lock_guard lock(lost_mutex_);
    return lost_;
}

void RedisRoom::request_stop() { client_.command({"SET", key("stop"), "1"}); }

RedisCrawlStatus RedisRoom::status() {
    const RedisValue counts = client_.command({"HMGET", key("counts"), "seen", "acked", "done", "dead", "records"});
    const RedisValue pending = client_.command({"XPENDING", key("frontier"), kGroup});
    const auto count = [&](std::size_t i) { return i < counts.items.size() ? counts.items[i].to_integer() : 0; };
    RedisCrawlStatus status;
    status.counts.seen = count(0);
    // The first item of the XPENDING summary is the group's total of pending entries. It includes
    // pages that workers have read ahead and not begun.
    status.counts.in_flight = pending.items.empty() ? 0 : pending.items[0].to_integer();
    // With 100 seen, 60 acked and 10 in flight, 30 are queued. The two commands are not one
    // snapshot, so pages may move between them; a difference below zero is shown as 0.
    status.counts.queued = std::max<std::int64_t>(0, count(0) - count(1) - status.counts.in_flight);
    status.counts.done = count(2);
    status.counts.failed = count(3);
    status.counts.records = count(4);
    status.dead = count(3);
    return status;
}

RoomCounts RedisRoom::counts() {
    return guarded<RoomCounts>(RoomCounts{}, [&] { return status().counts; });
}

QByteArray RedisRoom::new_hold() {
    const std::lock_guard lock(held_mutex_);
    // Unique among all workers' places, as the consumer's name is part of it, so removing it from
    // the host's set leaves the others' places alone.
    return consumer_ + ':' + number(qint64(++next_hold_));
}

void RedisRoom::keep_hold(const QString& host, const QByteArray& hold, bool reusable) {
    const std::lock_guard lock(held_mutex_);
    held_hosts_[host].push_back(HostHold{hold, reusable, std::chrono::steady_clock::now(), {}});
}

// Moves an idle place back to the held ones without asking Redis. The place idle most recently is
// tried first; those too old are set aside on the way.
bool RedisRoom::reuse_hold(const QString& host) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(held_mutex_);
    const auto it = idle_holds_.find(host);
    if (it == idle_holds_.end()) return false;
    std::vector<HostHold>& idle = *it;
    while (!idle.empty()) {
        HostHold hold = idle.back();
        idle.pop_back();
        // Reuse does not renew the grant time. A place granted at 0 ms and idle since 45 ms can be
        // used again at 49 ms, but at 50 ms it has to go back.
        if (now - hold.idle_since < kHoldIdle && now - hold.granted < kHoldReuse) {
            held_hosts_[host].push_back(hold);
            if (idle.empty()) idle_holds_.erase(it);
            return true;
        }
        // Only noted here, as the mutex is held; release_idle_holds sends the removal later.
        stale_holds_.emplace_back(host, hold.id);
    }
    idle_holds_.erase(it);
    return false;
}

void RedisRoom::release_idle_holds(bool all) {
    std::vector<std::pair<QString, QByteArray>> stale;
    {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(held_mutex_);
        for (auto it = idle_holds_.begin(); it != idle_holds_.end();) {
            std::vector<HostHold>& idle = *it;
            for (auto hold = idle.begin(); hold != idle.end();) {
                if (all || now - hold->idle_since >= kHoldIdle || now - hold->granted >= kHoldReuse) {
                    stale_holds_.emplace_back(it.key(), hold->id);
                    hold = idle.erase(hold);
                } else {
                    ++hold;
                }
            }
            it = idle.empty() ? idle_holds_.erase(it) : std::next(it);
        }
        stale.swap(stale_holds_);
    }
    // Sent after the mutex is let go: a client call may read the answer to a read ahead on this
    // very thread, and that callback locks held_mutex_ through hold_page.
    for (const auto& [host, hold] : stale) client_.defer({"ZREM", key("host:") + host.toUtf8() + ":held", hold});
}

// Returns 0 when the caller now holds a place, which release_host must give back, or else the time
// to wait before asking again. The fallback is above zero, so a lost room never lets a request
// through.
std::chrono::milliseconds RedisRoom::reserve_host(const QString& host, std::chrono::milliseconds gap, int per_host) {
    return guarded<std::chrono::milliseconds>(std::chrono::milliseconds(50), [&]() -> std::chrono::milliseconds {
        // With a delay, every request is timed by Redis; without one, a place this worker
        // holds already serves its next request to the host.
        if (gap == 0ms && reuse_hold(host)) return 0ms;
        // Expired places go back before a new one is asked for, or this worker's own leftovers
        // could fill the host's limit and refuse it.
        release_idle_holds(false);
        const QByteArray hold = new_hold();
        const QByteArray host_key = key("host:") + host.toUtf8();
        const long long wait = client_
                                   .run(script<scripts::kReserveHost>(), {host_key + ":held", host_key + ":next"},
                                        {number(gap.count()), number(std::max(1, per_host)), hold,
                                         number(options_.lease.count())})
                                   .to_integer();
        if (wait > 0) return std::chrono::milliseconds(wait);
        // Recorded only once granted; the id of a refused try is dropped. With a delay the place
        // is not reusable, so that the next request goes through Redis again.
        keep_hold(host, hold, gap == 0ms);
        return 0ms;
    });
}

// Spends an admission from the local stock, or claims a batch when there is none. An admitted turn
// may still carry a wait for the host: its admission is already spent, so the caller should then
// ask reserve_host again, as a second call here would spend another.
FetchTurn RedisRoom::admit_and_reserve(int max_pages, const QString& host, std::chrono::milliseconds gap,
                                       int per_host) {
    const FetchTurn lost{FetchTurn::Admission::later, 50ms};
    return guarded<FetchTurn>(lost, [&]() -> FetchTurn {
        int used = 0;
        {
            const std::lock_guard lock(admits_mutex_);
            if (admits_ > 0) {
                --admits_;
                ++admits_used_;
                return FetchTurn{FetchTurn::Admission::admitted, reserve_host(host, gap, per_host)};
            }
            // Taken and set to zero in one step under the lock, so that two threads claiming
            // together do not report the same admissions twice.
            used = std::exchange(admits_used_, 0);
        }
        const long long claimed =
            client_
                .run(script<scripts::kClaimAdmits>(), {key("counts"), key("tokens"), key("token-leases")},
                     {number(max_pages), number(kAdmitBatch), consumer_, number(used), number(options_.lease.count())})
                .to_integer();
        if (claimed == 0) return FetchTurn{FetchTurn::Admission::refused, {}};
        // A negative answer is not a refusal: no admission can be had now, but one may be later.
        if (claimed < 0) return FetchTurn{FetchTurn::Admission::later, 20ms};
        {
            const std::lock_guard lock(admits_mutex_);
            // One of the batch is spent by this call. A claim of 8 adds 7 to the stock, so the
            // next seven calls claim nothing, and the ninth reports 8 as used. Adding, not
            // assigning, keeps what another thread claimed meanwhile.
            admits_ += int(claimed) - 1;
            ++admits_used_;
        }
        return FetchTurn{FetchTurn::Admission::admitted, reserve_host(host, gap, per_host)};
    });
}

// Hands back the unused admissions and reports the used ones, which is why it also runs when only
// used ones are left. The client is a parameter because the destructor passes one with a shorter
// patience.
void RedisRoom::return_admits(RedisClient& client) {
    int unused = 0;
    int used = 0;
    {
        const std::lock_guard lock(admits_mutex_);
        unused = std::exchange(admits_, 0);
        used = std::exchange(admits_used_, 0);
    }
    if (unused + used == 0) return;
    client.run(script<scripts::kReturnAdmits>(), {key("counts"), key("tokens"), key("token-leases")},
               {consumer_, number(unused), number(used)});
}

void RedisRoom::release_host(const QString& host) {
    guarded(0, [&] {
        HostHold hold;
        {
            const std::lock_guard lock(held_mutex_);
            const auto it = held_hosts_.find(host);
            // A release without a recorded place does nothing.
            if (it == held_hosts_.end() || it->empty()) return 0;
            hold = it->back();
            it->pop_back();
            if (it->empty()) held_hosts_.erase(it);
            const auto now = std::chrono::steady_clock::now();
            // A place granted without a delay and under 50 ms ago stays taken in Redis and waits
            // locally for this worker's next request to the host.
            if (hold.reusable && now - hold.granted < kHoldReuse) {
                hold.idle_since = now;
                idle_holds_[host].push_back(hold);
                return 0;
            }
        }
        // Written at once, without waiting for the answer: a place still held after its
        // request ended would keep the next fetcher waiting whenever per_host is as
        // large as the crawl's concurrency.
        client_.defer({"ZREM", key("host:") + host.toUtf8() + ":held", hold.id});
        return 0;
    });
}

RobotsFile RedisRoom::robots_file(const QString& origin, const std::function<RobotsFile()>& fetch) {
    return guarded<RobotsFile>(RobotsFile{}, [&]() -> RobotsFile {
        const QByteArray name = origin.toUtf8();
        const QByteArray lock_key = key("robots-lock:") + name;
        while (true) {
            const RedisValue stored = client_.command({"HGET", key("robots"), name});
            if (!stored.is_nil()) return decode_robots(stored.text);
            // One worker fetches; the others wait for what it stores. A worker that dies
            // while fetching leaves the lock to expire, and another one fetches.
            const RedisValue locked = client_.command(
                {"SET", lock_key, consumer_, "NX", "PX", number(std::max<long long>(120000, options_.lease.count()))});
            // The lock lasts at least two minutes because nothing renews it while the fetch runs.
            if (!locked.is_nil()) {
                RobotsFile file;
                try {
                    file = fetch();
                } catch (const Failure&) {
                    // A failed fetch is stored as a default RobotsFile, so the waiting workers get
                    // an answer instead of each repeating the failure.
                    file = RobotsFile{};
                }
                // Stored before the lock is deleted: in the other order a waiting worker could
                // take the lock, find nothing stored and fetch again.
                client_.command({"HSET", key("robots"), name, encode_robots(file)});
                client_.command({"DEL", lock_key});
                return file;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
}

// Reads the stream in batches of 1000 until one comes back empty, so records added meanwhile are
// seen too. Not guarded: a Redis failure throws, and the caller cannot mistake a partial reading
// for the whole. The callback ends the reading early by returning false.
void RedisRoom::for_each_record(const std::function<bool(StoredRecord&&)>& take) {
    QByteArray start = "-";
    while (true) {
        const RedisValue batch = client_.command({"XRANGE", key("records"), start, "+", "COUNT", "1000"});
        if (batch.items.empty()) return;
        for (const RedisValue& entry : batch.items) {
            if (entry.items.size() < 2) continue;
            const RedisValue& fields = entry.items[1];
            std::optional<ResultItem> item = parse_record_json(field(fields, "json"), field(fields, "kind") == "record");
            if (!item) continue;
            if (!take(StoredRecord{field(fields, "key"), std::move(*item)})) return;
        }
        // The "(" makes the range start after this id. It is taken from the batch's last entry
        // even when that one was skipped, so the reading always moves on.
        start = '(' + batch.items.back().items[0].text;
    }
}

void RedisRoom::for_each_dead(const std::function<void(const DeadPage&)>& take) {
    QByteArray start = "-";
    while (true) {
        const RedisValue batch = client_.command({"XRANGE", key("dead"), start, "+", "COUNT", "1000"});
        if (batch.items.empty()) return;
        for (const RedisValue& entry : batch.items) {
            if (entry.items.size() < 2) continue;
            take(DeadPage{QString::fromUtf8(field(entry.items[1], "url")),
                          QString::fromUtf8(field(entry.items[1], "error"))});
        }
        start = '(' + batch.items.back().items[0].text;
    }
}

void RedisRoom::refresh_loop() {
    // A client of its own that gives up quickly: a refresh that cannot get through is
    // tried again at the next round, and the fetchers report a Redis that is gone.
    RedisClient refresher(client_.address(), std::max<std::chrono::milliseconds>(100ms, options_.lease / 4));
    // A third of the lease: with 60 s a renewal comes every 20 s, so one failed round still leaves
    // time for another before the lease runs out.
    const auto every = std::max<std::chrono::milliseconds>(50ms, options_.lease / 3);
    auto next_refresh = std::chrono::steady_clock::now() + every;
    std::unique_lock lock(refresh_mutex_);
    // Wakes often for the places kept on hosts: a worker whose fetchers went elsewhere,
    // or stopped asking, must not keep them from the other workers.
    while (!refresh_wake_.wait_for(lock, kHoldIdle, [this] { return closing_; })) {
        // Let go while talking to Redis, so that the destructor can set closing_ without waiting
        // for a round trip.
        lock.unlock();
        if (!is_lost()) release_idle_holds(false);
        lock.lock();
        if (std::chrono::steady_clock::now() < next_refresh) continue;
        next_refresh = std::chrono::steady_clock::now() + every;
        std::vector<QByteArray> pages{kGroup, consumer_};
        std::vector<QByteArray> host_keys;
        std::vector<QByteArray> holds{number(options_.lease.count())};
        {
            const std::lock_guard held(held_mutex_);
            for (auto it = held_pages_.cbegin(); it != held_pages_.cend(); ++it) pages.push_back(it.key());
            // Idle places are renewed as well, since they still count as taken in Redis until they
            // are removed.
            for (const auto* hosts : {&held_hosts_, &idle_holds_}) {
                for (auto it = hosts->cbegin(); it != hosts->cend(); ++it) {
                    for (const HostHold& hold : it.value()) {
                        host_keys.push_back(key("host:") + it.key().toUtf8() + ":held");
                        // The lease stands first, so the place at holds[i + 1] belongs to
                        // host_keys[i]. A host with two places has its key in the list twice.
                        holds.push_back(hold.id);
                    }
                }
            }
        }
        lock.unlock();
        try {
            // If one of these scripts throws, those after it are skipped until the next round.
            if (pages.size() > 2) refresher.run(script<scripts::kKeepAlive>(), {key("frontier")}, pages);
            if (!host_keys.empty()) refresher.run(script<scripts::kRefreshHosts>(), host_keys, holds);
            refresher.run(script<scripts::kRefreshAdmits>(), {key("tokens"), key("token-leases")},
                          {consumer_, number(options_.lease.count())});
        } catch (const std::exception&) {
        }
        lock.lock();
    }
}

}  // namespace zimbrel::crawl
