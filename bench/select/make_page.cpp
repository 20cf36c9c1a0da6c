// zimbrel-make-page [ELEMENTS] [listing|article]: writes one of the benchmark's generated
// pages to standard output, so that bench/compare can give the same page to the peers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated_page.h"

int main(int argc, char** argv) {
    const int elements = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int target = elements > 0 ? elements : 200000;
    const bool article = argc > 2 && std::strcmp(argv[2], "article") == 0;
    const QByteArray page = article ? zimbrel::bench::generated_article(target) : zimbrel::bench::generated_page(target);
    std::fwrite(page.constData(), 1, size_t(page.size()), stdout);
    return 0;
}
