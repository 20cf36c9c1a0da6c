// Peak memory of a parsed page as a multiple of the page's size: for each page and parser a
// child process reads the page, notes its peak resident memory, parses, and reports how far
// the peak rose. The rise is what holding the parsed page costs, the parser's copy of the
// input included; a process per measurement keeps one page's peak out of the next one's.
//
//     bench_memory [FILE ...]
//
// Without files: the largest pages of the manuals that scripts/packages/bench.txt installs
// (missing ones skipped) and a generated 20 MB page.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../select/generated_page.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/html/tree_builder.h"

#ifdef ZIMBREL_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace {

struct Parser {
    const char* name;
    // Parses the page and keeps the result until it returns, so that the peak holds it.
    std::function<std::size_t(const std::string&)> parse;
};

std::vector<Parser> parsers() {
    std::vector<Parser> out{{"ours", [](const std::string& page) {
                                 const zimbrel::html::HtmlDocument document(
                                     QByteArrayView(page.data(), qsizetype(page.size())));
                                 return document.elements().size();
                             }},
                            // The tree alone, without the encoding layer and the element table.
                            {"tree", [](const std::string& page) {
                                 return zimbrel::html::parse_html(std::string_view(page)).node_count();
                             }}};
#ifdef ZIMBREL_BENCH_GUMBO
    out.push_back({"gumbo", [](const std::string& page) {
                       GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
                       const std::size_t children = output->root->v.element.children.length;
                       gumbo_destroy_output(&kGumboDefaultOptions, output);
                       return children;
                   }});
#endif
    return out;
}

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The largest HTML files of each manual, in turn.
std::vector<std::string> default_pages() {
    const char* manuals[] = {"/usr/share/doc/rust-doc/html", "/usr/share/doc/python3.11/html", "/usr/share/qt5/doc",
                             "/usr/share/doc/nodejs"};
    std::vector<std::string> out;
    for (const char* root : manuals) {
        std::error_code error;
        std::vector<std::pair<std::uintmax_t, std::string>> files;
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".html")
                files.emplace_back(it->file_size(error), it->path().string());
        }
        std::sort(files.rbegin(), files.rend());
        for (std::size_t i = 0; i < files.size() && i < 3; ++i) out.push_back(files[i].second);
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The rise of the peak in MB, measured in a child; negative when the child failed.
double measure(const std::string& path, const Parser& parser) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::string page;
        if (path == "generated") {
            const QByteArray generated = zimbrel::bench::generated_page(680000);
            page.assign(generated.constData(), std::size_t(generated.size()));
        } else {
            page = read_file(path);
        }
        const double before = peak_mb();
        volatile std::size_t kept = parser.parse(page);
        (void)kept;
        const double rise = peak_mb() - before;
        const bool written = write(pipe_ends[1], &rise, sizeof rise) == sizeof rise;
        _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    double rise = -1;
    if (read(pipe_ends[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return rise;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty()) paths = default_pages();
    paths.push_back("generated");
    const std::vector<Parser> all = parsers();
    std::printf("%-44s %7s", "page", "MB");
    for (const Parser& parser : all) std::printf(" %10s %8s", (std::string(parser.name) + " MB").c_str(), "x page");
    std::printf("\n");
    for (const std::string& path : paths) {
        double size;
        if (path == "generated") {
            size = double(zimbrel::bench::generated_page(680000).size()) / (1024.0 * 1024.0);
        } else {
            std::error_code error;
            size = double(std::filesystem::file_size(path, error)) / (1024.0 * 1024.0);
            if (error) {
                std::fprintf(stderr, "skipped (not found): %s\n", path.c_str());
                continue;
            }
        }
        const std::filesystem::path p(path);
        const std::string name = path == "generated" ? path : p.parent_path().filename().string() + "/" + p.filename().string();
        std::printf("%-44s %7.2f", name.c_str(), size);
        for (const Parser& parser : all) {
            const double rise = measure(path, parser);
            std::printf(" %10.1f %7.2fx", rise, rise / size);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
