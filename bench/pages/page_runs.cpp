/*
 * Connects pages and contenders to Google Benchmark and collects the figures afterwards. Page and
 * contender pairs become benchmarks whose names join the two with a slash, and the reporter splits
 * those names again to file rate and time. Page arguments have to leave argv before the library
 * parses it, and lookups give figures only once the benchmarks have run.
 */
#include "page_runs.h"

#include <cstdint>
#include <cstring>

#ifdef ZIMBREL_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace zimbrel::bench {

std::optional<Contender> gumbo_contender() {
#ifdef ZIMBREL_BENCH_GUMBO
    return Contender{"gumbo",
                     [](std::string_view input) {
                         GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
                         // The count is read first because destroying the output frees the tree
                         // that root points to.
                         const std::size_t children = output->root->v.element.children.length;
                         gumbo_destroy_output(&kGumboDefaultOptions, output);
                         return children;
                     },
                     false};
#else
    return std::nullopt;
#endif
}

std::vector<std::string> take_page_arguments(int& argc, char** argv) {
    std::vector<std::string> paths;
    int kept = 0;
    // Other arguments move down in place; kept never exceeds i, so no unread entry is overwritten.
    // With prog --page=a --x, argv keeps prog --x, argc becomes 2 and a is returned.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--page=", 7) == 0)
            paths.emplace_back(argv[i] + 7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return paths;
}

void register_runs(const std::vector<NamedPage>& pages, const std::vector<Contender>& contenders) {
    for (const NamedPage& page : pages) {
        for (const Contender& contender : contenders) {
            if (page.trap && !contender.on_traps) continue;
            const std::string name = std::string(contender.name) + "/" + page.name;
            // The lambda holds references, so both vectors must stay alive and unresized until the
            // benchmarks have run.
            benchmark::RegisterBenchmark(name.c_str(), [&page, &contender](benchmark::State& state) {
                for (auto _ : state) benchmark::DoNotOptimize(contender.run(page.bytes));
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
                state.counters["MB"] = static_cast<double>(page.bytes.size()) / 1e6;
            })->Unit(benchmark::kMillisecond)->MinTime(0.3);
        }
    }
}

void RateReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const auto rate = run.counters.find("bytes_per_second");
        // Aggregates such as means are skipped; with repetitions, a later run overwrites the
        // earlier one.
        if (rate == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
        std::string name = run.benchmark_name();
        // MinTime adds a suffix to the name. gumbo/api/all.html/min_time:0.300 is cut to
        // gumbo/api/all.html, then split at the first slash, so a page name may contain slashes
        // but a contender name may not.
        name = name.substr(0, name.find("/min_time:"));
        const auto slash = name.find('/');
        // The time is in milliseconds because register_runs sets that unit.
        results_[name.substr(slash + 1)][name.substr(0, slash)] = {rate->second.value / 1e6, run.GetAdjustedRealTime()};
    }
}

const RateReporter::Result* RateReporter::find(const std::string& page, const std::string& contender) const {
    const auto p = results_.find(page);
    if (p == results_.end()) return nullptr;
    const auto c = p->second.find(contender);
    return c == p->second.end() ? nullptr : &c->second;
}

double RateReporter::mb_per_s(const std::string& page, const std::string& contender) const {
    const Result* result = find(page, contender);
    return result ? result->mb_per_s : 0;
}

double RateReporter::ms(const std::string& page, const std::string& contender) const {
    const Result* result = find(page, contender);
    return result ? result->ms : 0;
}

}  // namespace zimbrel::bench
