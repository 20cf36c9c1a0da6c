/*
 * Runs a crawl: fetcher threads take pages from a shared room, fetch them, read out records and
 * links and hand both back, while the starting thread watches for a stop and reports progress. A
 * page passes the robots.txt check, then the page cap, then the wait for its host. Links and
 * redirects return to the room as new pages, so the crawl ends when nothing is queued or in
 * flight. A stop sets one flag and closes the HTTP sessions; a failure that is not one page's does
 * the same and is rethrown after the threads have joined.
 */
#include "engine/crawl/crawl_run.h"

#include <QElapsedTimer>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/crawl/robots.h"
#include "engine/crawl/url_normal.h"
#include "engine/crawl/url_rules.h"
#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/html/tree_builder.h"
#include "engine/link_resolution.h"
#include "engine/records.h"
#include "engine/regex_items.h"

namespace zimbrel::crawl {

using namespace std::chrono_literals;

QString origin_of(const QString& normalized_url) {
    const qsizetype scheme_end = normalized_url.indexOf(QLatin1String("://"));
    if (scheme_end < 0) return {};
    const qsizetype path = normalized_url.indexOf(QLatin1Char('/'), scheme_end + 3);
    return path < 0 ? normalized_url : normalized_url.left(path);
}

// The other half of origin_of's cut: the same URL gives "/a?b=1". Without a path the answer is
// "/", so the robots.txt rules have a path to match.
QString path_and_query_of(const QString& normalized_url) {
    const qsizetype scheme_end = normalized_url.indexOf(QLatin1String("://"));
    if (scheme_end < 0) return QStringLiteral("/");
    const qsizetype path = normalized_url.indexOf(QLatin1Char('/'), scheme_end + 3);
    return path < 0 ? QStringLiteral("/") : normalized_url.mid(path);
}

namespace {

// The host a politeness slot is kept for: the origin without its scheme, so that http
// and https of one server share it.
QString host_key(const QString& origin) { return origin.mid(origin.indexOf(QLatin1String("://")) + 3); }

// A request's turn at a host, given back however the request ends.
class HostTurn {
public:
    // Asks for nothing itself: construct it only after reserve() has returned true, or the room
    // gets back a turn it did not grant.
    HostTurn(CrawlRoom& room, const QString& host) : room_(room), host_(host) {}
    ~HostTurn() { room_.release_host(host_); }
    HostTurn(const HostTurn&) = delete;
    HostTurn& operator=(const HostTurn&) = delete;

private:
    CrawlRoom& room_;
    // A reference, so the caller's host string must outlive the turn.
    const QString& host_;
};

// Retry-After as seconds (a number of seconds or an HTTP date), at most a minute; none
// when absent or unreadable.
std::optional<std::chrono::milliseconds> retry_wait(const QByteArray& header) {
    if (header.isEmpty()) return std::nullopt;
    bool number = false;
    const qint64 seconds = header.toLongLong(&number);
    qint64 wait_ms = 0;
    if (number) {
        wait_ms = std::max<qint64>(0, seconds) * 1000;
    } else {
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(header), Qt::RFC2822Date);
        if (!when.isValid()) return std::nullopt;
        // A date already past gives a wait of zero, which differs from no answer: fetch() still
        // retries after a zero wait, but does not retry when the header is absent or unreadable.
        wait_ms = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
    }
    return std::chrono::milliseconds(std::min<qint64>(wait_ms, 60000));
}

// One crawl's run over a room. It refers to the job, the room and the options without owning them,
// so all three must outlive it. What the fetchers change together is either atomic or guarded by
// the mutex declared beside it; the rest is set before the threads start and only read afterwards.
class Crawler {
public:
    Crawler(const JobDefinition& job, CrawlRoom& room, const CrawlOptions& options)
        : job_(job), room_(room), options_(options), settings_(job.crawl.value_or(CrawlSettings{})),
          filter_(settings_.include, settings_.exclude),
          scope_(scope_named(settings_.scope).value_or(Scope::SameHost), job.start_urls) {
        if (job.config.selector_type == QLatin1String("css")) selector_.emplace(css::Selector::parse(job.config.selector));
        if (job.has_records()) fields_.emplace(job.fields);
        if (!settings_.next.isEmpty()) next_.emplace(css::Selector::parse(settings_.next));
        if (!settings_.follow.isEmpty()) follow_.emplace(css::Selector::parse(settings_.follow));
        // One browser reads one page at a time.
        if (options.fetch_page) settings_.concurrency = 1;
        if (!job.crawl) {
            // The start pages alone: no robots.txt, no pause, one page after another, as
            // the single-page job reads its page.
            settings_.robots_txt = false;
            settings_.delay = 0;
            settings_.concurrency = 1;
            settings_.max_pages = int(job.start_urls.size());
        }
    }

