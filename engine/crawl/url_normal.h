#pragma once

#include <QString>

namespace zimbrel::crawl {

// The form in which a crawl compares URLs, so that one page is fetched once however a link
// spells it: scheme and host in lower case, the scheme's default port dropped (80 for http,
// 443 for https), the fragment dropped, an empty path written as "/", percent-escapes of
// unreserved characters (ALPHA DIGIT - . _ ~) decoded and the hex digits of the others in
// upper case. Everything else stays exactly as given: the query keeps its order, dot
// segments and user information their spelling. An empty string when `absolute_url` is
// not an absolute http or https URL with a host and a valid port.
QString normalize_url(const QString& absolute_url);

// The host of an absolute http(s) URL as normalize_url writes it (lower case, its escapes
// normalised, an IPv6 literal with its brackets), without the port; empty when the URL is
// not one normalize_url accepts.
QString url_host(const QString& absolute_url);

}  // namespace zimbrel::crawl
