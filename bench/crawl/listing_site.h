#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>

namespace zimbrel::bench {

// A shop's catalogue as static files: categories of paginated listing pages, each
// listing holding `products_per_page` products that link to a detail page. Products
// repeat across listings (there are fewer detail pages than product slots), so a
// crawler must drop links it has seen; one product in `private_every` links into
// /catalogue/private/, which robots.txt disallows.
//
//   /robots.txt
//   /catalogue/category-C/page-P.html     C from 1, P from 1 to pages_per_category
//   /catalogue/product-N.html             N from 1 to distinct_products
//   /catalogue/private/product-N.html     the disallowed ones (written, never to be fetched)
struct ListingSite {
    int categories = 16;
    int pages_per_category = 625;
    int products_per_page = 20;
    int distinct_products = 2000;
    int private_every = 50;

    int listing_pages() const { return categories * pages_per_category; }
    // The product in slot `slot` of a listing page, from 1.
    int product_at(int category, int page, int slot) const;
    bool is_private(int product) const { return private_every > 0 && product % private_every == 0; }
    // Distinct detail pages that the listings link to, allowed and disallowed.
    int linked_products() const;
    int linked_private_products() const;
    std::int64_t records() const { return std::int64_t(listing_pages()) * products_per_page; }

    QByteArray listing_page(int category, int page) const;
    QByteArray detail_page(int product) const;
    static QByteArray robots_txt();
    // The path of a category's first page: the crawl's start pages.
    static QString start_path(int category);

    // Writes every file under `root`; throws std::runtime_error when a file cannot be written.
    void write(const std::filesystem::path& root) const;
};

}  // namespace zimbrel::bench
