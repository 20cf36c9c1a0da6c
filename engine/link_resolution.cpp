#include "engine/link_resolution.h"

#include <QStringList>
#include <algorithm>

namespace zimbrel {

namespace {

// Characters that QUrl's fully encoded form leaves as they are in a path, a query and a
// fragment: the unreserved ones and those sub-delimiters and separators that pages use
// in plain links. A text made only of these needs no encoding.
bool plain(char16_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '?': case '=': case '&': case '+': case ',': case ';':
    case '!': case '$': case '@': case ':':
        return true;
    default:
        return false;
    }
}

bool all_plain(QStringView text) {
    for (const QChar c : text) {
        if (!plain(c.unicode())) return false;
    }
    return true;
}

// RFC 3986, section 5.2.4, over a path that starts with "/": each kept segment is
// written with its slash, and ".." takes the last one back off the output.
QString without_dot_segments(QStringView path) {
    QString out;
    out.reserve(path.size());
    qsizetype at = 0;
    while (at < path.size()) {
        qsizetype next = path.indexOf(u'/', at + 1);
        if (next < 0) next = path.size();
        const QStringView segment = path.mid(at + 1, next - at - 1);
        const bool last = next == path.size();
        if (segment == u".") {
            if (last) out += QLatin1Char('/');
        } else if (segment == u"..") {
            const qsizetype slash = out.lastIndexOf(QLatin1Char('/'));
            if (slash >= 0) out.truncate(slash);
            if (last) out += QLatin1Char('/');
        } else {
            out += QLatin1Char('/');
            out += segment;
        }
        at = next;
    }
    if (out.isEmpty()) out = QStringLiteral("/");
    return out;
}

}  // namespace

PageBase::PageBase(const QString& page_url) : url_(page_url), text_(page_url) {
    // Only a base of the plain form "scheme://authority/path?query" takes the text path.
    const qsizetype scheme_end = text_.indexOf(QLatin1String("://"));
    if (scheme_end <= 0 || !url_.isValid() || url_.toString(QUrl::FullyEncoded) != text_) return;
    const qsizetype path_start = text_.indexOf(QLatin1Char('/'), scheme_end + 3);
    if (path_start < 0) return;
    const QStringView authority = QStringView(text_).mid(scheme_end + 3, path_start - scheme_end - 3);
    for (const QChar c : authority) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == ':')) return;
    }
    qsizetype end = text_.size();
    for (qsizetype i = path_start; i < text_.size(); ++i) {
        if (text_[i] == u'?' || text_[i] == u'#') {
            end = i;
            break;
        }
    }
    if (!all_plain(QStringView(text_).mid(path_start)) || text_.contains(QLatin1String("/."))) return;
    authority_end_ = path_start;
    query_start_ = end;
    directory_end_ = text_.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
}

QString PageBase::resolve(const QString& reference) const {
    if (auto plain_result = resolve_plain(reference)) return std::move(*plain_result);
    return url_.resolved(QUrl(reference)).toString(QUrl::FullyEncoded);
}

std::optional<QString> PageBase::resolve_plain(const QString& reference) const {
    // The text path takes relative paths ("../item?id=2", "page-3.html", "/catalogue/")
    // with an optional query and fragment; anything with a scheme, an authority, an
    // escape or a character to encode goes through QUrl.
    const bool text_path = authority_end_ > 0 && !reference.isEmpty() && reference[0] != u'?' &&
                           reference[0] != u'#' && !reference.startsWith(QLatin1String("//"));
    if (text_path) {
        qsizetype path_end = reference.size();
        // QUrl writes a second '#' as %23.
        bool simple = reference.count(QLatin1Char('#')) <= 1;
        for (qsizetype i = 0; i < reference.size(); ++i) {
            const char16_t c = reference[i].unicode();
            if (c == '#' || c == '?') {
                path_end = std::min(path_end, i);
                continue;
            }
            // A colon before the first slash would make it a scheme.
            if (c == ':' && i < path_end && !reference.left(i).contains(QLatin1Char('/'))) simple = false;
            if (!plain(c) && c != '#') simple = false;
        }
        if (simple) {
            const QStringView path = QStringView(reference).left(path_end);
            const QStringView rest = QStringView(reference).mid(path_end);
            QString merged;
            if (path.startsWith(u'/'))
                merged = path.toString();
            else
            {
                merged = text_.mid(authority_end_, directory_end_ - authority_end_);
                merged += path;
            }
            const bool dots = merged.contains(QLatin1String("/.")) || merged.startsWith(QLatin1Char('.'));
            QString out = text_.left(authority_end_);
            out += dots ? without_dot_segments(merged) : merged;
            out += rest;
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace zimbrel
