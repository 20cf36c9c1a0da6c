/*
 * Builds the pages of an invented shop and writes them as a folder tree for a crawler to walk.
 * Titles, prices, tags and links are computed from product, category and page numbers with no
 * random source, so the same settings give the same bytes. A listing takes its products from
 * product_at() and its links from detail_href(), and write() stores the files where those links
 * resolve to, so the paths in these places must change together. Each page is framed by
 * open_page() and close_page(), which have to be called as a pair.
 */
#include "listing_site.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace zimbrel::bench {

namespace {

// title_of() picks a word with four bits of its state, which fits these 16 words exactly. Every
// word starts with a lower-case ASCII letter, which its capitalising step relies on.
const char* const kWords[] = {"velvet", "harbour", "copper", "lantern", "meadow", "quiet", "amber", "river",
                              "orchard", "silver", "winter", "garden", "signal", "marble", "hollow", "ember"};
const char* const kTags[] = {"new", "sale", "classic", "gift", "limited", "eco", "bestseller", "import"};
const char* const kStars[] = {"One", "Two", "Three", "Four", "Five"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);
constexpr int kTagCount = int(sizeof kTags / sizeof *kTags);

// The product number is scrambled by an unsigned multiplication that may wrap, and each group of
// four bits, lowest first, picks a word. Product 1 gives 0x9E3779B1 and four words, at indexes 1,
// 11, 9 and 7: "Harbour garden silver river No. 1". At most six words are taken, so the shift
// stays within 20 bits.
QByteArray title_of(int product) {
    QByteArray title;
    unsigned state = unsigned(product) * 2654435761u;
    const int words = 3 + product % 4;
    for (int w = 0; w < words; ++w) {
        if (w) title += ' ';
        title += kWords[(state >> (w * 4)) % kWordCount];
    }
    title[0] = char(title[0] - 'a' + 'A');
    // The words may repeat between products; the number keeps each title distinct. Titles hold
    // just letters, digits, spaces and a full stop, so the pages can insert them into attributes
    // unescaped.
    return title + " No. " + QByteArray::number(product);
}

// Whole pounds run from 5 to 99 and the pence are padded to two digits: product 1 costs 42.53,
// product 19 costs 43.07.
QByteArray price_of(int product) {
    char price[32];
    std::snprintf(price, sizeof price, "%d.%02d", 5 + (product * 37) % 95, (product * 53) % 100);
    return price;
}

// Relative to a listing's own folder: from /catalogue/category-3/page-7.html,
// "../private/product-5.html" leads to /catalogue/private/product-5.html. It would resolve wrongly
// from a page at another depth.
QByteArray detail_href(const ListingSite& site, int product) {
    return (site.is_private(product) ? "../private/product-" : "../product-") + QByteArray::number(product) + ".html";
}

// What every page carries besides its content: a header with the categories and a footer.
void open_page(QByteArray& out, const QByteArray& title, int categories) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out += title;
    out += " | Quiet Harbour Shop</title>\n<meta name=\"viewport\" content=\"width=device-width\">\n"
           "<link rel=\"stylesheet\" href=\"/static/shop.css\">\n</head>\n<body id=\"default\" class=\"default\">\n"
           "<header class=\"header container-fluid\"><div class=\"page_inner\"><div class=\"row\">"
           "<div class=\"col-sm-8 h1\"><a href=\"/index.html\">Quiet Harbour Shop</a></div></div></div></header>\n"
           "<div class=\"container-fluid page\"><div class=\"page_inner\">\n<aside class=\"sidebar col-sm-4 col-md-3\">"
           "<div class=\"side_categories\"><ul class=\"nav nav-list\">\n";
    // Every page links to the first page of every category, so a crawler meets these same URLs
    // again on each page it takes.
    for (int c = 1; c <= categories; ++c) {
        out += "<li><a href=\"/catalogue/category-" + QByteArray::number(c) + "/page-1.html\">Category " +
               QByteArray::number(c) + "</a></li>\n";
    }
    out += "</ul></div></aside>\n";
}