    CrawlSummary run() {
        std::vector<FoundLink> start;
        for (const QString& url : job_.start_urls) {
            const QString normal = normalize_url(url);
            if (normal.isEmpty()) {
                say(QStringLiteral("Error on %1: not an http or https URL").arg(url));
                continue;
            }
            start.push_back({normal, 0});
        }
        if (!start.empty()) first_start_ = start.front().url;
        // Seeding comes before the first thread starts: a fetcher that met an empty room would
        // find it finished and leave at once.
        room_.seed(start);
        const int fetchers = std::max(1, settings_.concurrency);
        // Set to the full number before any thread exists, so that a fetcher that ends early
        // counts down from it and the loop below does not see zero too soon.
        running_.store(fetchers);
        std::vector<std::thread> threads;
        threads.reserve(std::size_t(fetchers));
        for (int i = 0; i < fetchers; ++i) threads.emplace_back([this] { fetch_loop(); });

        QElapsedTimer clock;
        clock.start();
        qint64 last_report = 0;
        qint64 last_room_check = 0;
        // This thread does no fetching. It looks at the local stop about every 20 ms, at the
        // room's at most every 200 ms, and goes on until each fetcher has counted itself out.
        while (running_.load() > 0) {
            std::this_thread::sleep_for(20ms);
            if (!stopping_.load() && stop_asked()) stop_all();
            // The room's own flag may be a round trip to another machine.
            if (!stopping_.load() && clock.elapsed() - last_room_check >= 200) {
                last_room_check = clock.elapsed();
                if (room_stop_requested()) stop_all();
            }
            if (job_.crawl && clock.elapsed() - last_report >= options_.report_every.count()) {
                last_report = clock.elapsed();
                try {
                    report(clock.elapsed());
                } catch (...) {
                    // The room may fail while it is asked for its counts. Letting that exception
                    // out here would destroy threads that are still joinable, which terminates the
                    // program, so it is kept and the loop runs on until the fetchers have left.
                    give_up(std::current_exception());
                }
            }
        }
        for (std::thread& thread : threads) thread.join();
        // Read without its mutex, since no fetcher is left to write it after the joins.
        if (failure_) std::rethrow_exception(failure_);
        CrawlSummary summary;
        summary.pages = pages_.load();
        summary.records = records_.load();
        summary.failures = failures_.load();
        summary.skipped = skipped_.load();
        summary.stopped = stopping_.load();
        if (job_.crawl) report(clock.elapsed());
        return summary;
    }

private:
    bool stop_asked() const { return options_.stop_requested && options_.stop_requested(); }

    // One line at a time, whichever thread speaks. process() holds the same mutex while it passes
    // records to on_record, so the two callbacks do not overlap and neither may lead back into
    // say().
    void say(const QString& line) {
        if (!options_.progress) return;
        const std::lock_guard lock(say_mutex_);
        options_.progress(line);
    }

