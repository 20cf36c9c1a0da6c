#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
// connection of its own from a pool, so a blocking read holds up no other thread, and
// the thread that waits for an answer reads it itself. A command whose answer nobody
// waits for is written at once and left with its connection; the next call on that
// connection reads its answer before its own. A connection that fails is dropped and
// what was left on it written again on a new one, until Redis has been out of reach for
// `patience`; then RedisFailure "Cannot reach the crawl's Redis at ADDRESS: WHY". A
// server that is loading its data counts as out of reach. Every command the room sends
// may be sent twice after a lost answer; the room's scripts are written so that a
// second run changes nothing.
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

    // Commands whose answer nobody waits for (a release, a page's completion): written at
    // once, ahead of every later command of the calling thread. Sent again after a lost
    // connection, so each must be one that a second run leaves as the first.
    void defer(const std::vector<QByteArray>& command);
    void run_deferred(const RedisScript& script, const std::vector<QByteArray>& keys,
                      const std::vector<QByteArray>& arguments);
    // A deferred command whose answer is handed to `then`, on whichever thread reads it
    // (nullopt for an error, or when the call was given up): `then` must be quick and
    // must not call the client.
    void command_then(const std::vector<QByteArray>& arguments, std::function<void(std::optional<RedisValue>)> then);
    bool has_deferred();
    // Waits until what was deferred has been answered; gives up after `patience`.
    void flush(std::chrono::milliseconds patience);
    // Why a deferred call was given up, once one was: Redis out of reach for the patience.
    std::optional<QString> deferred_failure();
    // Makes Redis know the script, so that a deferred run of it needs no second try,
    // which would come after the calls made meanwhile.
    void load(const RedisScript& script);

private:
    struct ContextFree {
        void operator()(redisContext* context) const noexcept;
    };
    using ContextPtr = std::unique_ptr<redisContext, ContextFree>;
    // A deferred command written on a connection, its answer not yet read.
    struct Pending {
        QByteArray wire;      // the command as written
        QByteArray fallback;  // a script's call with its text, should Redis not know it
        std::function<void(std::optional<RedisValue>)> then;
        std::chrono::steady_clock::time_point deadline;
    };
    struct Connection {
        ContextPtr context;
        std::chrono::milliseconds timeout{-1};  // the socket's, as last set
        std::deque<Pending> pending;
    };

    ContextPtr connect(QString& why);
    Connection take_connection(QString& why);
    void give_back(Connection connection);

    RedisValue send(const QByteArray& wire, std::chrono::milliseconds block, std::chrono::milliseconds patience);
    void submit_deferred(Pending pending);
    // Reads the answers of the connection's deferred commands, at most `most` of them, or
    // only those already there; false when the connection is lost.
    bool read_pending(Connection& connection, bool only_ready, std::size_t most = SIZE_MAX);
    bool settle_front(Connection& connection, const redisReply* reply);
    void finish(Pending& pending, std::optional<RedisValue> value);
    // A lost connection's deferred commands wait for the next connection.
    void orphan(Connection connection);
    bool adopt_orphans(Connection& connection);
    void give_up_orphans(const QString& why, bool all);

    RedisAddress address_;
    std::chrono::milliseconds patience_;
    std::mutex pool_mutex_;
    std::vector<Connection> pool_;
    std::deque<Pending> orphans_;
    std::size_t deferred_open_ = 0;  // deferred commands not yet answered or given up
    std::optional<QString> deferred_failure_;
};

}  // namespace zimbrel::crawl
