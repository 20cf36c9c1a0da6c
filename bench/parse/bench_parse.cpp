// Parse throughput in MB/s on the same pages in one run, with ratios against a bare scan of
// the bytes (how far from the floor) and against libgumbo's full parse (the peer to beat).
//
//     bench_parse [benchmark options] [--page=FILE ...]
//
// Without --page it reads large documentation pages that the packages in
// scripts/packages/bench.txt install (missing ones are skipped) and a generated 20 MB page.
#include <benchmark/benchmark.h>

#include "../pages/documentation_pages.h"
#include "../pages/floors.h"

#ifdef ZIMBREL_BENCH_GUMBO
#include <gumbo.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Page = zimbrel::bench::NamedPage;
using zimbrel::bench::default_page_paths;
using zimbrel::bench::load_pages;
using zimbrel::bench::bare_scan;
using zimbrel::bench::tokenize;

#ifdef ZIMBREL_BENCH_GUMBO
std::size_t gumbo_parse_page(std::string_view input)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
    const std::size_t children = output->root->v.element.children.length;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return children;
}
#endif

struct Contender {
    const char* name;
    std::function<std::size_t(std::string_view)> run;
};

const std::vector<Contender>& contenders()
{
    static const std::vector<Contender> all = {
        {"scan", bare_scan},
        {"tokenizer", tokenize},
#ifdef ZIMBREL_BENCH_GUMBO
        {"gumbo", gumbo_parse_page},
#endif
    };
    return all;
}

// Collects MB/s per page and contender while printing as usual, for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end() || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/min_time:"));
            const auto slash = name.find('/');
            mb_per_s[name.substr(slash + 1)][name.substr(0, slash)] = rate->second.value / 1e6;
        }
    }
    // page -> contender -> MB/s
    std::map<std::string, std::map<std::string, double>> mb_per_s;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--page=", 7) == 0)
            paths.emplace_back(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    if (paths.empty())
        paths = default_page_paths();
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    static const std::vector<Page> pages = load_pages(paths);
    for (const Page& page : pages) {
        for (const Contender& contender : contenders()) {
            const std::string name = std::string(contender.name) + "/" + page.name;
            benchmark::RegisterBenchmark(name.c_str(), [&page, &contender](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(contender.run(page.bytes));
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
                state.counters["MB"] = static_cast<double>(page.bytes.size()) / 1e6;
            })->Unit(benchmark::kMillisecond)->MinTime(0.3);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-28s %8s %10s %10s %10s %12s %12s\n", "page", "MB", "scan MB/s", "tok MB/s", "gumbo MB/s",
                "tok/scan", "tok/gumbo");
    for (const Page& page : pages) {
        auto& rates = reporter.mb_per_s[page.name];
        const auto rate = [&](const char* who) { return rates.count(who) ? rates[who] : 0.0; };
        const double scan = rate("scan"), tok = rate("tokenizer"), gumbo = rate("gumbo");
        std::printf("%-28s %8.2f %10.0f %10.0f %10.0f %12.3f %12.2f\n", page.name.c_str(),
                    static_cast<double>(page.bytes.size()) / 1e6, scan, tok, gumbo, scan > 0 ? tok / scan : 0.0,
                    gumbo > 0 ? tok / gumbo : 0.0);
    }
    return 0;
}
