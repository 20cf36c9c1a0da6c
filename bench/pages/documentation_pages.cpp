/*
 * Gathers the input of the parse benchmarks into memory. One function lists candidate files
 * without checking that the fixed ones exist; the other reads the paths it is given, passes over
 * those that do not open and appends a generated page. The result therefore holds at least one
 * page even when no documentation is installed.
 */
#include "documentation_pages.h"

#include <QByteArray>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../select/generated_page.h"

namespace zimbrel::bench {

std::vector<std::string> default_page_paths() {
    std::vector<std::string> paths = {
        "/usr/share/doc/nodejs/api/all.html",
        "/usr/share/doc/nodejs/api/fs.html",
        "/usr/share/doc/rust-doc/html/book/print.html",
        "/usr/share/doc/rust-doc/html/std/num/struct.Wrapping.html",
        "/usr/share/doc/rust-doc/html/core/arch/x86_64/index.html",
        "/usr/share/doc/rust-doc/html/error-index.html",
        "/usr/share/doc/rust-doc/html/src/core/up/up/stdarch/crates/core_arch/src/x86/avx512f.rs.html",
    };
    // The Python manual's folder carries the minor version.
    std::error_code error;
    // With an error code passed, a missing /usr/share/doc gives an end iterator instead of an
    // exception, and the loop body is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc", error)) {
        const std::string folder = entry.path().filename().string();
        // Requiring contents.html passes over a python3 folder without the manual; the first match
        // ends the search, so one version is listed.
        if (folder.rfind("python3.", 0) == 0 && std::filesystem::exists(entry.path() / "html/contents.html")) {
            for (const char* page : {"html/contents.html", "html/genindex-all.html", "html/library/stdtypes.html"})
                paths.push_back((entry.path() / page).string());
            break;
        }
    }
    return paths;
}

std::vector<NamedPage> load_pages(const std::vector<std::string>& paths) {
    std::vector<NamedPage> pages;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "skipped (not installed): %s\n", path.c_str());
            continue;
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const std::filesystem::path p(path);
        pages.push_back({p.parent_path().filename().string() + "/" + p.filename().string(), bytes.str()});
    }
    const QByteArray generated = generated_page(680000);
    pages.push_back({"generated", std::string(generated.constData(), static_cast<std::size_t>(generated.size()))});
    return pages;
}

}  // namespace zimbrel::bench
