#pragma once

#include <QString>
#include <optional>

namespace zimbrel::crawl {

// Where a crawl's Redis listens: redis://HOST[:PORT][/DB] or unix:///path/to/socket.
struct RedisAddress {
    QString text;         // as the user gave it, for messages
    QString host;         // empty for a Unix socket
    int port = 6379;
    QString socket_path;  // empty for TCP
    int database = 0;
};

// Nothing when the text is neither form.
std::optional<RedisAddress> parse_redis_address(const QString& text);

}  // namespace zimbrel::crawl
