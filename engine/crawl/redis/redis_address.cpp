/*
 * Checks a Redis address and splits it into a socket path, or a host, port and database number,
 * refusing user info, queries and fragments in both forms.
 */
#include "engine/crawl/redis/redis_address.h"

#include <QUrl>

namespace zimbrel::crawl {

std::optional<RedisAddress> parse_redis_address(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    RedisAddress address;
    address.text = text;
    if (url.scheme() == QLatin1String("unix")) {
        // A path of "/" alone names no socket.
        if (!url.host().isEmpty() || url.port() != -1 || !url.path().startsWith(QLatin1Char('/')) ||
            url.path().size() < 2)
            return std::nullopt;
        address.socket_path = url.path();
        return address;
    }
    if (url.scheme() != QLatin1String("redis") || url.host().isEmpty()) return std::nullopt;
    address.host = url.host();
    if (url.port() == 0) return std::nullopt;
    // QUrl gives -1 for an absent port, which leaves the default in place.
    if (url.port() != -1) address.port = url.port();
    QString path = url.path();
    // "/2/" becomes "/2", and a lone "/" becomes empty and keeps database 0.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (!path.isEmpty()) {
        bool ok = false;
        address.database = path.mid(1).toInt(&ok);
        // toInt accepts a leading plus, so "+2" is refused separately.
        if (!ok || address.database < 0 || path.mid(1).startsWith(QLatin1Char('+'))) return std::nullopt;
    }
    return address;
}

}  // namespace zimbrel::crawl
