// What records cost on a shop's listing page: parse and select the containers, beside
// parse, select and the four-field records a crawl of the shop makes (an attribute, a
// text through a pattern, a resolved link and a list), and beside the element items a job
// without fields makes of the same containers. Pages of 20 products (the benchmark shop's)
// and of 200. bench/crawl/compare reads the JSON output and prints the ratios.
#include <benchmark/benchmark.h>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/records.h"
#include "listing_site.h"

namespace {

const QString kPageUrl = QStringLiteral("http://127.0.0.1:8080/catalogue/category-3/page-7.html");

const QByteArray& page(int products) {
    static const QByteArray small = [] {
        zimbrel::bench::ListingSite site;
        return site.listing_page(3, 7);
    }();
    static const QByteArray large = [] {
        zimbrel::bench::ListingSite site;
        site.products_per_page = 200;
        return site.listing_page(3, 7);
    }();
    return products >= 200 ? large : small;
}

const zimbrel::css::Selector& container() {
    static const auto selector = zimbrel::css::Selector::parse(u"article.product");
    return selector;
}

const zimbrel::RecordFields& fields() {
    static const zimbrel::RecordFields compiled([] {
        using zimbrel::FieldDefinition;
        using zimbrel::FieldTake;
        std::vector<FieldDefinition> definitions(4);
        definitions[0] = {QStringLiteral("title"), QStringLiteral("h3 a"), FieldTake::attr, QStringLiteral("title"), {}, false};
        definitions[1] = {QStringLiteral("price"), QStringLiteral(".price"), FieldTake::text, {},
                    QStringLiteral("([0-9]+\\.[0-9]+)"), false};
        definitions[2] = {QStringLiteral("link"), QStringLiteral("h3 a"), FieldTake::url, QStringLiteral("href"), {}, false};
        definitions[3] = {QStringLiteral("tags"), QStringLiteral(".tag"), FieldTake::text, {}, {}, true};
        return definitions;
    }());
    return compiled;
}

void label(benchmark::State& state) {
    const int products = int(state.range(0));
    state.SetLabel(std::to_string(products) + " products");
    state.counters["KB"] = double(page(products).size()) / 1024.0;
}

void parse_select(benchmark::State& state) {
    const QByteArray& bytes = page(int(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        const zimbrel::html::HtmlDocument document(bytes);
        found = zimbrel::css::select(container(), document.elements()).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["containers"] = double(found);
    label(state);
}
BENCHMARK(parse_select)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void parse_select_records(benchmark::State& state) {
    const QByteArray& bytes = page(int(state.range(0)));
    qsizetype made = 0;
    for (auto _ : state) {
        const zimbrel::html::HtmlDocument document(bytes);
        made = fields().records(document, container(), kPageUrl).size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["records"] = double(made);
    label(state);
}
BENCHMARK(parse_select_records)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void parse_select_items(benchmark::State& state) {
    const QByteArray& bytes = page(int(state.range(0)));
    qsizetype made = 0;
    for (auto _ : state) {
        const zimbrel::html::HtmlDocument document(bytes);
        made = zimbrel::element_items(document, container(), kPageUrl).size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["items"] = double(made);
    label(state);
}
BENCHMARK(parse_select_items)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// The records alone on a parsed page, to show where the difference goes.
void records_only(benchmark::State& state) {
    const zimbrel::html::HtmlDocument document(page(int(state.range(0))));
    for (auto _ : state) {
        auto made = fields().records(document, container(), kPageUrl);
        benchmark::DoNotOptimize(made.size());
    }
    label(state);
}
BENCHMARK(records_only)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// Of that, the selection of the fields' elements over the whole page: one select for each
// distinct selector of the four fields ("h3 a" serves the title and the link), and the
// container's select alone beside it.
void field_selects_only(benchmark::State& state) {
    const zimbrel::html::HtmlDocument document(page(int(state.range(0))));
    const zimbrel::css::Selector selectors[] = {zimbrel::css::Selector::parse(u"h3 a"),
                                                zimbrel::css::Selector::parse(u".price"),
                                                zimbrel::css::Selector::parse(u".tag")};
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& selector : selectors) found += zimbrel::css::select(selector, document.elements()).size();
        benchmark::DoNotOptimize(found);
    }
    label(state);
}
BENCHMARK(field_selects_only)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void container_select_only(benchmark::State& state) {
    const zimbrel::html::HtmlDocument document(page(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(zimbrel::css::select(container(), document.elements()).size());
    label(state);
}
BENCHMARK(container_select_only)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void parse_only(benchmark::State& state) {
    const QByteArray& bytes = page(int(state.range(0)));
    for (auto _ : state) {
        const zimbrel::html::HtmlDocument document(bytes);
        benchmark::DoNotOptimize(document.elements().size());
    }
    label(state);
}
BENCHMARK(parse_only)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
