// The crawl room over Redis, called directly: each test starts its own redis-server.
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "engine/crawl/redis/record_codec.h"
#include "engine/crawl/redis/redis_room.h"
#include "tests/crawl_redis/redis_server.h"

using namespace std::chrono_literals;
using zimbrel::ResultItem;
using zimbrel::ResultList;
using zimbrel::crawl::FoundLink;
using zimbrel::crawl::PageTask;
using zimbrel::crawl::RedisAddress;
using zimbrel::crawl::RedisRoom;
using zimbrel::crawl::RedisRoomOptions;
using zimbrel::crawl::RedisValue;
using zimbrel::testing::RedisServer;

namespace {

// The parsed address is dereferenced unchecked, which holds because RedisServer builds it in the
// form the "socket" row of addresses() accepts. The server need not be running: the path is fixed
// when the object is made.
RedisAddress address_of(const RedisServer& server) { return *zimbrel::crawl::parse_redis_address(server.address()); }

// The lease decides how long a test must wait before a silent worker's page can be taken over, so
// each test picks its own. The patience of 2 seconds is how long a lost Redis is waited for; tests
// about a lost server shorten it.
RedisRoomOptions short_lease(std::chrono::milliseconds lease = 400ms) {
    RedisRoomOptions options;
    options.lease = lease;
    options.patience = 2s;
    return options;
}

// The number is the page's identity: the same number gives the same URL, so tests can tell a link
// already seen from a new one.
QString page(int i) { return QStringLiteral("http://127.0.0.1:1/page/%1").arg(i); }

// Takes pages until one comes or `limit` has passed.
std::optional<PageTask> take_within(RedisRoom& room, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Many short takes are made instead of one long one, so that a page whose lease ends during
    // the wait is still found. The limit is checked between takes, so the last one may run a
    // little past it.
    while (std::chrono::steady_clock::now() < until) {
        if (auto task = room.take(50ms)) return task;
    }
    return std::nullopt;
}

// Only the title varies, so two calls with one title give equal items that a test can compare with
// what was stored.
ResultItem record(const QString& title) {
    ResultItem item = ResultItem::record();
    item.add(QStringLiteral("title"), title);
    item.add(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/"));
    return item;
}

// A worker that takes a page and is never heard of again: the entry id.
QByteArray ghost_take(RedisRoom& room) {
    // The command goes around room.take() and reads as the consumer "ghost". The ">" asks for an
    // entry not yet delivered to the group, which then stays pending under a name that no room
    // refreshes or acknowledges.
    const RedisValue read = room.client().command(
        {"XREADGROUP", "GROUP", "workers", "ghost", "COUNT", "1", "STREAMS", room.key_prefix() + "frontier", ">"});
    // An empty id means there was no new entry to read. Callers check for it, as the test would
    // otherwise go on without a pending page.
    if (read.items.empty()) return {};
    // The reply nests as streams, then name and entries, then id and fields. The path is first
    // stream, its entries, the first entry, its id.
    return read.items[0].items.at(1).items.at(0).items.at(0).text;
}

}  // namespace

// Each test talks to a Redis of its own, made by init() and dropped by cleanup(), so room names
// may repeat between tests. Within a test, rooms of one name share a single crawl through Redis
// and stand for separate workers. Rooms are locals of the test, so they are gone before cleanup()
// stops the server, and their destructors can still reach it.
class RedisRoomTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RedisServer> server_;

