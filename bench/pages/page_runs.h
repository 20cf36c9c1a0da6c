#pragma once

// What the parse benchmarks do alike: contenders run over every page (libgumbo among them
// when the benchmarks were built with it), the --page=FILE arguments, and the rate and time
// of every run, kept for the table of ratios a benchmark prints at the end.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documentation_pages.h"

namespace zimbrel::bench {

struct Contender {
    const char* name;
    // Returns a count of the work done, so that none of it is optimised away.
    std::function<std::size_t(std::string_view)> run;
    bool on_traps = true;
};

// libgumbo's whole parse, when the benchmarks were built with it. It takes minutes on some
// traps, so it is left out of them.
std::optional<Contender> gumbo_contender();

// The FILE of every --page=FILE argument; the other arguments stay in argv, and argc
// counts them, for Google Benchmark.
std::vector<std::string> take_page_arguments(int& argc, char** argv);

// One benchmark "contender/page" for each page and contender; a trap only for the
// contenders that take traps.
void register_runs(const std::vector<NamedPage>& pages, const std::vector<Contender>& contenders);

// Prints as usual and keeps each run's MB/s and milliseconds by page and contender.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // 0 when that contender did not run on that page.
    double mb_per_s(const std::string& page, const std::string& contender) const;
    double ms(const std::string& page, const std::string& contender) const;

private:
    struct Result {
        double mb_per_s = 0;
        double ms = 0;
    };
    const Result* find(const std::string& page, const std::string& contender) const;
    std::map<std::string, std::map<std::string, Result>> results_;  // page -> contender
};

}  // namespace zimbrel::bench
