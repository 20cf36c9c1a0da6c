// Peak memory of a parsed page as a multiple of the page's size: for each page and parser a
// child process reads the page into a QByteArray (as a fetch delivers it), sets its peak
// back to what it holds, parses, and reports how far the peak rose above that. The rise is
// what the parse costs beyond holding the page's bytes; a process per measurement keeps
// one page's peak out of the next one's.
//
// ours: as a job parses a fetched body, which the document shares when it is valid UTF-8.
// copied: the same from a view, which the document copies. tree: the tree alone, from a
// view, without the encoding layer and the element table.
//
//     bench_memory [FILE ...]
//
// Without files: the largest pages of the manuals that scripts/packages/bench.txt installs
// (missing ones skipped) and a generated 20 MB page.
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../pages/page_runs.h"
#include "../select/generated_page.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/html/tree_builder.h"


namespace {

struct Parser {
    const char* name;
    // Parses the page and keeps the result until it returns, so that the peak holds it.
    std::function<std::size_t(const QByteArray&)> parse;
};

std::vector<Parser> parsers() {
    std::vector<Parser> out{{"ours", [](const QByteArray& page) {
                                 const zimbrel::html::HtmlDocument document(page);
                                 return document.elements().size();
                             }},
                            {"copied", [](const QByteArray& page) {
                                 const zimbrel::html::HtmlDocument document{QByteArrayView(page)};
                                 return document.elements().size();
                             }},
                            {"tree", [](const QByteArray& page) {
                                 return zimbrel::html::parse_html(std::string_view(page.constData(), std::size_t(page.size())))
                                     .node_count();
                             }}};
    if (auto gumbo = zimbrel::bench::gumbo_contender()) {
        out.push_back({gumbo->name, [run = gumbo->run](const QByteArray& page) {
                           return run(std::string_view(page.constData(), std::size_t(page.size())));
                       }});
    }
    return out;
}

// A field of /proc/self/status in MB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return -1;
}

// The peak so far, set back to what the process holds now: reading the page held more
// than the page for a moment, and a peak left from that would hide part of the parse.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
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

// Read to the byte, into an array of the file's size: no larger buffer left behind in the
// heap for the parse to reuse unseen.
QByteArray read_file(const std::string& path) {
    QByteArray bytes;
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    bytes.resize(qsizetype(std::filesystem::file_size(path, error)));
    if (error || !file.read(bytes.data(), bytes.size())) return {};
    return bytes;
}

// The rise of the peak in MB, measured in a child; negative when the child failed.
double measure(const std::string& path, const Parser& parser) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const QByteArray page = path == "generated" ? zimbrel::bench::generated_page(680000) : read_file(path);
        reset_peak();
        const double before = status_mb("VmRSS:");
        volatile std::size_t kept = parser.parse(page);
        (void)kept;
        const double peak = status_mb("VmHWM:");
        const double rise = before < 0 || peak < 0 ? -1 : peak - before;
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