    // The new server is built before the old one is released; each has its own folder, so the two
    // do not collide. The result is a bool because QVERIFY returns without a value and cannot be
    // used here; callers wrap the call in QVERIFY instead.
    bool start_server(RedisServer::Persistence persistence = RedisServer::Persistence::none) {
        server_ = std::make_unique<RedisServer>(persistence);
        if (!server_->start()) {
            qWarning("%s", qPrintable(server_->error()));
            return false;
        }
        return true;
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows do not see
    // each other's keys. The skip comes first, since a missing program would otherwise show up as
    // a failed start.
    void init() {
        if (!RedisServer::available()) QSKIP("redis-server is not installed");
        QVERIFY(start_server());
    }
    // This also runs after a failed test. Dropping the object stops the server and removes its
    // folder.
    void cleanup() { server_.reset(); }

    // For rows marked invalid the later columns are fillers, since addresses() returns before it
    // reads them.
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<int>("database");
        // With no port and no database in the text, the parser must fill in 6379 and 0.
        QTest::newRow("host") << "redis://cache.local" << true << "cache.local" << 6379 << "" << 0;
        QTest::newRow("port and db") << "redis://10.0.0.5:7000/3" << true << "10.0.0.5" << 7000 << "" << 3;
        QTest::newRow("trailing slash") << "redis://h:1/" << true << "h" << 1 << "" << 0;
        // The port of a socket address has no meaning, and addresses() leaves the 6379 of this row
        // unchecked.
        QTest::newRow("socket") << "unix:///run/redis/redis.sock" << true << "" << 6379 << "/run/redis/redis.sock" << 0;
        QTest::newRow("other scheme") << "http://h" << false << "" << 0 << "" << 0;
        QTest::newRow("no host") << "redis://" << false << "" << 0 << "" << 0;
        QTest::newRow("bad db") << "redis://h/x" << false << "" << 0 << "" << 0;
        // A socket address must have nothing between the two slashes and the path: here "h" stands
        // there, and the whole text is refused instead of the host being ignored.
        QTest::newRow("socket with host") << "unix://h/run/x.sock" << false << "" << 0 << "" << 0;
        // An address with a user and password is refused as a whole, not accepted with that part
        // dropped.
        QTest::newRow("password") << "redis://u:p@h" << false << "" << 0 << "" << 0;
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto address = zimbrel::crawl::parse_redis_address(text);
        // This comparison guards the dereferences below: on a mismatch QCOMPARE leaves the
        // function.
        QCOMPARE(address.has_value(), valid);
        if (!valid) return;
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, socket);
        QFETCH(int, database);
        QCOMPARE(address->host, host);
        if (socket.isEmpty()) QCOMPARE(address->port, port);
        QCOMPARE(address->socket_path, socket);
        QCOMPARE(address->database, database);
    }

    // Each row is used in both directions, so the JSON must be byte for byte what the writer
    // gives, including the space after colons and commas and the order of the keys.
    void record_json_data() {
        QTest::addColumn<ResultItem>("item");
        QTest::addColumn<QByteArray>("json");
        ResultItem plain = ResultItem::record();
        plain.add(QStringLiteral("title"), QStringLiteral("A \"quoted\" \\ title\n\t\x01"));
        plain.add(QStringLiteral("price"), zimbrel::NullValue{});
        plain.add(QStringLiteral("tags"), QStringList{QStringLiteral("x"), QStringLiteral("é 😀")});
        // An empty list must come back as an empty list and not as null or an empty text; the
        // comparison after the round trip would show the difference.
        plain.add(QStringLiteral("none"), QStringList{});
        QTest::newRow("record") << plain
                                << QByteArray("{\"title\": \"A \\\"quoted\\\" \\\\ title\\n\\t\\u0001\", \"price\": null, "
                                              "\"tags\": [\"x\", \"é 😀\"], \"none\": []}");
        // This item is made without ResultItem::record(), so it is the other kind of item, and
        // both kinds have to pass.
        ResultItem element;
        element.add(QStringLiteral("tag"), QStringLiteral("a"));
        element.add(QStringLiteral("text"), QString());
        QTest::newRow("item") << element << QByteArray("{\"tag\": \"a\", \"text\": \"\"}");
        QTest::newRow("empty") << ResultItem::record() << QByteArray("{}");
    }
    void record_json() {
        QFETCH(ResultItem, item);
        QFETCH(QByteArray, json);
        QCOMPARE(zimbrel::crawl::record_json(item), json);
        // The JSON has no mark for the kind of item, so the reader must be told. Without the flag
        // the item read back could differ from the original in is_record() alone.
        const auto back = zimbrel::crawl::parse_record_json(json, item.is_record());
        QVERIFY(back.has_value());
        QVERIFY(*back == item);
    }

    // The reader is held to more than the writer's own output: it takes free spacing and escapes
    // the writer does not use, and refuses JSON that is well formed but has no place in a record.
    void record_json_read_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("keys");
        // The keys are expected as "b", "a", the order of the text. A reader that sorted them
        // would fail here.
        QTest::newRow("spacing") << QByteArray(" {\n\"b\" :\"1\",\"a\":[ \"x\" ] } ") << true << QStringList{"b", "a"};
        QTest::newRow("escapes") << QByteArray("{\"\\u00e9\\ud83d\\ude00\\/\": null}") << true
                                 << QStringList{QStringLiteral("é😀/")};
        // A value may be null, a text or a list of texts. A number is refused rather than turned
        // into the text "1", and so is the list inside a list below.
        QTest::newRow("number") << QByteArray("{\"a\": 1}") << false << QStringList{};
        QTest::newRow("unclosed") << QByteArray("{\"a\": \"x\"") << false << QStringList{};
        QTest::newRow("trailing") << QByteArray("{} x") << false << QStringList{};
        QTest::newRow("nested list") << QByteArray("{\"a\": [[\"x\"]]}") << false << QStringList{};
    }
    void record_json_read() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QStringList, keys);
        const auto item = zimbrel::crawl::parse_record_json(json, true);
        QCOMPARE(item.has_value(), valid);
        // Only the keys and their order are compared here; values are covered by the round trip in
        // record_json().
        if (valid) QCOMPARE(item->keys(), keys);
    }

    // Workers of one crawl may each seed the same start pages. A URL already seen is passed over,
    // so three seedings of two pages leave 2 seen and 2 queued, whichever room did the seeding.
    void seeding_twice_changes_nothing() {
        RedisRoom first(address_of(*server_), QStringLiteral("seed"));
        RedisRoom second(address_of(*server_), QStringLiteral("seed"));
        const std::vector<FoundLink> start{{page(1), 0}, {page(2), 0}};
        first.seed(start);
        second.seed(start);
        first.seed(start);
        const auto counts = second.counts();
        QCOMPARE(counts.seen, 2);
        QCOMPARE(counts.queued, 2);
        QStringList taken;
        while (auto task = first.take(50ms)) taken << task->url;
        // The loop above drains the queue until a take comes back empty. Sorting leaves the order
        // of delivery out of the test, while a page handed out twice would still make the lists
        // differ.
        taken.sort();
        QCOMPARE(taken, (QStringList{page(1), page(2)}));
    }

    // Eight fetchers in two rooms complete pages that all link to the same hundred pages:
    // each of them is queued once.
    void links_are_added_once_under_concurrency() {
        RedisRoom first(address_of(*server_), QStringLiteral("links"));
        RedisRoom second(address_of(*server_), QStringLiteral("links"));
        std::vector<FoundLink> start;
        // The 16 start pages each bring the same 100 links, so 1600 links are offered and 100
        // accepted. With the start pages that makes the 116 expected below.
        for (int i = 0; i < 16; ++i) start.push_back({page(i), 0});
        first.seed(start);
        std::vector<FoundLink> links;
        for (int i = 100; i < 200; ++i) links.push_back({page(i), 1});

        std::mutex mutex;
        QList<QString> taken;
        std::vector<std::thread> fetchers;
        std::atomic<int> failures{0};
        for (int f = 0; f < 8; ++f) {
            // The thread number is copied because the loop variable changes while the thread runs.
            // The rest is captured by reference and lives until the joins.
            fetchers.emplace_back([&, f] {
                RedisRoom& room = f % 2 ? second : first;
                try {
                    // The loop asks finished() and does not stop at an empty take: the queue may
                    // be empty only because another fetcher holds a page whose links are still to
                    // come.
                    while (!room.finished()) {
                        auto task = room.take(50ms);
                        if (!task) continue;
                        {
                            const std::lock_guard lock(mutex);
                            taken << task->url;
                        }
                        // Only start pages bring links. Pages at depth 1 bring none, which is what
                        // lets the crawl come to an end.
                        room.complete(*task, {}, task->depth == 0 ? links : std::vector<FoundLink>{});
                    }
                } catch (...) {
                    // An exception that left a thread would end the whole program. Counting it
                    // lets the main thread report a failed test.
                    failures.fetch_add(1);
                }
            });
        }
        // After the joins no thread touches the list, so it is read below without the lock.
        for (std::thread& fetcher : fetchers) fetcher.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(taken.size(), 116);
        // The list and the set built from it have the same size, so no page was handed out twice,
        // in either room.
        QCOMPARE(QSet<QString>(taken.begin(), taken.end()).size(), 116);
        const auto counts = first.counts();
        QCOMPARE(counts.seen, 116);
        QCOMPARE(counts.done, 116);
        QCOMPARE(counts.queued, 0);
        QCOMPARE(counts.in_flight, 0);
    }

    // Records, then links, then the acknowledgement; completing the same page again (an
    // answer lost, a worker that took it over) gives nothing twice.
    void complete_writes_records_and_acknowledges_once() {
        RedisRoom room(address_of(*server_), QStringLiteral("complete"));
        room.seed({{page(1), 0}});
        QVERIFY(!room.finished());
        const auto task = room.take(100ms);
        QVERIFY(task);
        QCOMPARE(task->url, page(1));
        // Deliveries count from 1; later tests read 2 as a takeover and 3 as the last try.
        QCOMPARE(task->delivery, 1);
        QCOMPARE(room.counts().in_flight, 1);
        room.complete(*task, ResultList{record("a"), record("b")}, {{page(2), 1}});
        // The second call repeats the first with the same task. The counts below must read 2
        // records, 1 done and 1 queued, not 4, 2 and 2.
        room.complete(*task, ResultList{record("a"), record("b")}, {{page(2), 1}});
        auto counts = room.counts();
        QCOMPARE(counts.records, 2);
        QCOMPARE(counts.done, 1);
        QCOMPARE(counts.queued, 1);
        QVERIFY(!room.finished());
        const auto next = room.take(100ms);
        QVERIFY(next);
        QCOMPARE(next->depth, 1);
        // The link leads back to page(1), which has been seen, so its new depth of 2 does not
        // queue it again. That is why the crawl is finished right after.
        room.complete(*next, {}, {{page(1), 2}});
        QVERIFY(room.finished());
        QVERIFY(!room.take(50ms));

        QList<QByteArray> keys;
        QList<ResultItem> items;
        room.for_each_record([&](zimbrel::crawl::StoredRecord&& stored) {
            keys << stored.key;
            items << stored.item;
            return true;
        });
        // A record's key is its page's URL, a space and its position on the page. The same page
        // completed again yields the same keys, which lets repeated records be recognised.
        QCOMPARE(keys, (QList<QByteArray>{page(1).toUtf8() + " 0", page(1).toUtf8() + " 1"}));
        QVERIFY(items[0] == record("a"));
        // Records read back from Redis must still be of the record kind, which the JSON alone does
        // not tell.
        QVERIFY(items[1].is_record());
        counts = room.counts();
        QCOMPARE(counts.done, 2);
        QCOMPARE(counts.in_flight, 0);
    }

    // A worker that stops answering (here one that took a page by hand and vanished)
    // loses it to another worker once the lease has passed.
    void a_dead_workers_page_is_taken_over() {
        const auto lease = 400ms;
        RedisRoom survivor(address_of(*server_), QStringLiteral("takeover"), short_lease(lease));
        survivor.seed({{page(1), 0}});
        // The page is now pending under a consumer that will not speak again, as if its worker had
        // crashed just after the read.
        const QByteArray id = ghost_take(survivor);
        QVERIFY(!id.isEmpty());
        // Right after the ghost's read the page is neither queued nor free to claim, so a short
        // take must come back empty.
        QVERIFY(!survivor.take(50ms));
        const auto taken = take_within(survivor, 10s);
        QVERIFY(taken);
        QCOMPARE(taken->url, page(1));
        // The ghost's read was the first delivery, so the takeover is the second. This count is
        // what later sends a page to the dead stream.
        QCOMPARE(taken->delivery, 2);
        // The token is the id of the stream entry. It is the ghost's entry that changes hands, not
        // a copy queued anew, so completing it leaves nothing pending.
        QCOMPARE(taken->token, id);
        survivor.complete(*taken, {}, {});
        QCOMPARE(survivor.counts().done, 1);
        QVERIFY(survivor.finished());
    }

    // A room that ends with pages it neither completed nor failed (a stop cut them
    // short) hands them back: the next worker takes them at once, as fresh deliveries.
    void a_closing_room_hands_its_pages_back() {
        // With a lease of 60 seconds the page cannot come back by takeover within the test's short
        // waits, so only the closing room can have returned it.
        RedisRoom next(address_of(*server_), QStringLiteral("handback"), short_lease(60s));
        next.seed({{page(1), 0}, {page(2), 0}});
        {
            // The inner block ends the room's life. It holds two pages then, one completed and one
            // not, and only the second may return to the queue.
            RedisRoom stopping(address_of(*server_), QStringLiteral("handback"), short_lease(60s));
            const auto first = stopping.take(100ms);
            const auto second = stopping.take(100ms);
            QVERIFY(first && second);
            stopping.complete(*first, {}, {});
        }
        const auto counts = next.counts();
        QCOMPARE(counts.in_flight, 0);
        QCOMPARE(counts.queued, 1);
        const auto again = next.take(100ms);
        QVERIFY(again);
        // The count is 1 and not 2: a page handed back is not charged with a failed try, so
        // repeated stops do not push it towards the dead stream.
        QCOMPARE(again->delivery, 1);
        next.complete(*again, {}, {});
        QVERIFY(next.finished());
        QCOMPARE(next.counts().done, 2);
    }

    // The lease is long enough for the holder's refreshes (every third of it) to come
    // through on a busy machine.
    void a_living_workers_page_is_kept() {
        // A third of 1500 ms is 500 ms, so a refresh may come most of a second late before the
        // page is lost.
        const auto lease = 1500ms;
        RedisRoom holder(address_of(*server_), QStringLiteral("kept"), short_lease(lease));
        RedisRoom other(address_of(*server_), QStringLiteral("kept"), short_lease(lease));
        holder.seed({{page(1), 0}});
        const auto task = holder.take(100ms);
        QVERIFY(task);
        // The other room tries for three leases, 4.5 seconds. Without refreshes from the holder it
        // would get the page after the first.
        QVERIFY(!take_within(other, lease * 3));
        holder.complete(*task, {}, {});
        // The other room sees the end although it did none of the work, because the state it asks
        // about is in Redis.
        QVERIFY(other.finished());
    }

    // A page delivered three times without success lands in the dead stream with its
    // last error, whether its workers died or its fetch failed each time; one that can
    // never succeed goes there at once.
    void pages_that_keep_failing_go_to_the_dead_stream_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("deliveries");
        QTest::addColumn<QString>("error");
        // The test numbers its messages by delivery, so "(3)" shows that the error kept is that of
        // the last try and not of the first.
        QTest::newRow("transient failures") << "transient" << 3 << "Failed to connect (3)";
        QTest::newRow("failure for good") << "final" << 1 << "HTTP 404 Not Found";
    }
    void pages_that_keep_failing_go_to_the_dead_stream() {
        QFETCH(QString, how);
        QFETCH(int, deliveries);
        QFETCH(QString, error);
        const auto lease = 250ms;
        RedisRoom room(address_of(*server_), QStringLiteral("dead"), short_lease(lease));
        room.seed({{page(1), 0}});
        int delivered = 0;
        while (true) {
            // Five seconds are 20 leases of 250 ms. If nothing comes in that time, the page is
            // taken to be out of circulation and the loop ends.
            const std::optional<PageTask> task = take_within(room, 5s);
            if (!task) break;
            ++delivered;
            QCOMPARE(task->delivery, delivered);
            // The last argument tells whether another try may help. With true the page returns
            // until its third delivery; with false the first failure is final.
            if (how == QLatin1String("transient"))
                room.fail(*task, QStringLiteral("Failed to connect (%1)").arg(delivered), true);
            else if (how == QLatin1String("final"))
                room.fail(*task, error, false);
        }
        QCOMPARE(delivered, deliveries);
        QList<zimbrel::crawl::DeadPage> dead;
        room.for_each_dead([&](const zimbrel::crawl::DeadPage& page) { dead << page; });
        QCOMPARE(dead.size(), 1);
        QCOMPARE(dead[0].url, page(1));
        QCOMPARE(dead[0].error, error);
        const auto status = room.status();
        // The page must have moved, not been copied: it is counted as dead and no longer in
        // flight, or finished() would stay false.
        QCOMPARE(status.dead, 1);
        QCOMPARE(status.counts.in_flight, 0);
        QVERIFY(room.finished());
    }

    // Workers that die holding a page: after three deliveries the page is dead.
    void a_page_whose_workers_keep_dying_goes_to_the_dead_stream() {
        const auto lease = 250ms;
        RedisRoom room(address_of(*server_), QStringLiteral("dying"), short_lease(lease));
        room.seed({{page(1), 0}});
        // This is the first delivery. The loop below adds the second and third by hand, so that no
        // room takes part in them.
        QVERIFY(!ghost_take(room).isEmpty());
        for (int delivery = 2; delivery <= 3; ++delivery) {
            // The claim takes only entries idle for at least the lease. With 250 ms asked for, a
            // sleep of 300 ms is enough.
            std::this_thread::sleep_for(lease + 50ms);
            // XAUTOCLAIM passes the pending page to the ghost again, raises its delivery count and
            // restarts its idle time. The "0-0" starts the scan at the beginning of the pending
            // entries.
            const RedisValue claimed = room.client().command(
                {"XAUTOCLAIM", room.key_prefix() + "frontier", "workers", "ghost", QByteArray::number(lease.count()),
                 "0-0", "COUNT", "1"});
            // The second part of the reply lists the claimed entries. One entry proves that the
            // delivery really took place; without it the count would fall short of 3.
            QCOMPARE(claimed.items.at(1).items.size(), std::size_t(1));
        }
        // The room meets a page whose lease has passed but whose three deliveries are used up. It
        // must put it aside as dead and not hand it out a fourth time.
        QVERIFY(!take_within(room, lease * 4));
        QList<zimbrel::crawl::DeadPage> dead;
        room.for_each_dead([&](const zimbrel::crawl::DeadPage& page) { dead << page; });
        QCOMPARE(dead.size(), 1);
        QCOMPARE(dead[0].url, page(1));
        // No worker ever called fail() on this page, so there is no error of its own and the room
        // supplies the reason.
        QCOMPARE(dead[0].error, QStringLiteral("the workers that took it stopped answering"));
        QVERIFY(room.finished());
    }

    // Two rooms asking for one host: the grants keep the gap between two starts and
    // never more than per_host at once.
    void host_leases_hold_across_rooms_data() {
        // The first row tests the gap with one place, the second the number of places with no gap.
        // With 120 ms between starts, 16 grants take at least 15 × 120 ms = 1.8 seconds.
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<int>("per_host");
        QTest::newRow("gap") << 120 << 1;
        QTest::newRow("per host") << 0 << 2;
    }
    void host_leases_hold_across_rooms() {
        QFETCH(int, gap_ms);
        QFETCH(int, per_host);
        RedisRoom first(address_of(*server_), QStringLiteral("hosts"));
        RedisRoom second(address_of(*server_), QStringLiteral("hosts"));
        const QString host = QStringLiteral("127.0.0.1:1");
        using clock = std::chrono::steady_clock;
        std::mutex mutex;
        std::vector<std::pair<clock::time_point, clock::time_point>> grants;  // asked, granted
        std::atomic<int> at_once{0};
        std::atomic<int> most_at_once{0};
        std::vector<std::thread> fetchers;
        // Four threads, two on each room, take four grants each, which makes the 16 checked after
        // the joins.
        for (int f = 0; f < 4; ++f) {
            fetchers.emplace_back([&, f] {
                RedisRoom& room = f % 2 ? second : first;
                for (int i = 0; i < 4; ++i) {
                    while (true) {
                        // The time is taken anew for each attempt. One taken before the first
                        // refusal would add the whole wait to the measured gap and could hide a
                        // grant that came too early.
                        const auto asked = clock::now();
                        const auto wait = room.reserve_host(host, std::chrono::milliseconds(gap_ms), per_host);
                        // Zero means the place is granted and must be released later; anything
                        // above zero is a refusal with the time to wait.
                        if (wait == 0ms) {
                            const auto granted = clock::now();
                            const int now = at_once.fetch_add(1) + 1;
                            int most = most_at_once.load();
                            // This raises the maximum without a lock. When another thread changed
                            // it first, the failed exchange loads the new value into `most`, and
                            // the loop goes on only while `now` is still greater.
                            while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
                            }
                            {
                                const std::lock_guard lock(mutex);
                                grants.emplace_back(asked, granted);
                            }
                            // Holding the place for a while gives the other threads a chance to
                            // overlap, without which the count of grants at once would prove
                            // nothing.
                            std::this_thread::sleep_for(20ms);
                            // The counter goes down before the place is released. In the other
                            // order another thread could be granted the place and counted first,
                            // showing more at once than the limit allows.
                            at_once.fetch_sub(1);
                            room.release_host(host);
                            break;
                        }
                        // A long wait is cut to 5 ms, so a place released early is noticed soon.
                        std::this_thread::sleep_for(std::min(wait, 5ms));
                    }
                }
            });
        }
        for (std::thread& fetcher : fetchers) fetcher.join();
        QCOMPARE(grants.size(), std::size_t(16));
        QVERIFY(most_at_once.load() <= per_host);
        // With two places both must have been in use at some time. A room that granted only one
        // would keep the limit but fail here.
        if (per_host == 2) QCOMPARE(most_at_once.load(), 2);
        // The threads append in any order, so the grants are sorted by the time of the answer
        // before neighbours are compared.
        std::sort(grants.begin(), grants.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // The server's grant of each lies between the asking and the answer, so the answer
        // of one and the asking of the one before bound the gap from above.
        for (std::size_t i = 1; i < grants.size(); ++i)
            QVERIFY2(grants[i].second - grants[i - 1].first >= std::chrono::milliseconds(gap_ms),
                     qPrintable(QStringLiteral("%1: %2 µs").arg(i).arg(std::chrono::duration_cast<std::chrono::microseconds>(grants[i].second - grants[i - 1].first).count())));
    }

    // Without a delay a room keeps a host's place between its own requests, and gives it
    // back soon once it stops asking: another room's request is not kept waiting.
    void a_kept_host_place_goes_back() {
        RedisRoom first(address_of(*server_), QStringLiteral("kept"));
        RedisRoom second(address_of(*server_), QStringLiteral("kept"));
        const QString host = QStringLiteral("127.0.0.1:1");
        // With one place per host this grant uses up all there is, so the second room can be
        // granted it only after the first has given it back.
        QCOMPARE(first.reserve_host(host, 0ms, 1), 0ms);
        first.release_host(host);
        QCOMPARE(first.reserve_host(host, 0ms, 1), 0ms);  // the place it kept
        first.release_host(host);
        bool granted = false;
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (!granted && std::chrono::steady_clock::now() < until) {
            // The first room makes no more calls here, so the place has to come free without any
            // further request from it. The second asks every 5 ms for up to 2 seconds.
            granted = second.reserve_host(host, 0ms, 1) == 0ms;
            if (!granted) std::this_thread::sleep_for(5ms);
        }
        QVERIFY(granted);
        second.release_host(host);
    }

    // A worker that dies holding a host's place frees it once its hold expires.
    void a_dead_workers_host_hold_expires() {
        const auto lease = 300ms;
        const QString host = QStringLiteral("127.0.0.1:1");
        {
            // This room takes the host's only place and goes out of scope without calling
            // release_host().
            RedisRoom dying(address_of(*server_), QStringLiteral("hold"), short_lease(lease));
            QCOMPARE(dying.reserve_host(host, 0ms, 1), 0ms);
            RedisRoom other(address_of(*server_), QStringLiteral("hold"), short_lease(lease));
            // The refusal shows that the hold is known to other rooms. Without this check the
            // grant below could succeed because nothing had been held.
            QVERIFY(other.reserve_host(host, 0ms, 1) > 0ms);
        }
        RedisRoom other(address_of(*server_), QStringLiteral("hold"), short_lease(lease));
        // Ten seconds is far more than the lease of 300 ms, so a slow machine does not fail the
        // test, while a hold that stayed for good would.
        const auto until = std::chrono::steady_clock::now() + 10s;
        bool granted = false;
        while (!granted && std::chrono::steady_clock::now() < until) {
            granted = other.reserve_host(host, 0ms, 1) == 0ms;
            std::this_thread::sleep_for(20ms);
        }
        QVERIFY(granted);
    }

    void robots_txt_is_fetched_once_across_rooms() {
        RedisRoom first(address_of(*server_), QStringLiteral("robots"));
        RedisRoom second(address_of(*server_), QStringLiteral("robots"));
        std::atomic<int> fetched{0};
        const auto fetch = [&] {
            fetched.fetch_add(1);
            // The slow fetch makes the other threads ask while the file is still on its way, so
            // they must wait for the one fetch instead of starting their own.
            std::this_thread::sleep_for(200ms);
            // The body has a null byte after the 33 bytes of the two lines, then "end": 33 + 4 =
            // 37. The length is given because a plain C string would stop at the null.
            return zimbrel::crawl::RobotsFile{200, QByteArray("User-agent: *\nDisallow: /private\n\0end", 37)};
        };
        std::vector<std::thread> fetchers;
        std::mutex mutex;
        QList<zimbrel::crawl::RobotsFile> files;
        for (int f = 0; f < 6; ++f) {
            fetchers.emplace_back([&, f] {
                // The lock is taken only after the file has come. Taken before, it would let one
                // thread ask at a time and the test would no longer show concurrent requests.
                auto file = (f % 2 ? second : first).robots_file(QStringLiteral("http://127.0.0.1:1"), fetch);
                const std::lock_guard lock(mutex);
                files << file;
            });
        }
        for (std::thread& fetcher : fetchers) fetcher.join();
        QCOMPARE(fetched.load(), 1);
        QCOMPARE(files.size(), 6);
        for (const auto& file : files) {
            QCOMPARE(file.status, 200L);
            // Size and ending together show that the body passed through Redis whole, null byte
            // included.
            QCOMPARE(file.body.size(), 37);
            QVERIFY(file.body.endsWith(QByteArray("\0end", 4)));
        }
        // Another origin is fetched on its own.
        RedisRoom third(address_of(*server_), QStringLiteral("robots"));
        // This origin brings its own fetch function, which leaves the counter alone. The status 0
        // of its empty file shows that it was not answered with the first origin's 200.
        QCOMPARE(third.robots_file(QStringLiteral("http://127.0.0.1:2"), [] { return zimbrel::crawl::RobotsFile{}; }).status,
                 0L);
        QCOMPARE(fetched.load(), 1);
    }

    void a_different_job_is_refused() {
        zimbrel::crawl::JobDefinition job;
        job.config.url = page(1);
        job.start_urls = {page(1)};
        job.config.selector = QStringLiteral("a");
        zimbrel::crawl::JobDefinition other = job;
        // The two jobs differ in the selector alone, so the comparison has to look past the URLs.
        other.config.selector = QStringLiteral("p");
        RedisRoom first(address_of(*server_), QStringLiteral("jobs"));
        RedisRoom second(address_of(*server_), QStringLiteral("jobs"));
        first.join(job, false);
        // A second worker joining with the same job is the normal case and must not throw.
        second.join(job, false);
        try {
            second.join(other, false);
            QFAIL("a different job was accepted");
        } catch (const zimbrel::crawl::JobConflict& conflict) {
            // The message has to name the option that lets the user go on, since the refusal alone
            // would not say how.
            QVERIFY2(conflict.message().contains(QLatin1String("--replace-job")), qPrintable(conflict.message()));
        }
        second.join(other, true);
        // The first room did not take part in the replacement, yet it reads the new selector: the
        // job it returns is the one stored for the crawl.
        QCOMPARE(first.stored_job()->config.selector, QStringLiteral("p"));
    }

    void stop_flag_reaches_every_room() {
        RedisRoom first(address_of(*server_), QStringLiteral("stop"));
        RedisRoom second(address_of(*server_), QStringLiteral("stop"));
        // A room of another name is another crawl on the same Redis, and the stop must not reach
        // it.
        RedisRoom elsewhere(address_of(*server_), QStringLiteral("other"));
        QVERIFY(!second.stop_requested());
        first.request_stop();
        // The flag may arrive a little later in the second room, so the check is repeated for a
        // while instead of being made once.
        QTRY_VERIFY(second.stop_requested());
        QVERIFY(!elsewhere.stop_requested());
    }

    void redis_absent_gives_the_message() {
        // The server object stays, so its address can still be asked for and is expected in the
        // message.
        server_->stop();
        RedisRoomOptions options;
        options.patience = 300ms;
        try {
            RedisRoom room(address_of(*server_), QStringLiteral("absent"), options);
            QFAIL("a room without Redis");
        } catch (const zimbrel::crawl::RedisFailure& failure) {
            const QString expected = QStringLiteral("Cannot reach the crawl's Redis at %1: ").arg(server_->address());
            QVERIFY2(failure.message().startsWith(expected), qPrintable(failure.message()));
            // Something must follow the address, as the cause of the failure is what the user
            // needs to see.
            QVERIFY(failure.message().size() > expected.size());
        }
    }

    // Redis gone for longer than the patience: the crawl's calls do not throw, the room
    // asks the crawl to stop and keeps the reason, and nothing is acknowledged.
    void a_lost_redis_stops_the_crawl_and_acknowledges_nothing() {
        // The server from init() keeps nothing on disk. This one takes its place, so that the
        // state can be read again after the restart below.
        QVERIFY(start_server(RedisServer::Persistence::append_only));
        RedisRoomOptions options = short_lease(10s);
        // The short patience makes the loss known after 300 ms rather than the 2 seconds of
        // short_lease().
        options.patience = 300ms;
        RedisRoom room(address_of(*server_), QStringLiteral("lost"), options);
        room.seed({{page(1), 0}});
        const auto task = room.take(100ms);
        QVERIFY(task);
        QVERIFY(!room.stop_requested());
        server_->stop();
        // The completion is not waited for: its failure is known once its patience ends.
        room.complete(*task, ResultList{record("never")}, {{page(2), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(room.stop_requested(), 5000);
        const auto lost = room.lost();
        QVERIFY(lost.has_value());
        QVERIFY2(lost->startsWith(QStringLiteral("Cannot reach the crawl's Redis at %1: ").arg(server_->address())),
                 qPrintable(*lost));
        QVERIFY(!room.take(10ms));
        // A room that cannot reach Redis must not report the crawl as finished, or pages still
        // open would be given up as done.
        QVERIFY(!room.finished());
        // The same object is started again, so it uses the same folder and reads the append-only
        // file written before the stop.
        QVERIFY(server_->start());
        RedisRoom after(address_of(*server_), QStringLiteral("lost"));
        const auto counts = after.counts();
        QCOMPARE(counts.done, 0);
        QCOMPARE(counts.records, 0);
        // One page seen means that page(2), a link of the lost completion, was not written either.
        // With no records and page(1) still in flight, the completion left no part of itself
        // behind.
        QCOMPARE(counts.seen, 1);
        QCOMPARE(counts.in_flight, 1);
    }

    // A restart within the patience is waited out, and with the append-only file on the
    // crawl's state is all there afterwards.
    void a_restart_with_aof_loses_nothing() {
        QVERIFY(start_server(RedisServer::Persistence::append_only));
        RedisRoom room(address_of(*server_), QStringLiteral("restart"), short_lease(2s));
        room.seed({{page(1), 0}, {page(2), 0}});
        const auto task = room.take(100ms);
        QVERIFY(task);
        room.complete(*task, ResultList{record("kept")}, {{page(3), 1}});
        const auto held = room.take(100ms);
        QVERIFY(held);
        server_->stop();
        // The server's death signal follows the thread that started it, so that thread
        // lives to the end of the test.
        std::promise<void> test_over;
        // The future is moved into the thread, which starts the server after 300 ms, well within
        // the room's patience of 2 seconds, and then waits for the test's end.
        std::thread restart([this, over = test_over.get_future()] {
            std::this_thread::sleep_for(300ms);
            server_->start();
            over.wait();
        });
        // A failed check returns from the function at once, and destroying a thread that was not
        // joined would end the program. The promise is set before the join, as the thread waits
        // for it and the join would otherwise not return.
        const auto end_restart = qScopeGuard([&] {
            test_over.set_value();
            restart.join();
        });
        const auto counts = room.counts();  // waits for the server
        // Seen are the two start pages and the link to page(3), which the completion before the
        // stop brought.
        QCOMPARE(counts.seen, 3);
        QCOMPARE(counts.done, 1);
        QCOMPARE(counts.records, 1);
        // The new link may have been read ahead already.
        QCOMPARE(counts.in_flight + counts.queued, 2);
        // The task was taken before the restart and is completed after it, so its token must still
        // match the entry in the restored stream.
        room.complete(*held, {}, {});
        // Read ahead before the stop, its answer lost with the connection, the page is
        // this room's again once its lease has passed.
        const auto last = take_within(room, 10s);
        QVERIFY(last);
        QCOMPARE(last->url, page(3));
        room.complete(*last, {}, {});
        QVERIFY(room.finished());
    }
};

// The tests need an event loop but no display, so the main function sets up a QCoreApplication.
// The include after it brings in moc's output, needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(RedisRoomTest)
#include "test_redis_room.moc"
