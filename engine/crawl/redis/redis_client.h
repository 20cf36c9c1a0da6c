#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/crawl/redis/redis_address.h"
#include "engine/failure.h"

struct redisContext;
struct redisReply;

namespace zimbrel::crawl {

// Redis could not be reached for longer than the client waits, or it answered with an
// error that no retry mends. The text is the user's.
class RedisFailure : public Failure {
public:
    using Failure::Failure;
};

// Redis answered a command with an error (the answer's text as sent in error()).
class RedisErrorAnswer : public RedisFailure {
public:
    RedisErrorAnswer(const QString& address, QByteArray error)
        : RedisFailure(QStringLiteral("The crawl's Redis at %1 answered: %2").arg(address, QString::fromUtf8(error))),
          error_(std::move(error)) {}
    const QByteArray& error() const { return error_; }

private:
    QByteArray error_;
};

struct ReplyFree {
    void operator()(redisReply* reply) const noexcept;
};
using RedisReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// A reply read into plain values: what the scripts and commands of the room give back.
struct RedisValue {
    enum class Kind { nil, integer, text, array, status };
    Kind kind = Kind::nil;
    long long integer = 0;
    QByteArray text;  // for text and status
    std::vector<RedisValue> items;

    bool is_nil() const { return kind == Kind::nil; }
    long long to_integer() const;  // an integer, or a text holding one; 0 otherwise
};

// A server-side script, sent once by its hash and in full only when the server does not
// know it yet (a new server, or one restarted).
struct RedisScript {
    explicit RedisScript(const char* source);
    QByteArray source;
    QByteArray sha1;  // hex
};

// Connections to one Redis, shared by every thread of a process: each call takes a
// connection of its own from a pool, so a blocking read holds up no other thread. A
// connection that fails is dropped and the call tried again on a new one until Redis
// has been out of reach for `patience`; then RedisFailure "Cannot reach the crawl's
// Redis at ADDRESS: WHY". A server that is loading its data counts as out of reach.
// Every command the room sends may be sent twice after a lost answer; the room's
// scripts are written so that a second run changes nothing.
class RedisClient {
public:
    explicit RedisClient(RedisAddress address, std::chrono::milliseconds patience = std::chrono::seconds(30));
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    const RedisAddress& address() const { return address_; }

    // `block` is how long the command itself may wait on the server (XREADGROUP BLOCK).
    RedisValue command(const std::vector<QByteArray>& arguments,
                       std::chrono::milliseconds block = std::chrono::milliseconds(0));
    RedisValue run(const RedisScript& script, const std::vector<QByteArray>& keys, const std::vector<QByteArray>& arguments);

    // A command whose answer nobody waits for (a release): it goes out ahead of the next
    // call from any thread, in the same write, or with flush(). Sent again after a lost
    // connection, so it must be one that a second run leaves as the first.
    void defer(std::vector<QByteArray> command);
    bool has_deferred();
    // Sends what was deferred; gives up after `patience`.
    void flush(std::chrono::milliseconds patience);

private:
    struct ContextFree {
        void operator()(redisContext* context) const noexcept;
    };
    using ContextPtr = std::unique_ptr<redisContext, ContextFree>;
    struct Connection {
        ContextPtr context;
        std::chrono::milliseconds timeout{-1};  // the socket's, as last set
    };

    ContextPtr connect(QString& why);
    Connection take_connection(QString& why);
    void give_back(Connection connection);

    RedisValue send(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block,
                    std::chrono::milliseconds patience);

    RedisAddress address_;
    std::chrono::milliseconds patience_;
    std::mutex deferred_mutex_;
    std::vector<std::vector<QByteArray>> deferred_;
    std::mutex pool_mutex_;
    std::vector<Connection> pool_;
};

}  // namespace zimbrel::crawl