    void report(qint64 elapsed_ms) {
        const RoomCounts counts = room_.counts();
        // Pages finished by this run over its whole time, not since the last report: 30 pages
        // after 12000 ms give 2.5 pages/s. The queue length comes from the room, the other figures
        // from this object's counters.
        const double rate = elapsed_ms > 0 ? double(pages_.load()) * 1000.0 / double(elapsed_ms) : 0.0;
        say(QStringLiteral("Pages done: %1, queued: %2, records: %3, failures: %4, %5 pages/s")
                .arg(pages_.load())
                .arg(counts.queued)
                .arg(records_.load())
                .arg(failures_.load())
                .arg(rate, 0, 'f', 1));
    }

    // The flag is set before the lock is taken, and a new session is listed first and tests the
    // flag second, under the same lock. Whichever side comes first, the session is closed: either
    // the loop here finds it, or its own thread sees the flag. Changing either order would let a
    // request run on after a stop.
    void stop_all() {
        stopping_.store(true);
        const std::lock_guard lock(sessions_mutex_);
        for (const auto& session : sessions_) session->close();
    }

    bool stopping() const { return stopping_.load(); }

    // Sleeps in short slices; false when a stop came first.
    bool pause(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping()) return false;
            // The cast drops fractions of a millisecond, so the last 0.4 ms would become a sleep
            // of zero and a busy loop; the added 1 ms prevents that. A wait of 50 ms sleeps about
            // 20, 20 and then 11 ms at most, testing for a stop before each.
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                20ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
                          1ms));
        }
        return !stopping();
    }

    bool room_stop_requested() {
        try {
            return room_.stop_requested();
        } catch (...) {
            give_up(std::current_exception());
            // give_up has already stopped the crawl, so the caller is told that a stop was asked
            // for.
            return true;
        }
    }

    // A failure that is not one page's (the room lost, memory gone) ends the crawl: every
    // fetcher stops and run() passes the first such failure on.
    void give_up(std::exception_ptr failure) {
        {
            // The lock ends with this block, so failure_mutex_ is not held while stop_all takes
            // the sessions' mutex.
            const std::lock_guard lock(failure_mutex_);
            if (!failure_) failure_ = std::move(failure);
        }
        stop_all();
    }

    // The body of each thread. An exception leaving it would terminate the program, so it becomes
    // the crawl's failure. The count falls on both ways out, because run() waits for it to reach
    // zero.
    void fetch_loop() {
        try {
            fetch_pages();
        } catch (...) {
            give_up(std::current_exception());
        }
        running_.fetch_sub(1);
    }

    void fetch_pages() {
        auto session = std::make_shared<http::HttpSession>(job_.config.use_headers, options_.timeouts);
        // A redirect names another page, which takes its turn in the frontier like a
        // link: it is fetched once however many pages lead to it, and politely.
        session->set_follow_redirects(false);
        {
            // Listing and testing under one lock is the fetcher's half of the agreement with
            // stop_all.
            const std::lock_guard lock(sessions_mutex_);
            sessions_.push_back(session);
            if (stopping()) session->close();
        }
        while (!stopping()) {
            // An empty answer does not mean the end: another fetcher may hold a page whose links
            // will refill the queue. Only finished() ends the loop, and the 100 ms limit lets an
            // idle fetcher notice a stop soon.
            std::optional<PageTask> page = room_.take(100ms);
            if (!page) {
                if (room_.finished()) break;
                continue;
            }
            process(*session, *page);
        }
    }

    // robots.txt of the page's origin, parsed once per origin in this process.
    std::shared_ptr<const RobotsRules> robots_for(const QString& origin) {
        {
            // The lock is dropped while the room is asked, since that may mean a request and would
            // hold up fetchers of other origins. Two fetchers may thus both miss the entry; the
            // room fetches the file once and both build the same rules.
            const std::lock_guard lock(robots_mutex_);
            if (const auto it = robots_.find(origin); it != robots_.end()) return *it;
        }
        const RobotsFile file = room_.robots_file(origin, [&] { return fetch_robots(origin); });
        auto rules = std::make_shared<const RobotsRules>(rules_for_status(file.status, file.body));
        const std::lock_guard lock(robots_mutex_);
        robots_.insert(origin, rules);
        return rules;
    }

    // robots.txt is a request to the host like any other: it waits for its turn.
    RobotsFile fetch_robots(const QString& origin) {
        // A session of its own, because the fetcher's does not follow redirects and robots.txt is
        // to be read where they lead, up to five steps on.
        auto session = std::make_shared<http::HttpSession>(job_.config.use_headers, options_.timeouts);
        session->set_max_redirects(5);
        {
            const std::lock_guard lock(sessions_mutex_);
            sessions_.push_back(session);
            if (stopping()) session->close();
        }
        const QString host = host_key(origin);
        // Called without rules because the file being fetched is what would name a Crawl-delay, so
        // the job's own delay applies.
        if (!reserve(host, gap_for(nullptr), {})) return {};
        const HostTurn turn(room_, host);
        try {
            http::HttpResponse response = session->get(origin + QStringLiteral("/robots.txt"));
            // Only the first 500 KiB are read as rules.
            if (response.body.size() > 500 * 1024) response.body.truncate(500 * 1024);
            return {response.status, response.body};
        } catch (const http::HttpError& error) {
            // The status alone decides what an unavailable file means, through rules_for_status: a
            // server's refusal keeps its HTTP status, while 0 stands for no answer.
            return {error.status(), {}};
        }
    }

    // The longer of the job's delay and the site's Crawl-delay, the latter counted up to 30 s.
    // With a delay of 1, a Crawl-delay of 10 gives 10000 ms and one of 120 gives 30000 ms; a job's
    // delay of 45 stays 45000 ms.
    std::chrono::milliseconds gap_for(const RobotsRules* rules) const {
        double seconds = settings_.delay;
        if (rules) {
            if (const auto crawl_delay = rules->crawl_delay()) seconds = std::max(seconds, std::min(*crawl_delay, 30.0));
        }
        return std::chrono::milliseconds(qint64(seconds * 1000.0));
    }

    // Waits for the host's turn; false when a stop came first. `first` is the answer of
    // an ask already made.
    bool reserve(const QString& host, std::chrono::milliseconds gap, const PageTask& page,
                 std::optional<std::chrono::milliseconds> first = std::nullopt) {
        auto waited = 0ms;
        while (true) {
            // The answer already given with the admission is used up in the first round, and later
            // rounds ask the room. Asking again before that answer is used could take a second
            // turn when the first was already granted.
            const auto wait = first ? *std::exchange(first, std::nullopt) : room_.reserve_host(host, gap, settings_.per_host);
            if (wait == 0ms) return true;
            // A long wait is cut to 50 ms before asking again, as the host may come free sooner.
            // After 100 such slices, 5000 ms, the room hears that the page is still being worked
            // on.
            const auto slice = std::min<std::chrono::milliseconds>(wait, 50ms);
            if (!pause(slice)) return false;
            waited += slice;
            if (waited >= 5000ms) {
                room_.keep_alive(page);
                waited = 0ms;
            }
        }
    }

    // The page's answer, with one retry after a 429 or 503 that names its wait. Throws
    // HttpError; nullopt when a stop cut it short.
    std::optional<http::HttpResponse> fetch(http::HttpSession& session, const PageTask& page, const QString& host,
                                            std::chrono::milliseconds gap, std::chrono::milliseconds first_turn) {
        for (int attempt = 0;; ++attempt) {
            // The first attempt uses the turn that came with the admission. That turn is given
            // back when the request ends, so the retry has to ask for a new one.
            if (!reserve(host, gap, page, attempt == 0 ? std::optional(first_turn) : std::nullopt)) return std::nullopt;
            try {
                // Lives inside the try block, so an error from get() gives the turn back before
                // the handler runs. Otherwise the Retry-After wait below, up to a minute, would
                // block one of the host's slots.
                const HostTurn turn(room_, host);
                return session.get(page.url);
            } catch (const http::HttpError& error) {
                // A stop closes the session under a running request, so an error seen after it is
                // not held against the page.
                if (stopping()) return std::nullopt;
                const long status = error.status();
                const auto wait = retry_wait(error.retry_after());
                if (attempt == 0 && (status == 429 || status == 503) && wait) {
                    say(QStringLiteral("Waiting %1 s before asking %2 again (HTTP %3)")
                            .arg(double(wait->count()) / 1000.0)
                            .arg(page.url)
                            .arg(status));
                    room_.keep_alive(page);
                    if (!pause(*wait)) return std::nullopt;
                    continue;
                }
                throw;
            }
        }
    }

    // The page as the browser shows it, in the shape of an HTTP answer.
    std::optional<http::HttpResponse> fetch_in_browser(const PageTask& page, const QString& host,
                                                       std::chrono::milliseconds gap, std::chrono::milliseconds first_turn) {
        if (!reserve(host, gap, page, first_turn)) return std::nullopt;
        const HostTurn turn(room_, host);
        FetchedPage fetched = options_.fetch_page(page.url);
        // The stop may have ended the browser's wait for scripts early, so this markup could be
        // incomplete and is dropped.
        if (stopping()) return std::nullopt;
        http::HttpResponse response;
        // These values let a browser page pass the redirect and media type tests in process() and
        // be decoded as UTF-8, so fetch_page must return its markup in that encoding.
        response.status = 200;
        response.body = std::move(fetched.html);
        response.content_type = "text/html; charset=utf-8";
        response.effective_url = fetched.url.isEmpty() ? page.url : fetched.url;
        return response;
    }

    // Takes one page to its end, which is complete(), fail() or, after a stop, a plain return.
    // That return acknowledges nothing, so the room still counts the page as in flight and its
    // results are not half written. Exceptions not caught here reach fetch_loop and end the crawl.
    void process(http::HttpSession& session, const PageTask& page) {
        const QString origin = origin_of(page.url);
        const QString host = host_key(origin);
        std::shared_ptr<const RobotsRules> rules;
        if (settings_.robots_txt) {
            rules = robots_for(origin);
            if (stopping()) return;
            if (!rules->allowed(path_and_query_of(page.url))) {
                skipped_.fetch_add(1);
                say(QStringLiteral("Skipped %1: disallowed by robots.txt").arg(page.url));
                // Completed with no records or links instead of failed, so the room has no reason
                // to retry it.
                room_.complete(page, {}, {});
                return;
            }
        }
        const auto gap = gap_for(rules.get());
        std::optional<std::chrono::milliseconds> first_turn;
        // Admission and the host's turn are separate answers. An admitted page may still carry a
        // wait, say 300 ms, which reserve() then sits out; "later" means the page is not yet
        // counted and must ask again.
        while (!first_turn) {
            const FetchTurn turn = room_.admit_and_reserve(settings_.max_pages, host, gap, settings_.per_host);
            if (turn.admission == FetchTurn::Admission::refused) {
                // Past the cap: the page is let go, so that the crawl can end.
                room_.complete(page, {}, {});
                return;
            }
            if (turn.admission == FetchTurn::Admission::admitted)
                first_turn = turn.wait;
            else if (!pause(turn.wait))
                return;  // handed back
        }
        if (!job_.crawl) say(QStringLiteral("Fetching %1...").arg(page.url));
        std::optional<http::HttpResponse> response;
        try {
            response = options_.fetch_page ? fetch_in_browser(page, host, gap, *first_turn)
                                           : fetch(session, page, host, gap, *first_turn);
        } catch (const http::HttpError& error) {
            // Status 0 means that no HTTP answer came, so another try might help. A 404, or a 503
            // that outlasted the retry, is an answer and counts as final.
            failed(page, error.message(), error.status() == 0);
            return;
        } catch (const Failure& failure) {
            if (stopping()) return;
            failed(page, failure.message(), true);
            return;
        }
        if (!response) return;  // handed back
        // The fetcher's session leaves redirects alone, so they arrive here as ordinary answers.
        if (response->status >= 300 && response->status < 400 && !response->redirect_url.isEmpty()) {
            follow_redirect(page, response->redirect_url);
            return;
        }
        const bool regex = job_.config.selector_type == QLatin1String("regex");
        const QByteArray type = html::media_type(response->content_type);
        // A pattern can read any text type, while selectors need a tree and so an HTML page.
        if (regex ? !html::is_text_media_type(type) : !html::is_html_media_type(type)) {
            failed(page, QStringLiteral("The page is %1, not HTML").arg(QString::fromLatin1(type)), false);
            return;
        }
        // Only the first start page qualifies, and only over HTTP. The exchange stands last so
        // that the flag is used up by the page that passes the other tests, and by one thread.
        if (options_.first_page && !options_.fetch_page && page.depth == 0 && page.url == first_start_ &&
            !first_page_sent_.exchange(true))
            options_.first_page(page.url, response->body, response->content_type);
        // Links and records name the page where the redirects ended.
        QString page_url = normalize_url(response->effective_url);
        if (page_url.isEmpty()) page_url = page.url;

        ResultList records;
        std::vector<FoundLink> links;
        const ItemBounds bounds{[this] { return stopping(); }, nullptr};
        try {
            if (regex) {
                records = regex_items(job_.config.selector,
                                      html::decode_body_text(response->body, response->content_type), page_url, bounds);
                // The pattern reads the text; the links are still the tree's.
                if (job_.crawl && (next_ || follow_) && html::is_html_media_type(type)) {
                    const html::HtmlDocument document(response->body, [this] { return stopping(); });
                    gather_links(document, page_url, page.depth, links);
                }
            } else {
                const html::HtmlDocument document(response->body, [this] { return stopping(); });
                // With record fields, the selector marks out the records; without them, its
                // elements are the results. A job with no selector reaches neither branch and the
                // page gives links alone.
                if (fields_)
                    records = fields_->records(document, *selector_, page_url, bounds);
                else if (selector_)
                    records = element_items(document, *selector_, page_url, bounds);
                gather_links(document, page_url, page.depth, links);
            }
        } catch (const html::ParseStopped&) {
            return;
        } catch (const Failure& failure) {
            failed(page, failure.message(), false);
            return;
        }
        // The bounds let a stop break off the reading midway, so the lists may be short. Nothing
        // is counted or written from them.
        if (stopping()) return;
        pages_.fetch_add(1);
        // Counting and on_record come before complete(), which takes the records by move and
        // leaves this list unusable.
        records_.fetch_add(records.size());
        if (options_.on_record) {
            const std::lock_guard lock(say_mutex_);
            for (const ResultItem& record : records) options_.on_record(record);
        }
        room_.complete(page, std::move(records), links);
    }

    // The redirecting page completes without records, and its target joins the queue at the same
    // depth, since a redirect is not a follow step. If the target was seen before, the room does
    // not add it again.
    void follow_redirect(const PageTask& page, const QString& target) {
        std::vector<FoundLink> links;
        const QString url = normalize_url(target);
        // A start page that moved ("http://shop.example" to "https://www.shop.example/")
        // takes the crawl's scope along: the site now lives there.
        if (!url.isEmpty() && page.depth == 0 && !in_scope(url)) {
            // Taken after in_scope() has returned, because that function locks the same mutex and
            // std::mutex cannot be locked twice by one thread.
            const std::lock_guard lock(scope_mutex_);
            moved_scope_.emplace_back(scope_named(settings_.scope).value_or(Scope::SameHost), QStringList{url});
        }
        // Asked again because the scope may just have grown. The include and exclude filter still
        // applies to a start page that moved.
        if (!url.isEmpty() && in_scope(url) && filter_.allows(url))
            links.push_back({url, page.depth});
        else
            say(QStringLiteral("Skipped %1: redirects out of the crawl to %2").arg(page.url, target));
        room_.complete(page, {}, links);
    }

    bool in_scope(const QString& url) const {
        // The original scope does not change after construction and needs no lock; only the list
        // that redirects extend does.
        if (scope_.allows(url)) return true;
        const std::lock_guard lock(scope_mutex_);
        return std::any_of(moved_scope_.begin(), moved_scope_.end(),
                           [&url](const ScopeCheck& scope) { return scope.allows(url); });
    }

    void failed(const PageTask& page, const QString& error, bool transient) {
        if (stopping()) return;
        failures_.fetch_add(1);
        say(QStringLiteral("Error on %1: %2").arg(page.url, error));
        room_.fail(page, error, transient);
    }

    void gather_links(const html::HtmlDocument& document, const QString& page_url, int depth,
                      std::vector<FoundLink>& links) const {
        if (!job_.crawl) return;
        const html::ElementTable& table = document.elements();
        const PageBase base(page_url);
        // Holds the links already accepted from this page, so a URL linked ten times goes to the
        // room once.
        QSet<QString> chosen;
        const auto add = [&](const css::Selector& selector, int link_depth) {
            for (const std::uint32_t element : css::select(selector, table)) {
                const auto href = table.find_attribute(table[element], "href");
                if (!href) continue;
                const QString reference = QString::fromUtf8(href->value.data(), qsizetype(href->value.size())).trimmed();
                std::optional<QString> resolved = base.resolve_plain(reference);
                if (!resolved) {
                    const QUrl relative(reference);
                    if (!relative.isValid()) continue;
                    resolved = base.url().resolved(relative).toString(QUrl::FullyEncoded);
                }
                const QString url = normalize_url(*resolved);
                if (url.isEmpty() || chosen.contains(url)) continue;
                if (!in_scope(url) || !filter_.allows(url)) continue;
                chosen.insert(url);
                links.push_back({url, link_depth});
            }
        };
        // Next links keep the page's depth, so a long run of result pages does not use up
        // max_depth; follow links go one deeper. With max_depth 2, a page at depth 1 yields follow
        // links at depth 2, and a page at depth 2 yields next links alone. Next runs first so that
        // a link matched by both selectors keeps the smaller depth.
        if (next_) add(*next_, depth);
        if (follow_ && depth + 1 <= settings_.max_depth) add(*follow_, depth + 1);
    }

    const JobDefinition& job_;
    CrawlRoom& room_;
    const CrawlOptions& options_;
    // A copy, because the constructor adjusts it for a browser or a job without a crawl. It must
    // stay declared before filter_ and scope_, which are initialised from it.
    CrawlSettings settings_;
    UrlFilter filter_;
    ScopeCheck scope_;
    mutable std::mutex scope_mutex_;
    std::vector<ScopeCheck> moved_scope_;
    std::optional<css::Selector> selector_;
    std::optional<RecordFields> fields_;
    std::optional<css::Selector> next_;
    std::optional<css::Selector> follow_;

    QString first_start_;
    std::atomic_bool first_page_sent_{false};
    std::atomic<int> running_{0};
    std::atomic_bool stopping_{false};
    std::atomic<std::int64_t> pages_{0};
    std::atomic<std::int64_t> records_{0};
    std::atomic<std::int64_t> failures_{0};
    std::atomic<std::int64_t> skipped_{0};

    std::mutex failure_mutex_;
    std::exception_ptr failure_;
    std::mutex say_mutex_;
    std::mutex sessions_mutex_;
    std::vector<std::shared_ptr<http::HttpSession>> sessions_;
    std::mutex robots_mutex_;
    QHash<QString, std::shared_ptr<const RobotsRules>> robots_;
};

}  // namespace

// Blocks until the fetchers have ended. A method other than "http" needs a fetch_page function in
// the options, which run_crawl_by_method supplies for "browser"; without one the job is refused
// before any thread starts.
CrawlSummary run_crawl(const JobDefinition& job, CrawlRoom& room, const CrawlOptions& options) {
    if (job.config.method != QLatin1String("http") && !options.fetch_page)
        throw Failure(QStringLiteral("Selected method not available"));
    Crawler crawler(job, room, options);
    return crawler.run();
}

}  // namespace zimbrel::crawl
