// Parse plus item building on a large generated page, and selection alone beside it,
// for the selectors that a listing scrape typically uses.
#include <benchmark/benchmark.h>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/local_time.h"
#include "engine/regex_items.h"
#include "generated_page.h"

namespace {

const QByteArray& page() {
    static const QByteArray bytes = zimbrel::bench::generated_page(200000);
    return bytes;
}

const zimbrel::html::HtmlDocument& document() {
    static const zimbrel::html::HtmlDocument parsed(page());
    return parsed;
}

const char* const kSelectors[] = {"a[href]", "div.section p", "li:nth-child(2n+1) > a", "div:has(> img)"};

void parse(benchmark::State& state) {
    for (auto _ : state) {
        zimbrel::html::HtmlDocument parsed(page());
        benchmark::DoNotOptimize(parsed.elements().size());
    }
    state.counters["elements"] = double(document().elements().size());
    state.counters["MB"] = double(page().size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(parse)->Unit(benchmark::kMillisecond);

void select(benchmark::State& state) {
    const auto selector = zimbrel::css::Selector::parse(QString::fromLatin1(kSelectors[state.range(0)]));
    state.SetLabel(kSelectors[state.range(0)]);
    std::size_t found = 0;
    for (auto _ : state) {
        found = zimbrel::css::select(selector, document().elements()).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(select)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// What a job does after the fetch: parse, select, and build every item.
void parse_select_items(benchmark::State& state) {
    const auto selector = zimbrel::css::Selector::parse(QString::fromLatin1(kSelectors[state.range(0)]));
    state.SetLabel(kSelectors[state.range(0)]);
    qsizetype items = 0;
    for (auto _ : state) {
        zimbrel::html::HtmlDocument parsed(page());
        items = zimbrel::element_items(parsed, selector, QStringLiteral("https://example.test/")).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}
BENCHMARK(parse_select_items)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Item building alone, for the selector with the most matches.
void items_only(benchmark::State& state) {
    const auto selector = zimbrel::css::Selector::parse(u"a[href]");
    for (auto _ : state) {
        auto items = zimbrel::element_items(document(), selector, QStringLiteral("https://example.test/"));
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(items_only)->Unit(benchmark::kMillisecond);

// ":not(:has(p ~ span)) div" over divs nested N deep with the pair at the bottom: :has()
// is asked of every ancestor of every div. Answered anchor by anchor, each answer reads
// the subtree below, the cube of the depth in all (3,000 levels took over a minute).
void deep_has(benchmark::State& state) {
    const int depth = int(state.range(0));
    const QByteArray page = "<html><body>" + QByteArray("<div>").repeated(depth) + "<p></p><span></span>" +
                            QByteArray("</div>").repeated(depth) + "</body></html>";
    const zimbrel::html::HtmlDocument parsed(page);
    const auto selector = zimbrel::css::Selector::parse(u":not(:has(p ~ span)) div");
    for (auto _ : state) benchmark::DoNotOptimize(zimbrel::css::select(selector, parsed.elements()).size());
    state.counters["depth"] = depth;
}
BENCHMARK(deep_has)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A regex job over the same page's text: matching and item building, for patterns a
// user writes for links, numbers, tagged text and addresses, and one that finds nothing
// and so tries every position.
const char* const kPatterns[] = {R"re(href="([^"]*)")re", R"re(\d+)re", R"re(<a [^>]*>(.*?)</a>)re",
                                 R"re([\w.+-]+@[\w-]+\.[\w.]+)re", R"re([a-z]+@[a-z]+)re"};

void regex(benchmark::State& state) {
    const QString pattern = QString::fromLatin1(kPatterns[state.range(0)]);
    static const QString text = QString::fromUtf8(page());
    state.SetLabel(kPatterns[state.range(0)]);
    qsizetype items = 0;
    for (auto _ : state) {
        items = zimbrel::regex_items(pattern, text, QStringLiteral("https://example.test/")).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(regex)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zimbrel::read_local_zone_once();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
