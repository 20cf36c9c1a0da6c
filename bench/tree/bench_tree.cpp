// Tree-building throughput in MB/s on the same pages in one run, as ratios against a bare
// scan of the bytes (the floor), the tokenizer alone and libgumbo's full parse (the peer);
// the tree's memory as a multiple of the page; and the trap inputs, timed the same way.
//
//     bench_tree [benchmark options] [--page=FILE ...]
//
// Without --page it reads large documentation pages that the packages in
// scripts/packages/bench.txt install (missing ones are skipped) and a generated 20 MB page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/html/tree_builder.h"
#include "../pages/documentation_pages.h"
#include "../pages/floors.h"
#include "../pages/page_runs.h"

namespace {

using namespace zimbrel::bench;

std::size_t build_tree(std::string_view input)
{
    return zimbrel::html::parse_html(input).node_count();
}

std::string repeat(std::string_view unit, int count)
{
    std::string s;
    s.reserve(unit.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

// The pages at paths and the generated page, then the traps.
std::vector<NamedPage> load_pages_and_traps(const std::vector<std::string>& paths)
{
    std::vector<NamedPage> pages = load_pages(paths);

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

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths = take_page_arguments(argc, argv);
    if (paths.empty())
        paths = default_page_paths();
    benchmark::Initialize(&argc, argv);

    std::vector<Contender> contenders = {{"scan", bare_scan}, {"tokenizer", tokenize}, {"tree", build_tree}};
    if (auto gumbo = gumbo_contender())
        contenders.push_back(*gumbo);
    static const std::vector<NamedPage> pages = load_pages_and_traps(paths);
    register_runs(pages, contenders);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-30s %7s %9s %9s %9s %9s %9s %10s %10s %8s\n", "page", "MB", "scan MB/s", "tok MB/s",
                "tree MB/s", "gumbo", "tree ms", "tree/scan", "tree/gumbo", "memory");
    for (const NamedPage& page : pages) {
        const double scan = reporter.mb_per_s(page.name, "scan"), tok = reporter.mb_per_s(page.name, "tokenizer"),
                     tree = reporter.mb_per_s(page.name, "tree"), gumbo = reporter.mb_per_s(page.name, "gumbo");
        // The tree's bytes (nodes, attributes, kept input and strings) per byte of the page.
        const double memory = static_cast<double>(zimbrel::html::parse_html(page.bytes).memory_bytes()) /
                              static_cast<double>(page.bytes.size());
        std::printf("%-30s %7.2f %9.0f %9.0f %9.0f %9.0f %9.1f %10.3f %10.2f %7.2fx\n", page.name.c_str(),
                    static_cast<double>(page.bytes.size()) / 1e6, scan, tok, tree, gumbo,
                    reporter.ms(page.name, "tree"), scan > 0 ? tree / scan : 0.0, gumbo > 0 ? tree / gumbo : 0.0,
                    memory);
    }
    return 0;
}
