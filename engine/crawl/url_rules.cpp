#include "engine/crawl/url_rules.h"

#include <libpsl.h>

#include <algorithm>

#include "engine/crawl/url_normal.h"

namespace zimbrel::crawl {

namespace {

// Whether `piece` (where `?` is any one character) matches url at `at`.
bool piece_at(QStringView url, qsizetype at, const QString& piece) {
    const qsizetype n = piece.size();
    if (at + n > url.size()) return false;
    const QChar* p = piece.constData();
    const QChar* u = url.constData() + at;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != u'?' && p[i] != u[i]) return false;
    return true;
}

// The first place at or after `from` where `piece` matches, or -1.
qsizetype find_piece(QStringView url, qsizetype from, const QString& piece) {
    for (qsizetype at = from; at + piece.size() <= url.size(); ++at)
        if (piece_at(url, at, piece)) return at;
    return -1;
}

}  // namespace

UrlGlob::UrlGlob(const QString& pattern) {
    starred_ = pattern.contains(QLatin1Char('*'));
    for (const QString& piece : pattern.split(QLatin1Char('*'))) pieces_.push_back(piece);
}

// The first piece is anchored at the start and the last at the end; each piece between
// takes its leftmost place, which leaves the most room for the ones after it, so no
// backtracking is needed.
bool UrlGlob::matches(QStringView url) const {
    if (!starred_) return pieces_.front().size() == url.size() && piece_at(url, 0, pieces_.front());
    const QString& first = pieces_.front();
    const QString& last = pieces_.back();
    if (first.size() + last.size() > url.size()) return false;
    if (!piece_at(url, 0, first) || !piece_at(url, url.size() - last.size(), last)) return false;
    qsizetype at = first.size();
    const qsizetype end = url.size() - last.size();
    for (size_t i = 1; i + 1 < pieces_.size(); ++i) {
        const QString& piece = pieces_[i];
        if (piece.isEmpty()) continue;
        const qsizetype found = find_piece(url.first(end), at, piece);
        if (found < 0) return false;
        at = found + piece.size();
    }
    return true;
}

UrlFilter::UrlFilter(const QStringList& include, const QStringList& exclude) {
    for (const QString& pattern : include) include_.emplace_back(pattern);
    for (const QString& pattern : exclude) exclude_.emplace_back(pattern);
}

bool UrlFilter::allows(const QString& url) const {
    bool included = include_.empty();
    for (const UrlGlob& glob : include_) {
        if (glob.matches(url)) {
            included = true;
            break;
        }
    }
    if (!included) return false;
    for (const UrlGlob& glob : exclude_)
        if (glob.matches(url)) return false;
    return true;
}

std::optional<Scope> scope_named(QStringView name) {
    if (name == u"same-host") return Scope::SameHost;
    if (name == u"same-domain") return Scope::SameDomain;
    if (name == u"any") return Scope::Any;
    return std::nullopt;
}

namespace {

struct PslFree {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The list as loaded once per process: the newer of libpsl's built-in copy and the one the
// system keeps up to date (Debian's publicsuffix package). psl_builtin() is static data
// that is never freed; what psl_latest() loads is owned here.
const psl_ctx_t* public_suffixes() {
    static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

bool is_ip_address(const QString& host) {
    if (host.startsWith(QLatin1Char('['))) return true;
    // A dotted IPv4 address (URL hosts that end in a number are addresses, never names).
    const qsizetype dot = host.lastIndexOf(QLatin1Char('.'), host.endsWith(QLatin1Char('.')) ? -2 : -1);
    const QStringView last_label = QStringView(host).sliced(dot + 1);
    if (last_label.isEmpty()) return false;
    for (QChar c : last_label)
        if (!c.isDigit() && c != u'.') return false;
    return true;
}

}  // namespace

QString registrable_domain(const QString& host) {
    if (host.isEmpty() || is_ip_address(host)) return host;
    const psl_ctx_t* list = public_suffixes();
    if (!list) return host;
    // A fully qualified name's final dot names the same domain.
    QString name = host;
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    const QByteArray utf8 = name.toUtf8();
    const char* domain = psl_registrable_domain(list, utf8.constData());
    if (!domain) return name;
    return QString::fromUtf8(domain);
}

ScopeCheck::ScopeCheck(Scope scope, const QStringList& start_urls) : scope_(scope) {
    for (const QString& url : start_urls) {
        const QString host = url_host(url);
        if (host.isEmpty()) continue;
        hosts_.insert(host);
        domains_.insert(registrable_domain(host));
    }
}

bool ScopeCheck::allows(const QString& url) const {
    const QString host = url_host(url);
    if (host.isEmpty()) return false;
    if (scope_ == Scope::Any || hosts_.contains(host)) return true;
    if (scope_ == Scope::SameHost) return false;
    // A registrable domain is the host itself or a suffix of whole labels, so a host that
    // ends in none of the domains needs no look-up in the list.
    const bool may_share = std::any_of(domains_.begin(), domains_.end(), [&host](const QString& domain) {
        return host.endsWith(domain) &&
               (host.size() == domain.size() || host.at(host.size() - domain.size() - 1) == QLatin1Char('.'));
    });
    return may_share && domains_.contains(registrable_domain(host));
}

}  // namespace zimbrel::crawl
