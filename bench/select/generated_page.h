#pragma once

#include <QByteArray>

namespace zimbrel::bench {

// A page shaped like a large listing: sections with headings, paragraphs with links
// and inline markup, lists of items with prices, cards with images, small tables and
// the odd script. About 45 elements per section.
QByteArray generated_page(int element_target);

// A page shaped like long documentation: nested sections several levels deep, long
// paragraphs with inline links, code and emphasis, lists and tables.
QByteArray generated_article(int element_target);

}  // namespace zimbrel::bench
