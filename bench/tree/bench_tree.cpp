// Tree-building throughput in MB/s on the same pages in one run, as ratios against a bare
// scan of the bytes (the floor), the tokenizer alone and libgumbo's full parse (the peer);
// the tree's memory as a multiple of the page; and the trap inputs, timed the same way.
//
//     bench_tree [benchmark options] [--page=FILE ...]
//
// Without --page it reads large documentation pages that the packages in
// scripts/packages/bench.txt install (missing ones are skipped) and a generated 20 MB page.
#include <benchmark/benchmark.h>

#include "engine/html/tree_builder.h"
#include "../pages/documentation_pages.h"
#include "../pages/floors.h"

#ifdef ZIMBREL_BENCH_GUMBO
#include <gumbo.h>
#endif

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

using zimbrel::bench::bare_scan;
using zimbrel::bench::tokenize;

struct Page {
    std::string name;
    std::string bytes;
    bool trap = false;
};

std::size_t build_tree(std::string_view input)
{
    return zimbrel::html::parse_html(input).node_count();
}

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
    bool on_traps;  // gumbo takes minutes on some traps: left out of them
};

const std::vector<Contender>& contenders()
{
    static const std::vector<Contender> all = {
        {"scan", bare_scan, true},
        {"tokenizer", tokenize, true},
        {"tree", build_tree, true},
#ifdef ZIMBREL_BENCH_GUMBO
        {"gumbo", gumbo_parse_page, false},
#endif
    };
    return all;
}

std::string repeat(std::string_view unit, int count)
{
    std::string s;
    s.reserve(unit.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

std::vector<Page> load_pages(const std::vector<std::string>& paths)
{
    std::vector<Page> pages;
    for (zimbrel::bench::NamedPage& page : zimbrel::bench::load_pages(paths))
        pages.push_back({std::move(page.name), std::move(page.bytes)});

    std::string attributes = "<div";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i) + "=v";
    attributes += ">";
    pages.push_back({"trap: 200000 nested div", repeat("<div>", 200000), true});
    pages.push_back({"trap: 100000 unclosed <b>x", repeat("<b>x", 100000), true});
    pages.push_back({"trap: 100000 attributes", attributes, true});
    pages.push_back({"trap: 20000 nested table", repeat("<table><tr><td>", 20000), true});
    // Traps found while building: a scope walk down past a boundary, end tags that match
    // nothing under deep open elements, and misnested formatting around blocks.
    pages.push_back({"trap: <p><object>+100000 div", "<p><object>" + repeat("<div>", 100000), true});
    pages.push_back({"trap: 100000 span, 20000 </x>", repeat("<span>", 100000) + repeat("</x>", 20000), true});
    pages.push_back({"trap: 20000 <b><span>x5<div></b>", repeat("<b><span><span><span><span><span><div></b>", 20000), true});
    return pages;
}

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
            ms[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> mb_per_s;
    std::map<std::string, std::map<std::string, double>> ms;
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
        paths = zimbrel::bench::default_page_paths();
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    static const std::vector<Page> pages = load_pages(paths);
    for (const Page& page : pages) {
        for (const Contender& contender : contenders()) {
            if (page.trap && !contender.on_traps)
                continue;
            const std::string name = std::string(contender.name) + "/" + page.name;
            benchmark::RegisterBenchmark(name.c_str(), [&page, &contender](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(contender.run(page.bytes));
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
            })->Unit(benchmark::kMillisecond)->MinTime(0.3);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-30s %7s %9s %9s %9s %9s %9s %10s %10s %8s\n", "page", "MB", "scan MB/s", "tok MB/s",
                "tree MB/s", "gumbo", "tree ms", "tree/scan", "tree/gumbo", "memory");
    for (const Page& page : pages) {
        auto& rates = reporter.mb_per_s[page.name];
        const auto rate = [&](const char* who) { return rates.count(who) ? rates[who] : 0.0; };
        const double scan = rate("scan"), tok = rate("tokenizer"), tree = rate("tree"), gumbo = rate("gumbo");
        // The tree's bytes (nodes, attributes, kept input and strings) per byte of the page.
        const double memory = static_cast<double>(zimbrel::html::parse_html(page.bytes).memory_bytes()) /
                              static_cast<double>(page.bytes.size());
        std::printf("%-30s %7.2f %9.0f %9.0f %9.0f %9.0f %9.1f %10.3f %10.2f %7.2fx\n", page.name.c_str(),
                    static_cast<double>(page.bytes.size()) / 1e6, scan, tok, tree, gumbo,
                    reporter.ms[page.name]["tree"], scan > 0 ? tree / scan : 0.0, gumbo > 0 ? tree / gumbo : 0.0,
                    memory);
    }
    return 0;
}
