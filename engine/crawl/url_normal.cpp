#include "engine/crawl/url_normal.h"

#include <optional>

namespace zimbrel::crawl {

namespace {

// Offsets into the URL of the parts that normalisation treats differently. Done by hand
// rather than through QUrl: this runs for every link a crawl sees, and a QUrl parse and
// re-serialisation costs several times the whole of this.
struct UrlParts {
    bool https = false;
    qsizetype userinfo_begin = 0;  // up to and including the '@', empty when none
    qsizetype host_begin = 0;
    qsizetype host_end = 0;
    qsizetype port_begin = 0;  // the digits after the ':', empty when none
    qsizetype port_end = 0;
    qsizetype rest_begin = 0;  // path and query
    qsizetype rest_end = 0;    // the '#' of the fragment, or the end
};

bool is_ascii_alpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_ascii_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool is_unreserved(int c) {
    return is_ascii_alpha(char16_t(c)) || is_ascii_digit(char16_t(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool scheme_is(QStringView scheme, QLatin1StringView name) { return scheme.compare(name, Qt::CaseInsensitive) == 0; }

std::optional<UrlParts> split_url(QStringView url) {
    const qsizetype n = url.size();
    qsizetype i = 0;
    while (i < n && url[i] != u':') {
        const char16_t c = url[i].unicode();
        const bool ok = is_ascii_alpha(c) || (i > 0 && (is_ascii_digit(c) || c == u'+' || c == u'-' || c == u'.'));
        if (!ok) return std::nullopt;
        ++i;
    }
    if (i == n) return std::nullopt;
    const QStringView scheme = url.first(i);
    UrlParts parts;
    if (scheme_is(scheme, QLatin1StringView("https")))
        parts.https = true;
    else if (!scheme_is(scheme, QLatin1StringView("http")))
        return std::nullopt;
    if (i + 2 >= n || url[i + 1] != u'/' || url[i + 2] != u'/') return std::nullopt;

    const qsizetype authority_begin = i + 3;
    qsizetype authority_end = authority_begin;
    while (authority_end < n) {
        const char16_t c = url[authority_end].unicode();
        if (c == u'/' || c == u'?' || c == u'#') break;
        ++authority_end;
    }
    parts.userinfo_begin = authority_begin;
    parts.host_begin = authority_begin;
    for (qsizetype k = authority_end; k > authority_begin; --k) {
        if (url[k - 1] == u'@') {
            parts.host_begin = k;
            break;
        }
    }

    qsizetype host_end = authority_end;
    if (parts.host_begin < authority_end && url[parts.host_begin] == u'[') {
        qsizetype close = parts.host_begin;
        while (close < authority_end && url[close] != u']') ++close;
        if (close == authority_end) return std::nullopt;
        host_end = close + 1;
        if (host_end < authority_end && url[host_end] != u':') return std::nullopt;
    } else {
        for (qsizetype k = parts.host_begin; k < authority_end; ++k) {
            if (url[k] == u':') {
                host_end = k;
                break;
            }
        }
    }
    if (host_end == parts.host_begin) return std::nullopt;
    parts.host_end = host_end;
    parts.port_begin = host_end < authority_end ? host_end + 1 : authority_end;
    parts.port_end = authority_end;
    for (qsizetype k = parts.port_begin; k < parts.port_end; ++k)
        if (!is_ascii_digit(url[k].unicode())) return std::nullopt;

    parts.rest_begin = authority_end;
    parts.rest_end = authority_end;
    while (parts.rest_end < n && url[parts.rest_end] != u'#') ++parts.rest_end;
    return parts;
}

// Writes url[begin, end) at `out` with its percent-escapes normalised (and in lower case
// when `lower`); an escape that is not followed by two hex digits is kept as written.
// Returns the end of what it wrote, which is never longer than the input.
QChar* write_normalized(QChar* out, QStringView url, qsizetype begin, qsizetype end, bool lower) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const QChar* in = url.data();
    for (qsizetype i = begin; i < end; ++i) {
        char16_t c = in[i].unicode();
        if (c == u'%' && i + 2 < end) {
            const int high = hex_value(in[i + 1].unicode());
            const int low = hex_value(in[i + 2].unicode());
            if (high >= 0 && low >= 0) {
                const int byte = high * 16 + low;
                if (is_unreserved(byte)) {
                    char16_t decoded = char16_t(byte);
                    if (lower && decoded >= u'A' && decoded <= u'Z') decoded += u'a' - u'A';
                    *out++ = QChar(decoded);
                } else {
                    *out++ = QChar(u'%');
                    *out++ = QChar(kHex[high]);
                    *out++ = QChar(kHex[low]);
                }
                i += 2;
                continue;
            }
        }
        if (lower) {
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            else if (c >= 0x80)
                c = QChar::toLower(c);
        }
        *out++ = QChar(c);
    }
    return out;
}

// Whether url[begin, end) is as write_normalized would write it, so that the common
// case, a link already in normal form, costs a scan and no copy.
bool is_normalized(QStringView url, qsizetype begin, qsizetype end, bool lower) {
    const QChar* in = url.data();
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = in[i].unicode();
        if (lower && ((c >= u'A' && c <= u'Z') || c >= 0x80)) return false;
        if (c != u'%' || i + 2 >= end) continue;
        const int high = hex_value(in[i + 1].unicode());
        const int low = hex_value(in[i + 2].unicode());
        if (high < 0 || low < 0) continue;
        const char16_t h = in[i + 1].unicode(), l = in[i + 2].unicode();
        if (is_unreserved(high * 16 + low) || (h >= u'a' && h <= u'f') || (l >= u'a' && l <= u'f')) return false;
        i += 2;
    }
    return true;
}

// The port as written, or empty when it is absent, empty or the scheme's default. Leading
// zeros do not hide a default port (":080" is port 80). nullopt for a port past 65535.
std::optional<QStringView> kept_port(QStringView digits, bool https) {
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0') ++first;
    if (digits.size() - first > 5) return std::nullopt;
    int value = 0;
    for (qsizetype k = first; k < digits.size(); ++k) value = value * 10 + (digits[k].unicode() - u'0');
    if (value > 65535) return std::nullopt;
    if (digits.isEmpty() || value == (https ? 443 : 80)) return QStringView();
    return digits;
}

}  // namespace

QString normalize_url(const QString& absolute_url) {
    const QStringView url(absolute_url);
    const std::optional<UrlParts> parts = split_url(url);
    if (!parts) return {};
    const QStringView digits = url.sliced(parts->port_begin, parts->port_end - parts->port_begin);
    const std::optional<QStringView> port = kept_port(digits, parts->https);
    if (!port) return {};

    const qsizetype scheme_end = parts->https ? 5 : 4;
    const bool port_as_is =
        port->size() == digits.size() && (digits.isEmpty() == (parts->port_begin == parts->host_end));
    const bool path_as_is = parts->rest_begin < parts->rest_end && url[parts->rest_begin] != u'?';
    if (parts->rest_end == url.size() && port_as_is && path_as_is && is_normalized(url, 0, scheme_end, true) &&
        is_normalized(url, parts->userinfo_begin, parts->host_begin, false) &&
        is_normalized(url, parts->host_begin, parts->host_end, true) &&
        is_normalized(url, parts->rest_begin, parts->rest_end, false))
        return absolute_url;

    // Nothing grows but the "/" of an empty path.
    QString out(parts->rest_end + 1, Qt::Uninitialized);
    QChar* const begin = out.data();
    QChar* w = begin;
    for (QChar c : parts->https ? QStringView(u"https://") : QStringView(u"http://")) *w++ = c;
    w = write_normalized(w, url, parts->userinfo_begin, parts->host_begin, false);
    w = write_normalized(w, url, parts->host_begin, parts->host_end, true);
    if (!port->isEmpty()) {
        *w++ = QChar(u':');
        for (QChar c : *port) *w++ = c;
    }
    if (!path_as_is) *w++ = QChar(u'/');
    w = write_normalized(w, url, parts->rest_begin, parts->rest_end, false);
    out.truncate(w - begin);
    return out;
}

QString url_host(const QString& absolute_url) {
    const QStringView url(absolute_url);
    const std::optional<UrlParts> parts = split_url(url);
    if (!parts || !kept_port(url.sliced(parts->port_begin, parts->port_end - parts->port_begin), parts->https))
        return {};
    QString host(parts->host_end - parts->host_begin, Qt::Uninitialized);
    QChar* const begin = host.data();
    host.truncate(write_normalized(begin, url, parts->host_begin, parts->host_end, true) - begin);
    return host;
}

}  // namespace zimbrel::crawl
