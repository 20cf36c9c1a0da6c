// What a crawl does for every link it sees: normalise it (beside the QUrl round trip that
// would do the same work, as the peer), then the include/exclude globs, the scope and the
// robots.txt rules. Links of about 80 bytes, in the spellings pages use.
#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include "engine/crawl/robots.h"
#include "engine/crawl/url_normal.h"
#include "engine/crawl/url_rules.h"

namespace {

// Built once, on the first call, and handed out by reference after that, so normalize_url and its
// QUrl peer work through the same 10,000 links in the same order.
const QStringList& links() {
    static const QStringList list = [] {
        // The fixed seed gives the same sequence of choices in each run, which keeps timings of
        // separate runs comparable.
        QRandomGenerator random(9309);
        // Mixed case and explicit ports give the normaliser work. Scheme and host are drawn
        // separately, so a port may or may not be the scheme's default: :443 is redundant after
        // https but significant after http.
        const QStringList hosts{"books.example.co.uk", "WWW.Shop.Example.com", "static.example.com:443",
                                "blog.example.org:80"};
        const QStringList schemes{"https", "http", "HTTPS"};
        QStringList out;
        for (int i = 0; i < 10000; ++i) {
            QString url = schemes[random.bounded(schemes.size())] + "://" + hosts[random.bounded(hosts.size())];
            url += QStringLiteral("/catalogue/category/books/travel_%1/page-%2.html").arg(random.bounded(100)).arg(i);
            switch (random.bounded(4)) {
            case 0: url += QStringLiteral("?sort=price&page=%1").arg(random.bounded(50)); break;
            case 1: url += QStringLiteral("#reviews"); break;
            case 2: url.replace(QStringLiteral("books"), QStringLiteral("b%6Foks%2Fall")); break;
            default: break;
            }
            out << url;
        }
        return out;
    }();
    return list;
}

// Inside this function the plain name would mean the benchmark itself, so the call under test has
// to be fully qualified.
void normalize_url(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        for (const QString& url : links()) {
            const QString normal = zimbrel::crawl::normalize_url(url);
            bytes += normal.size();
            benchmark::DoNotOptimize(normal.constData());
        }
    }
    benchmark::DoNotOptimize(bytes);
    // One iteration is a pass over the whole list, so the time shown is for 10,000 links while the
    // item rate counts single links.
    state.SetItemsProcessed(state.iterations() * links().size());
}
BENCHMARK(normalize_url)->Unit(benchmark::kMicrosecond);

// The peer: QUrl's parse and fully encoded form, less the fragment. It does less than
// normalize_url (the default port and unreserved escapes stay), so the ratio is a floor.
void qurl_round_trip(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        for (const QString& url : links()) {
            const QString normal = QUrl(url).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
            bytes += normal.size();
            benchmark::DoNotOptimize(normal.constData());
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * links().size());
}
BENCHMARK(qurl_round_trip)->Unit(benchmark::kMicrosecond);

// Holds one normal form per entry of links(), in the same order. The rule benchmarks below take
// their input from here, as a crawl checks links after normalising them.
const QStringList& normal_links() {
    static const QStringList list = [] {
        QStringList out;
        for (const QString& url : links()) out << zimbrel::crawl::normalize_url(url);
        return out;
    }();
    return list;
}

// The include glob fits the path that links() gives its URLs. The first exclude hits those with
// the sort query, about one in four, and no link ends in .pdf.
void url_filter(benchmark::State& state) {
    const zimbrel::crawl::UrlFilter filter({QStringLiteral("*/catalogue/*")},
                                           {QStringLiteral("*?sort=*"), QStringLiteral("*.pdf")});
    // Each bool adds 0 or 1. Handing the sum to DoNotOptimize keeps the calls from being optimised
    // away.
    int followed = 0;
    for (auto _ : state) {
        for (const QString& url : normal_links()) followed += filter.allows(url);
    }
    benchmark::DoNotOptimize(followed);
    state.SetItemsProcessed(state.iterations() * normal_links().size());
}
BENCHMARK(url_filter)->Unit(benchmark::kMicrosecond);

// The start URL lies under co.uk, a two-label public suffix: the last two labels alone would give
// co.uk, not example.co.uk, as the domain.
void scope_check(benchmark::State& state) {
    const auto scope = zimbrel::crawl::Scope(state.range(0));
    const zimbrel::crawl::ScopeCheck check(scope, {QStringLiteral("https://books.example.co.uk/")});
    state.SetLabel(scope == zimbrel::crawl::Scope::SameHost ? "same-host" : "same-domain");
    int followed = 0;
    for (auto _ : state) {
        for (const QString& url : normal_links()) followed += check.allows(url);
    }
    benchmark::DoNotOptimize(followed);
    state.SetItemsProcessed(state.iterations() * normal_links().size());
}
// The enum travels as an integer argument and is cast back in scope_check; each Arg makes a
// separate run, told apart by its label.
BENCHMARK(scope_check)
    ->Arg(int(zimbrel::crawl::Scope::SameHost))
    ->Arg(int(zimbrel::crawl::Scope::SameDomain))
    ->Unit(benchmark::kMicrosecond);

void robots_allowed(benchmark::State& state) {
    QByteArray body = "User-agent: *\nDisallow: /*?sort=\nDisallow: /*.pdf$\nAllow: /catalogue/\n";
    // No path starts with /private/, so these 50 rules add matching work without changing a
    // result.
    for (int i = 0; i < 50; ++i) body += "Disallow: /private/" + QByteArray::number(i) + "/*\n";
    const zimbrel::crawl::RobotsRules rules = zimbrel::crawl::RobotsRules::parse(body);
    QStringList paths;
    for (const QString& normal : normal_links()) paths << normal.mid(normal.indexOf(QLatin1Char('/'), 8));
    int allowed = 0;
    for (auto _ : state) {
        for (const QString& path : paths) allowed += rules.allowed(path);
    }
    benchmark::DoNotOptimize(allowed);
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(robots_allowed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
