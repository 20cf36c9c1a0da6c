#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// Connections to one Redis, shared by every thread of a process. Commands that return
// at once share one connection as a pipeline: each is written as soon as it is made,
// without waiting for the answers before it, and a thread of the client's own reads the
// answers in order and hands each to its caller. Redis thus reads and answers many
// commands per system call, and a command waits for no other's round trip. A command
// that blocks on the server (XREADGROUP BLOCK) takes a connection of its own from a
// pool, so that it holds up no other. A connection that fails is dropped and what was
// on it sent again on a new one until Redis has been out of reach for `patience`; then
// RedisFailure "Cannot reach the crawl's Redis at ADDRESS: WHY". A server that is
// loading its data counts as out of reach. Every command the room sends may be sent
// twice after a lost answer; the room's scripts are written so that a second run
// changes nothing.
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

    // A command whose answer nobody waits for (a release): written at once, ahead of
    // every command made after it. Sent again after a lost connection, so it must be one
    // that a second run leaves as the first.
    void defer(std::vector<QByteArray> command);
    // A script run as a deferred command.
    void run_deferred(const RedisScript& script, const std::vector<QByteArray>& keys,
                      const std::vector<QByteArray>& arguments);
    bool has_deferred();
    // Why a deferred call was given up, once one was: Redis out of reach for the patience.
    std::optional<QString> deferred_failure();
    // Makes Redis know the script, so that a deferred run of it needs no second try,
    // which would come after the calls made meanwhile.
    void load(const RedisScript& script);
    // Waits until what was deferred has been answered; gives up after `patience`.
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
    struct Call;
    using CallPtr = std::shared_ptr<Call>;

    ContextPtr connect(QString& why);
    Connection take_connection(QString& why);
    void give_back(Connection connection);

    // A blocking command on a connection of the pool.
    RedisValue send(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block,
                    std::chrono::milliseconds patience);

    // The pipeline. `pipe_call` writes a call (or queues it for the next connection) and
    // waits for its answer, sending it again while Redis answers that it should wait.
    RedisValue pipe_call(const std::vector<QByteArray>& arguments, std::chrono::milliseconds patience);
    void submit(const CallPtr& call);
    void read_answers();                 // the reading thread
    bool open_pipe(QString& why);        // on the reading thread
    void drop_pipe();                    // on the reading thread
    void answer(redisReply* reply);      // on the reading thread
    void give_up_expired(const QString& why, const std::optional<QString>& refused);

    RedisAddress address_;
    std::chrono::milliseconds patience_;

    std::mutex write_mutex_;  // writing on the pipeline's socket, and replacing it
    ContextPtr pipe_context_;  // owns the socket; hiredis only connects it
    int pipe_fd_ = -1;
    std::mutex calls_mutex_;
    std::condition_variable reader_wake_;
    std::deque<CallPtr> in_flight_;  // written (or to be written) and not yet answered, in order
    bool pipe_up_ = false;           // set by the reading thread only
    std::size_t deferred_open_ = 0;
    std::optional<QString> deferred_failure_;
    bool closing_ = false;
    std::thread reader_;

    std::mutex pool_mutex_;
    std::vector<Connection> pool_;
};

}  // namespace zimbrel::crawl
