#include <QSet>
#include <QUrl>

#include "engine/crawl/url_normal.h"
#include "engine/scraper_thread.h"

namespace zimbrel {

namespace {

constexpr qsizetype kMaxLinksPerLevel = 10;

// The first ten items that carry attr_href, in list order.
ResultList link_items(const ResultList& items) {
    ResultList links;
    for (const ResultItem& item : items) {
        if (links.size() == kMaxLinksPerLevel) break;
        if (item.contains(u"attr_href")) links.append(item);
    }
    return links;
}

QString text_of(const ResultItem& item, QStringView key) {
    const ItemValue* value = item.find(key);
    if (!value) return {};
    if (const auto* text = std::get_if<QString>(value)) return *text;
    return std::get<QStringList>(*value).join(QLatin1Char(' '));
}

// A link to follow: the URL to fetch, or, for a reference that cannot be parsed as a URI,
// the reference as the page wrote it and why it is none.
struct Link {
    QString url;
    QString error;
};

// RFC 3986 reference resolution of attr_href against the item's own url.
Link resolve_link(const ResultItem& item) {
    const QString href = text_of(item, u"attr_href");
    const QUrl reference(href);
    // An empty QUrl reads as invalid, but the empty reference is the base page itself.
    if (!href.isEmpty() && !reference.isValid()) {
        // QUrl's text goes on to quote the whole reference, which the line already shows.
        const QString why = reference.errorString().section(QLatin1String("; source was"), 0, 0);
        return {href, QStringLiteral("Cannot resolve link: %1").arg(why)};
    }
    // A reference of another scheme (mailto:, javascript:, ...) is its own result; it is
    // kept as the page wrote it rather than in QUrl's re-encoding of it.
    const QString scheme = reference.scheme();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {href, {}};
    const QUrl base(text_of(item, u"url"));
    // Fully encoded, so that the result is the URI the page gave: the default form would
    // decode "%20" into a space, which is no URL any more and cannot be fetched.
    return {base.resolved(reference).toString(QUrl::FullyEncoded), {}};
}

// The page a URL fetches, for telling whether it was fetched before, in the form a crawl
// compares pages in: the scheme's and host's case, the default port, a fragment (it never
// reaches the server) and an empty path (the root) make no other page. A URL of another
// scheme keeps its own spelling, less the fragment.
QString page_key(const QString& url) {
    QString normal = crawl::normalize_url(url);
    if (!normal.isEmpty()) return normal;
    QUrl page = QUrl(url).adjusted(QUrl::RemoveFragment);
    if (page.path().isEmpty() && !page.host().isEmpty()) page.setPath(QStringLiteral("/"));
    return page.toString(QUrl::FullyEncoded);
}

// The link items of a level below the first: the first ten, in list order, whose page this
// job has not fetched yet, each page once.
ResultList unvisited_link_items(const ResultList& items, const QSet<QString>& fetched) {
    ResultList links;
    QSet<QString> chosen;
    for (const ResultItem& item : items) {
        if (links.size() == kMaxLinksPerLevel) break;
        if (!item.contains(u"attr_href")) continue;
        const Link link = resolve_link(item);
        // A reference that is no URI names no page; it stays, to be reported as it is
        // reported on the first level.
        if (!link.error.isEmpty()) {
            links.append(item);
            continue;
        }
        const QString page = page_key(link.url);
        if (fetched.contains(page) || chosen.contains(page)) continue;
        chosen.insert(page);
        links.append(item);
    }
    return links;
}

}  // namespace

// Follows one level of links: for each, the stop check, the line, the pause in slices and
// the fetch. Sets *halted when a stop ends the level early.
ResultList ScraperThread::follow_level(const ResultList& links, int delay, QSet<QString>* fetched, bool* halted) {
    ResultList found;
    const qsizetype n = links.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (_stopped()) {
            emit progress_update(QStringLiteral("Stop requested — halting link following."));
            *halted = true;
            return found;
        }
        const Link link = resolve_link(links.at(i));
        const QString& link_url = link.url;
        emit progress_update(QStringLiteral("Following link %1/%2: %3").arg(i + 1).arg(n).arg(link_url));
        // A reference that cannot be parsed fails as its link alone, like a fetch that
        // fails; with no request to make, there is nothing to pause before.
        if (!link.error.isEmpty()) {
            emit progress_update(QStringLiteral("Error on %1: %2").arg(link_url, link.error));
            continue;
        }
        fetched->insert(page_key(link_url));

        // Summed in double precision on purpose: 0.1 is inexact, so a delay of 1 takes
        // eleven slices and 5 takes 51. The slice count is the pause users get; keep it.
        double elapsed = 0.0;
        while (elapsed < delay) {
            if (_stopped()) {
                *halted = true;
                return found;
            }
            _sleep_slice();
            elapsed += 0.1;
        }

        try {
            found += _scrape_with_http(link_url, config.selector_type, config.selector, config.use_headers);
        } catch (const Failure& failure) {
            emit progress_update(QStringLiteral("Error on %1: %2").arg(link_url, failure.message()));
        }
    }
    return found;
}

ResultList ScraperThread::_follow_links(const ResultList& initial_results, int max_depth, int delay) {
    ResultList results = initial_results;
    QSet<QString> fetched{page_key(config.url)};
    bool halted = false;

    // Level 1 takes the first ten link items as they are, duplicates included.
    ResultList level_items = follow_level(link_items(initial_results), delay, &fetched, &halted);
    results += level_items;

    for (int level = 2; level <= max_depth && !halted && !level_items.isEmpty(); ++level) {
        const ResultList links = unvisited_link_items(level_items, fetched);
        if (links.isEmpty()) break;
        // A stop during the last link of a level is seen here, before the next level is
        // announced, rather than at the top of its first link.
        if (_stopped()) {
            emit progress_update(QStringLiteral("Stop requested — halting link following."));
            break;
        }
        emit progress_update(QStringLiteral("Following links at depth %1 (%2 new)...").arg(level).arg(links.size()));
        level_items = follow_level(links, delay, &fetched, &halted);
        results += level_items;
    }
    return results;
}

}  // namespace zimbrel