// The first two closing tags end the container and page_inner divs that open_page() leaves open;
// the content between must close whatever it opens itself.
void close_page(QByteArray& out) {
    out += "</div></div>\n<footer class=\"footer container-fluid\"><p>Prices and stock are for display only. "
           "<a href=\"/about.html\">About</a> &middot; <a href=\"/contact.html\">Contact</a></p></footer>\n"
           "<script src=\"/static/shop.js\"></script>\n</body>\n</html>\n";
}

// Replaces an existing file; the folder must already exist.
void write_file(const std::filesystem::path& path, const QByteArray& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) == std::size_t(bytes.size());
    // The file is closed before the write result is looked at, so a short write does not leave it
    // open. Buffered bytes may reach the disk only on closing, so a failed close counts as a
    // failed write.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Category and page count from 1, slot from 0. Listings are numbered through all categories and
// their slots dealt out in order, starting over after the last product. With 10 pages per
// category, 20 products per page and 150 products, category 2 page 1 is listing 10, and its slot 0
// is 200 % 150 + 1 = product 51.
int ListingSite::product_at(int category, int page, int slot) const {
    const std::int64_t listing = std::int64_t(category - 1) * pages_per_category + (page - 1);
    return int((listing * products_per_page + slot) % distinct_products) + 1;
}

// Slots are dealt out from product 1 without gaps, so the linked products are the numbers 1 up to
// this result: 1000 slots link 1000 of 5000 products, or all of 600.
int ListingSite::linked_products() const {
    const std::int64_t slot_count = std::int64_t(listing_pages()) * products_per_page;
    return int(std::min<std::int64_t>(slot_count, distinct_products));
}

int ListingSite::linked_private_products() const {
    int count = 0;
    // Counting from 1 is right only because the linked products form an unbroken run.
    for (int product = 1; product <= linked_products(); ++product) count += is_private(product) ? 1 : 0;
    return count;
}

QByteArray ListingSite::listing_page(int category, int page) const {
    QByteArray out;
    out.reserve(16 * 1024);
    const QByteArray name = "Category " + QByteArray::number(category);
    open_page(out, name + ", page " + QByteArray::number(page), categories);
    out += "<div class=\"col-sm-8 col-md-9\"><div class=\"page-header action\"><h1>" + name + "</h1></div>\n";
    out += "<form method=\"get\" class=\"form-horizontal\"><strong>" + QByteArray::number(products_per_page) +
           "</strong> results on this page.</form>\n<section><ol class=\"row\">\n";
    for (int slot = 0; slot < products_per_page; ++slot) {
        const int product = product_at(category, page, slot);
        // Used for both the image and the heading, so each product is linked twice on the page.
        const QByteArray href = detail_href(*this, product);
        const QByteArray title = title_of(product);
        out += "<li class=\"col-xs-6 col-sm-4 col-md-3 col-lg-3\">\n<article class=\"product\">\n";
        out += "  <div class=\"image_container\"><a href=\"" + href + "\"><img src=\"/media/" +
               QByteArray::number(product) + ".jpg\" alt=\"" + title + "\" class=\"thumbnail\"></a></div>\n";
        out += "  <p class=\"star-rating " + QByteArray(kStars[product % 5]) + "\"><i class=\"icon-star\"></i></p>\n";
        // The full title stands only in the attribute. Even the shortest possible title has 23
        // characters, so the visible text is cut every time: "Harbour garden silve..." for product
        // 1.
        out += "  <h3><a href=\"" + href + "\" title=\"" + title + "\">" + title.left(20) + "...</a></h3>\n";
        // The two escaped bytes are the pound sign in UTF-8, the charset declared in the page
        // head.
        out += "  <div class=\"product_price\">\n    <p class=\"price\">\xc2\xa3" + price_of(product) + "</p>\n";
        out += "    <p class=\"instock availability\"><i class=\"icon-ok\"></i>\n      In stock\n    </p>\n";
        out += "    <form><button type=\"submit\" class=\"btn btn-primary btn-block\">Add to basket</button></form>\n"
               "  </div>\n  <ul class=\"tags\">";
        const int tags = 1 + product % 3;
        // Steps of 3 through eight tags keep a product's one to three tags different: product 5
        // takes indexes 5, 0 and 3, which are eco, new and gift.
        for (int t = 0; t < tags; ++t) out += "<li class=\"tag\">" + QByteArray(kTags[(product + t * 3) % kTagCount]) + "</li>";
        out += "</ul>\n</article>\n</li>\n";
    }
    out += "</ol>\n<div><ul class=\"pager\">";
    // The first page has no previous link and the last no next link, so following the pager ends
    // within the category.
    if (page > 1) out += "<li class=\"previous\"><a href=\"page-" + QByteArray::number(page - 1) + ".html\">previous</a></li>";
    out += "<li class=\"current\">Page " + QByteArray::number(page) + " of " + QByteArray::number(pages_per_category) +
           "</li>";
    if (page < pages_per_category)
        out += "<li class=\"next\"><a href=\"page-" + QByteArray::number(page + 1) + ".html\">next</a></li>";
    out += "</ul></div>\n</section></div>\n";
    close_page(out);
    return out;
}

