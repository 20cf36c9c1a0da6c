// bench-redis-memory ADDRESS [URLS]: the bytes Redis holds per URL and per record of a
// crawl, from used_memory before and after (INFO memory) and MEMORY USAGE of the keys.
// Empties the database at ADDRESS first: give it a server of its own.
//   1. URLS distinct URLs of about 80 bytes seeded: seen-set and frontier entry each.
//   2. every page taken and completed: only the seen-set is left.
//   3. 100,000 records of four fields: the records stream.
//   4. for comparison, the same fingerprints as one set of 8-byte strings.
#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/crawl/redis/redis_room.h"

namespace {

using zimbrel::crawl::FoundLink;
using zimbrel::crawl::RedisClient;
using zimbrel::crawl::RedisRoom;

long long used_memory(RedisClient& client) {
    const QByteArray info = client.command({"INFO", "memory"}).text;
    for (const QByteArray& line : info.split('\n'))
        if (line.startsWith("used_memory:")) return line.mid(12).trimmed().toLongLong();
    return 0;
}

QString url_of(int i) {
    // 80 bytes for i below ten million.
    return QStringLiteral("https://books.example.com/catalogue/category/books/item-%1/index.html?ref=list")
        .arg(i, 7, 10, QLatin1Char('0'));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench-redis-memory ADDRESS [URLS]\n");
        return 2;
    }
    const auto address = zimbrel::crawl::parse_redis_address(arguments[1]);
    if (!address) {
        std::fprintf(stderr, "bench-redis-memory: not a Redis address: %s\n", qPrintable(arguments[1]));
        return 2;
    }
    const int urls = arguments.size() > 2 ? arguments[2].toInt() : 1000000;
    try {
        RedisClient client(*address);
        client.command({"FLUSHDB"});
        const long long empty = used_memory(client);
        RedisRoom room(*address, QStringLiteral("bench"));
        const long long with_group = used_memory(client);

        std::vector<FoundLink> batch;
        for (int i = 0; i < urls; ++i) {
            batch.push_back({url_of(i), 1});
            if (batch.size() == 1000 || i + 1 == urls) {
                room.seed(batch);
                batch.clear();
            }
        }
        const long long seeded = used_memory(client);
        std::printf("URLs: %d of %lld bytes\n", urls, qlonglong(url_of(0).size()));
        std::printf("queued: %.1f bytes per URL (seen-set and frontier entry), %.0f MB in all\n",
                    double(seeded - with_group) / urls, double(seeded - empty) / 1e6);
        std::fflush(stdout);

        std::atomic<int> left{urls};
        std::vector<std::thread> fetchers;
        for (int f = 0; f < 16; ++f) {
            fetchers.emplace_back([&] {
                RedisRoom worker(*address, QStringLiteral("bench"));
                while (left.load() > 0) {
                    auto page = worker.take(std::chrono::milliseconds(50));
                    if (!page) continue;
                    worker.complete(*page, {}, {});
                    left.fetch_sub(1);
                }
            });
        }
        for (std::thread& fetcher : fetchers) fetcher.join();
        client.command({"MEMORY", "PURGE"});
        const long long done = used_memory(client);
        std::printf("done: %.1f bytes per URL (seen-set only), %.0f MB in all: %.1f million URLs per GB\n",
                    double(done - with_group) / urls, double(done - empty) / 1e6,
                    1e9 / (double(done - with_group) / urls) / 1e6);
        std::fflush(stdout);

        // Records: pages of ten records with four fields each, as a catalogue gives them.
        room.seed({{QStringLiteral("https://books.example.com/records"), 0}});
        const auto page = room.take(std::chrono::milliseconds(1000));
        const long long before_records = used_memory(client);
        const int records = 100000;
        zimbrel::ResultList list;
        for (int i = 0; i < records; ++i) {
            zimbrel::ResultItem record = zimbrel::ResultItem::record();
            record.add(QStringLiteral("title"), QStringLiteral("A Light in the Attic, volume %1").arg(i));
            record.add(QStringLiteral("price"), QStringLiteral("51.77"));
            record.add(QStringLiteral("link"), url_of(i));
            record.add(QStringLiteral("tags"), QStringList{QStringLiteral("poetry"), QStringLiteral("classics")});
            record.add(QStringLiteral("url"), QStringLiteral("https://books.example.com/catalogue/page-1.html"));
            record.add(QStringLiteral("timestamp"), QStringLiteral("2026-12-21T11:25:26.123456"));
            list.append(record);
        }
        room.complete(*page, std::move(list), {});
        const long long with_records = used_memory(client);
        const long long stream =
            client.command({"MEMORY", "USAGE", room.key_prefix() + "records", "SAMPLES", "0"}).to_integer();
        std::printf("records: %.1f bytes per record of four fields (used_memory), %.1f (MEMORY USAGE)\n",
                    double(with_records - before_records) / records, double(stream) / records);

        // The seen-set as one set of 8-byte binary members, for comparison.
        const long long before_set = used_memory(client);
        std::vector<QByteArray> add{"SADD", "compare:seen"};
        for (int i = 0; i < urls; ++i) {
            const quint64 fingerprint = zimbrel::crawl::redis_url_fingerprint(url_of(i));
            add.push_back(QByteArray(reinterpret_cast<const char*>(&fingerprint), sizeof fingerprint));
            if (add.size() == 1002 || i + 1 == urls) {
                client.command(add);
                add.resize(2);
            }
        }
        const long long with_set = used_memory(client);
        std::printf("one set of 8-byte strings instead: %.1f bytes per URL\n", double(with_set - before_set) / urls);
        client.command({"FLUSHDB"});
    } catch (const zimbrel::Failure& failure) {
        std::fprintf(stderr, "bench-redis-memory: %s\n", qPrintable(failure.message()));
        return 1;
    }
    return 0;
}
