#pragma once

// The real pages the parse benchmarks read: large documentation pages that Debian's
// nodejs, rust-doc and python3-doc packages install (scripts/packages/bench.txt), and the
// generated listing page beside them, so that every parse benchmark measures the same set.

#include <string>
#include <vector>

namespace zimbrel::bench {

struct NamedPage {
    std::string name;   // folder/file, short enough for a table
    std::string bytes;
    bool trap = false;  // an input made to be hard for tree builders
};

// The pages measured when no paths are given on the command line.
std::vector<std::string> default_page_paths();

// The pages at paths (a missing one is skipped with a line on stderr), then the generated
// listing page.
std::vector<NamedPage> load_pages(const std::vector<std::string>& paths);

}  // namespace zimbrel::bench
