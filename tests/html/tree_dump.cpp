// Prints our tree of every #data case of a .dat file in html5lib's "#document" form, in
// the same order and shape as chromium_tree.py prints Chromium's, so that the two can be
// compared case by case (chromium_tree.py --compare).
//
//     zimbrel-tree-dump CASES.dat

#include <cstdio>
#include <iostream>

#include "engine/html/tree_builder.h"
#include "tests/html/html5lib_tree_format.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CASES.dat\n", argv[0]);
        return 2;
    }
    for (const zimbrel::html::testing::TreeCase& c : zimbrel::html::testing::read_dat(argv[1])) {
        std::cout << "#data\n" << c.data << "\n#document\n"
                  << zimbrel::html::testing::html5lib_tree(zimbrel::html::parse_html(c.data)) << "\n\n";
    }
    return 0;
}
