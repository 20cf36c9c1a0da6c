#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace zimbrel::crawl {

// A glob over a whole URL: `*` is any run of characters (none included), `?` exactly one,
// everything else itself, case included.
class UrlGlob {
public:
    explicit UrlGlob(const QString& pattern);
    bool matches(QStringView url) const;

private:
    // The pattern cut at its stars; `?` stays inside the pieces. A pattern without a star
    // is one piece that must span the URL.
    std::vector<QString> pieces_;
    bool starred_ = false;
};

// Which links a crawl follows by their URL: those that match at least one include
// pattern (every URL when there is none) and no exclude pattern. The patterns are
// matched against the URL as given; a crawl gives them the normalised URL.
class UrlFilter {
public:
    UrlFilter(const QStringList& include = {}, const QStringList& exclude = {});
    bool allows(const QString& url) const;

private:
    std::vector<UrlGlob> include_;
    std::vector<UrlGlob> exclude_;
};

enum class Scope { SameHost, SameDomain, Any };

// "same-host", "same-domain" or "any"; nullopt for anything else.
std::optional<Scope> scope_named(QStringView name);

// The registrable domain of a host by the Public Suffix List ("a.example.co.uk" gives
// "example.co.uk"); an IP address, or a host that is itself a public suffix or has no
// registrable domain, gives the whole host.
QString registrable_domain(const QString& host);

// Whether a URL is inside a crawl's scope, taken from its start URLs: on one of their
// hosts (same-host; the port and scheme do not matter), under one of their registrable
// domains (same-domain) or anywhere (any). A URL that is not absolute http(s) is never in
// scope.
class ScopeCheck {
public:
    ScopeCheck(Scope scope, const QStringList& start_urls);
    bool allows(const QString& url) const;

private:
    Scope scope_;
    QSet<QString> hosts_;    // of the start URLs
    QSet<QString> domains_;  // their registrable domains
};

}  // namespace zimbrel::crawl
