// The memory of a crawl's URL state: distinct URLs of about 80 bytes go through the
// in-memory room as a crawl gives them (each page taken completes with 50 new links and
// 10 it has seen before), so that nearly all of them end up queued as well as seen, the
// frontier's worst case. Prints the room's own count of its bytes, and how far the
// process's resident memory (and its peak) rose above what it held before the room.
//
//     bench_url_state [URLS]      (default 1000000)
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/crawl/local_room.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// The i-th URL: distinct, normalised, about 80 bytes like a shop's product links.
QString url_number(int i) {
    return QStringLiteral("https://shop.example.test/catalogue/category-%1/product-%2-lantern.html?p=%3")
        .arg(i % 97)
        .arg(i, 7, 10, QLatin1Char('0'))
        .arg(i % 13);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (total < 1) {
        std::fprintf(stderr, "usage: bench_url_state [URLS]\n");
        return 2;
    }
    std::size_t url_bytes = 0;
    for (int i = 0; i < 1000; ++i) url_bytes += std::size_t(url_number(i * 997).toUtf8().size());

    const long rss_before = status_kb("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    zimbrel::crawl::LocalRoom room;
    room.seed({{url_number(0), 0}});
    int made = 1;
    std::int64_t pages = 0;
    std::vector<zimbrel::crawl::FoundLink> links;
    while (made < total) {
        std::optional<zimbrel::crawl::PageTask> page = room.take(0ms);
        if (!page) break;
        ++pages;
        links.clear();
        for (int k = 0; k < 50 && made < total; ++k) links.push_back({url_number(made++), page->depth + 1});
        for (int k = 1; k <= 10; ++k) links.push_back({url_number(std::max(0, made - k * 37)), page->depth + 1});
        room.complete(*page, {}, links);
    }
    links = {};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const zimbrel::crawl::RoomCounts counts = room.counts();
    const double state_mb = double(room.state_bytes()) / 1e6;
    const double rss_mb = double(status_kb("VmRSS") - rss_before) / 1024.0;
    // Measured from what the process held before the room, not from its earlier peak: the
    // larger, safer figure.
    const double peak_mb = double(status_kb("VmHWM") - rss_before) / 1024.0;
    std::printf("URL state: %d distinct URLs of %.1f bytes on average, %lld seen, %lld queued, %lld pages taken, %.2f s\n",
                total, double(url_bytes) / 1000.0, static_cast<long long>(counts.seen),
                static_cast<long long>(counts.queued), static_cast<long long>(pages), seconds);
    std::printf("URL state: state_bytes %.1f MB, RSS growth %.1f MB, peak RSS growth %.1f MB (limit 200 MB): %s\n",
                state_mb, rss_mb, peak_mb, std::max(state_mb, std::max(rss_mb, peak_mb)) < 200.0 ? "met" : "MISSED");
    return counts.seen == total ? 0 : 1;
}
