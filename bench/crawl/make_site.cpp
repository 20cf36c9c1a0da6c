// zimbrel-make-site DIR [CATEGORIES PAGES_PER_CATEGORY]: writes the benchmark's static shop
// under DIR and prints what a complete crawl of it must find, as one JSON object, so that
// bench/crawl/compare can check every crawler against it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "listing_site.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: zimbrel-make-site DIR [CATEGORIES PAGES_PER_CATEGORY]\n");
        return 2;
    }
    zimbrel::bench::ListingSite site;
    if (argc == 4) {
        site.categories = std::atoi(argv[2]);
        site.pages_per_category = std::atoi(argv[3]);
        if (site.categories < 1 || site.pages_per_category < 1) {
            std::fprintf(stderr, "zimbrel-make-site: CATEGORIES and PAGES_PER_CATEGORY must be positive\n");
            return 2;
        }
    }
    try {
        site.write(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zimbrel-make-site: %s\n", failure.what());
        return 1;
    }
    const int allowed = site.linked_products() - site.linked_private_products();
    std::printf("{\"listing_pages\": %d, \"detail_pages\": %d, \"disallowed_pages\": %d, \"pages\": %d, "
                "\"records\": %lld, \"start_paths\": [",
                site.listing_pages(), allowed, site.linked_private_products(), site.listing_pages() + allowed,
                static_cast<long long>(site.records()));
    for (int category = 1; category <= site.categories; ++category)
        std::printf("%s\"%s\"", category > 1 ? ", " : "", qPrintable(zimbrel::bench::ListingSite::start_path(category)));
    std::printf("]}\n");
    return 0;
}