QByteArray ListingSite::detail_page(int product) const {
    QByteArray out;
    const QByteArray title = title_of(product);
    open_page(out, title, categories);
    out += "<div class=\"col-sm-8 col-md-9\"><article class=\"product_page\"><div class=\"row\">\n"
           "<div class=\"col-sm-6\"><img src=\"/media/" + QByteArray::number(product) + ".jpg\" alt=\"" + title +
           "\"></div>\n<div class=\"col-sm-6 product_main\"><h1>" + title + "</h1>\n<p class=\"price_color\">\xc2\xa3" +
           price_of(product) + "</p>\n<p class=\"instock availability\">In stock (" +
           QByteArray::number(1 + product % 20) + " available)</p>\n</div></div>\n"
           "<div id=\"product_description\" class=\"sub-header\"><h2>Product Description</h2></div>\n<p>";
    // Filler text to give the page some bulk. The first sentence names the product itself; the
    // later numbers may lie beyond the last product, which does no harm as they are not links.
    for (int sentence = 0; sentence < 12; ++sentence) {
        out += title_of(product + sentence * 131) + " is made with care and ships within "+ QByteArray::number(1 + sentence % 5) + " days. ";
    }
    out += "</p>\n<table class=\"table table-striped\"><tr><th>UPC</th><td>" + QByteArray::number(product * 7919) +
           "</td></tr><tr><th>Availability</th><td>In stock</td></tr></table>\n</article></div>\n";
    close_page(out);
    return out;
}

// The disallowed prefix is the folder that detail_href() and write() use for private products;
// renaming it in one place would open those pages to a crawler that obeys the rules.
QByteArray ListingSite::robots_txt() {
    return "# The shop's rules for crawlers\nUser-agent: *\nDisallow: /catalogue/private/\nAllow: /\n";
}

QString ListingSite::start_path(int category) {
    return QStringLiteral("/catalogue/category-%1/page-1.html").arg(category);
}

// Creating the private folder also creates catalogue above it, which the public product pages
// need. Existing folders are accepted and files of the same name replaced, but leftovers of a
// larger earlier site stay.
void ListingSite::write(const std::filesystem::path& root) const {
    std::filesystem::create_directories(root / "catalogue" / "private");
    write_file(root / "robots.txt", robots_txt());
    for (int category = 1; category <= categories; ++category) {
        const std::filesystem::path folder = root / "catalogue" / ("category-" + std::to_string(category));
        std::filesystem::create_directories(folder);
        for (int page = 1; page <= pages_per_category; ++page)
            write_file(folder / ("page-" + std::to_string(page) + ".html"), listing_page(category, page));
    }
    // Covers every product, including those that no listing links to when there are fewer slots
    // than products.
    for (int product = 1; product <= distinct_products; ++product) {
        const std::filesystem::path folder = is_private(product) ? root / "catalogue" / "private" : root / "catalogue";
        write_file(folder / ("product-" + std::to_string(product) + ".html"), detail_page(product));
    }
}

}  // namespace zimbrel::bench
