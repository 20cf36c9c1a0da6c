// Parse throughput in MB/s on the same pages in one run, with ratios against a bare scan of
// the bytes (how far from the floor) and against libgumbo's full parse (the peer to beat).
//
//     bench_parse [benchmark options] [--page=FILE ...]
//
// Without --page it reads large documentation pages that the packages in
// scripts/packages/bench.txt install (missing ones are skipped) and a generated 20 MB page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../pages/documentation_pages.h"
#include "../pages/floors.h"
#include "../pages/page_runs.h"

int main(int argc, char** argv)
{
    using namespace zimbrel::bench;
    std::vector<std::string> paths = take_page_arguments(argc, argv);
    if (paths.empty())
        paths = default_page_paths();
    benchmark::Initialize(&argc, argv);

    std::vector<Contender> contenders = {{"scan", bare_scan}, {"tokenizer", tokenize}};
    if (auto gumbo = gumbo_contender())
        contenders.push_back(*gumbo);
    static const std::vector<NamedPage> pages = load_pages(paths);
    register_runs(pages, contenders);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-28s %8s %10s %10s %10s %12s %12s\n", "page", "MB", "scan MB/s", "tok MB/s", "gumbo MB/s",
                "tok/scan", "tok/gumbo");
    for (const NamedPage& page : pages) {
        const double scan = reporter.mb_per_s(page.name, "scan"), tok = reporter.mb_per_s(page.name, "tokenizer"),
                     gumbo = reporter.mb_per_s(page.name, "gumbo");
        std::printf("%-28s %8.2f %10.0f %10.0f %10.0f %12.3f %12.2f\n", page.name.c_str(),
                    static_cast<double>(page.bytes.size()) / 1e6, scan, tok, gumbo, scan > 0 ? tok / scan : 0.0,
                    gumbo > 0 ? tok / gumbo : 0.0);
    }
    return 0;
}
