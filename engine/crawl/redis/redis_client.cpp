#include "engine/crawl/redis/redis_client.h"

#include <hiredis/hiredis.h>

#include <QCryptographicHash>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace zimbrel::crawl {

using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTimeout = 5s;
// How long an answer may take beyond the wait the command itself asks for, before the
// connection counts as lost (a server that stopped answering, a cut network).
constexpr auto kAnswerTimeout = 10s;

timeval as_timeval(std::chrono::milliseconds wait) {
    timeval value{};
    value.tv_sec = time_t(wait.count() / 1000);
    value.tv_usec = suseconds_t((wait.count() % 1000) * 1000);
    return value;
}

RedisValue read_reply(const redisReply* reply) {
    RedisValue value;
    switch (reply->type) {
    case REDIS_REPLY_INTEGER:
        value.kind = RedisValue::Kind::integer;
        value.integer = reply->integer;
        break;
    case REDIS_REPLY_STRING:
        value.kind = RedisValue::Kind::text;
        value.text = QByteArray(reply->str, qsizetype(reply->len));
        break;
    case REDIS_REPLY_STATUS:
        value.kind = RedisValue::Kind::status;
        value.text = QByteArray(reply->str, qsizetype(reply->len));
        break;
    case REDIS_REPLY_ARRAY:
        value.kind = RedisValue::Kind::array;
        value.items.reserve(reply->elements);
        for (size_t i = 0; i < reply->elements; ++i) value.items.push_back(read_reply(reply->element[i]));
        break;
    default:
        break;
    }
    return value;
}

// Error answers that a wait mends: a server still loading its data after a restart, one
// busy with a long script, a replica without its primary.
bool passing_error(const QByteArray& error) {
    return error.startsWith("LOADING") || error.startsWith("BUSY ") || error.startsWith("MASTERDOWN") ||
           error.startsWith("TRYAGAIN");
}

}  // namespace

void ReplyFree::operator()(redisReply* reply) const noexcept { freeReplyObject(reply); }
void RedisClient::ContextFree::operator()(redisContext* context) const noexcept { redisFree(context); }

long long RedisValue::to_integer() const {
    if (kind == Kind::integer) return integer;
    if (kind == Kind::text) return text.toLongLong();
    return 0;
}

RedisScript::RedisScript(const char* text)
    : source(text), sha1(QCryptographicHash::hash(source, QCryptographicHash::Sha1).toHex()) {}

RedisClient::RedisClient(RedisAddress address, std::chrono::milliseconds patience)
    : address_(std::move(address)), patience_(patience) {}

RedisClient::~RedisClient() = default;

RedisClient::ContextPtr RedisClient::connect(QString& why) {
    const timeval timeout = as_timeval(kConnectTimeout);
    ContextPtr context(address_.socket_path.isEmpty()
                           ? redisConnectWithTimeout(address_.host.toUtf8().constData(), address_.port, timeout)
                           : redisConnectUnixWithTimeout(address_.socket_path.toUtf8().constData(), timeout));
    if (!context) {
        why = QStringLiteral("out of memory");
        return nullptr;
    }
    if (context->err) {
        why = QString::fromLocal8Bit(context->errstr);
        return nullptr;
    }
    if (address_.database != 0) {
        RedisReplyPtr reply(static_cast<redisReply*>(
            redisCommand(context.get(), "SELECT %d", address_.database)));
        if (!reply) {
            why = QString::fromLocal8Bit(context->errstr);
            return nullptr;
        }
        if (reply->type == REDIS_REPLY_ERROR) {
            const QByteArray error(reply->str, qsizetype(reply->len));
            if (passing_error(error)) {
                why = QString::fromUtf8(error);
                return nullptr;
            }
            throw RedisFailure(QStringLiteral("The crawl's Redis at %1 refused database %2: %3")
                                   .arg(address_.text)
                                   .arg(address_.database)
                                   .arg(QString::fromUtf8(error)));
        }
    }
    return context;
}

RedisClient::Connection RedisClient::take_connection(QString& why) {
    {
        const std::lock_guard lock(pool_mutex_);
        if (!pool_.empty()) {
            Connection connection = std::move(pool_.back());
            pool_.pop_back();
            return connection;
        }
    }
    Connection connection;
    connection.context = connect(why);
    return connection;
}

void RedisClient::give_back(Connection connection) {
    const std::lock_guard lock(pool_mutex_);
    pool_.push_back(std::move(connection));
}

namespace {

// hiredis writes with write(): a server that went away would end the process with
// SIGPIPE instead of giving the error that lets the client reconnect. The signal is
// blocked in the calling thread for the call, and one that a failed call raised is taken
// back before the old mask returns, leaving the process's handlers as they were. A
// thread that blocks SIGPIPE itself is left alone. Two system calls on the way that
// succeeds: they are a good part of a call's cost.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        blocked_before_ = sigismember(&old_, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (blocked_before_) return;
        if (failed_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    // A write may have raised the signal.
    void failed() { failed_ = true; }

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool blocked_before_ = false;
    bool failed_ = false;
};

}  // namespace

namespace {

QByteArray wire_command(const std::vector<QByteArray>& command) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    argv.reserve(command.size());
    lengths.reserve(command.size());
    for (const QByteArray& argument : command) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    char* formatted = nullptr;
    const long long length = redisFormatCommandArgv(&formatted, int(argv.size()), argv.data(), lengths.data());
    if (length < 0) throw std::bad_alloc();
    QByteArray wire(formatted, qsizetype(length));
    redisFreeCommand(formatted);
    return wire;
}

bool append_wire(redisContext* context, const QByteArray& wire) {
    return redisAppendFormattedCommand(context, wire.constData(), size_t(wire.size())) == REDIS_OK;
}

bool write_all(redisContext* context) {
    int done = 0;
    while (!done) {
        if (redisBufferWrite(context, &done) != REDIS_OK) return false;
    }
    return true;
}

RedisReplyPtr read_one(redisContext* context) {
    void* reply = nullptr;
    if (redisGetReply(context, &reply) != REDIS_OK) reply = nullptr;
    return RedisReplyPtr(static_cast<redisReply*>(reply));
}

QString context_error(const redisContext* context) {
    return context->errstr[0] ? QString::fromLocal8Bit(context->errstr) : QStringLiteral("connection lost");
}

void set_timeout(redisContext* context, std::chrono::milliseconds& current, std::chrono::milliseconds wanted) {
    // Set only when it changes: two system calls saved on nearly every call.
    if (current == wanted) return;
    redisSetTimeout(context, as_timeval(wanted));
    current = wanted;
}

}  // namespace

RedisValue RedisClient::command(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block) {
    return send(wire_command(arguments), block, patience_);
}

void RedisClient::finish(Pending& pending, std::optional<RedisValue> value) {
    {
        const std::lock_guard lock(pool_mutex_);
        --deferred_open_;
    }
    if (pending.then) pending.then(std::move(value));
}

bool RedisClient::settle_front(Connection& connection, const redisReply* reply) {
    Pending pending = std::move(connection.pending.front());
    connection.pending.pop_front();
    if (reply->type != REDIS_REPLY_ERROR) {
        finish(pending, read_reply(reply));
        return true;
    }
    const QByteArray error(reply->str, qsizetype(reply->len));
    bool again = false;
    if (error.startsWith("NOSCRIPT") && !pending.fallback.isEmpty()) {
        pending.wire = std::exchange(pending.fallback, QByteArray());
        again = true;
    } else if (passing_error(error) && pending.deadline > std::chrono::steady_clock::now()) {
        again = true;
    }
    if (!again) {
        finish(pending, std::nullopt);
        return true;
    }
    // Written again at the end of the line: nobody waits to send it.
    const bool written = append_wire(connection.context.get(), pending.wire) && write_all(connection.context.get());
    connection.pending.push_back(std::move(pending));
    return written;
}

bool RedisClient::read_pending(Connection& connection, bool only_ready, std::size_t most) {
    redisContext* const context = connection.context.get();
    for (; most > 0 && !connection.pending.empty(); --most) {
        if (!only_ready) {
            const RedisReplyPtr reply = read_one(context);
            if (!reply || !settle_front(connection, reply.get())) return false;
            continue;
        }
        void* answer = nullptr;
        if (redisReaderGetReply(context->reader, &answer) != REDIS_OK) return false;
        if (answer) {
            const RedisReplyPtr reply(static_cast<redisReply*>(answer));
            if (!settle_front(connection, reply.get())) return false;
            continue;
        }
        ++most;  // nothing read this round
        // Only what has arrived: a look at the socket that does not wait.
        char probe = 0;
        const ssize_t ready = ::recv(context->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (ready < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        if (ready <= 0 || redisBufferRead(context) != REDIS_OK) return false;
    }
    return true;
}

void RedisClient::orphan(Connection connection) {
    const std::lock_guard lock(pool_mutex_);
    for (Pending& pending : connection.pending) orphans_.push_back(std::move(pending));
    // The others were opened to the same server and are most likely lost with it: what
    // waits on them goes to the next connection that works, and they are not reused.
    for (Connection& pooled : pool_)
        for (Pending& pending : pooled.pending) orphans_.push_back(std::move(pending));
    pool_.clear();
}

bool RedisClient::adopt_orphans(Connection& connection) {
    std::deque<Pending> adopted;
    {
        const std::lock_guard lock(pool_mutex_);
        if (orphans_.empty()) return true;
        adopted.swap(orphans_);
    }
    bool written = true;
    for (Pending& pending : adopted) {
        written = written && append_wire(connection.context.get(), pending.wire);
        connection.pending.push_back(std::move(pending));
    }
    return written && write_all(connection.context.get());
}

void RedisClient::give_up_orphans(const QString& why, bool all) {
    std::vector<Pending> given_up;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(pool_mutex_);
        for (auto it = orphans_.begin(); it != orphans_.end();) {
            if (!all && it->deadline > now) {
                ++it;
                continue;
            }
            given_up.push_back(std::move(*it));
            it = orphans_.erase(it);
        }
        if (!given_up.empty() && !deferred_failure_)
            deferred_failure_ = QStringLiteral("Cannot reach the crawl's Redis at %1: %2").arg(address_.text, why);
    }
    for (Pending& pending : given_up) finish(pending, std::nullopt);
}

RedisValue RedisClient::send(const QByteArray& wire, std::chrono::milliseconds block,
                             std::chrono::milliseconds patience) {
    SigpipeBlock no_sigpipe;
    const auto started = std::chrono::steady_clock::now();
    auto pause = 50ms;
    while (true) {
        QString why;
        Connection connection = take_connection(why);
        const bool connected = connection.context != nullptr;
        if (redisContext* const context = connection.context.get()) {
            set_timeout(context, connection.timeout, block + kAnswerTimeout);
            // What was left on the connection, or on a lost one, was written before this
            // command and is answered first.
            bool ok = adopt_orphans(connection);
            // Only the answers that come before this command's: one written again after
            // a wait goes behind it.
            const std::size_t before = connection.pending.size();
            ok = ok && append_wire(context, wire) && write_all(context) && read_pending(connection, false, before);
            RedisReplyPtr reply;
            if (ok) reply = read_one(context);
            if (!reply) {
                // The connection is lost (or timed out) and is not reused: its state is
                // unknown, an answer may still be on its way.
                no_sigpipe.failed();
                why = context_error(context);
                orphan(std::move(connection));
            } else if (reply->type == REDIS_REPLY_ERROR) {
                const QByteArray error(reply->str, qsizetype(reply->len));
                give_back(std::move(connection));
                if (!passing_error(error)) throw RedisErrorAnswer(address_.text, error);
                why = QString::fromUtf8(error);
            } else {
                RedisValue value = read_reply(reply.get());
                give_back(std::move(connection));
                return value;
            }
        }
        // Deferred commands are given up only while Redis cannot be reached at all.
        if (!connected) give_up_orphans(why, false);
        if (std::chrono::steady_clock::now() - started >= patience)
            throw RedisFailure(QStringLiteral("Cannot reach the crawl's Redis at %1: %2").arg(address_.text, why));
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
    }
}

void RedisClient::submit_deferred(Pending pending) {
    SigpipeBlock no_sigpipe;
    {
        const std::lock_guard lock(pool_mutex_);
        ++deferred_open_;
    }
    QString why;
    Connection connection = take_connection(why);
    redisContext* const context = connection.context.get();
    if (!context) {
        {
            const std::lock_guard lock(pool_mutex_);
            orphans_.push_back(std::move(pending));
        }
        give_up_orphans(why, false);
        return;
    }
    set_timeout(context, connection.timeout, kAnswerTimeout);
    bool ok = adopt_orphans(connection) && append_wire(context, pending.wire) && write_all(context);
    connection.pending.push_back(std::move(pending));
    // The answers already there are taken now, so that a read-ahead's pages arrive
    // while the fetchers still have work.
    ok = ok && read_pending(connection, true);
    if (ok) {
        give_back(std::move(connection));
        return;
    }
    no_sigpipe.failed();
    orphan(std::move(connection));
}

void RedisClient::defer(const std::vector<QByteArray>& command) {
    submit_deferred(Pending{wire_command(command), {}, {}, std::chrono::steady_clock::now() + patience_});
}

void RedisClient::command_then(const std::vector<QByteArray>& arguments,
                               std::function<void(std::optional<RedisValue>)> then) {
    submit_deferred(Pending{wire_command(arguments), {}, std::move(then), std::chrono::steady_clock::now() + patience_});
}

bool RedisClient::has_deferred() {
    const std::lock_guard lock(pool_mutex_);
    return deferred_open_ > 0;
}

std::optional<QString> RedisClient::deferred_failure() {
    const std::lock_guard lock(pool_mutex_);
    return deferred_failure_;
}

void RedisClient::flush(std::chrono::milliseconds patience) {
    SigpipeBlock no_sigpipe;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    QString why = QStringLiteral("no answer");
    while (has_deferred()) {
        std::vector<Connection> waiting;
        bool orphans = false;
        {
            const std::lock_guard lock(pool_mutex_);
            for (auto it = pool_.begin(); it != pool_.end();) {
                if (it->pending.empty()) {
                    ++it;
                    continue;
                }
                waiting.push_back(std::move(*it));
                it = pool_.erase(it);
            }
            orphans = !orphans_.empty();
        }
        if (waiting.empty() && orphans) {
            Connection connection = take_connection(why);
            if (connection.context) waiting.push_back(std::move(connection));
        }
        for (Connection& connection : waiting) {
            redisContext* const context = connection.context.get();
            set_timeout(context, connection.timeout, kAnswerTimeout);
            if (adopt_orphans(connection) && read_pending(connection, false)) {
                give_back(std::move(connection));
            } else {
                no_sigpipe.failed();
                why = context_error(context);
                orphan(std::move(connection));
            }
        }
        if (!has_deferred()) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            give_up_orphans(why, true);
            return;
        }
        // Another thread holds a connection with answers to read, or Redis is away.
        std::this_thread::sleep_for(10ms);
    }
}

namespace {

std::vector<QByteArray> script_call(const RedisScript& script, const std::vector<QByteArray>& keys,
                                    const std::vector<QByteArray>& arguments) {
    std::vector<QByteArray> call;
    call.reserve(3 + keys.size() + arguments.size());
    call.push_back("EVALSHA");
    call.push_back(script.sha1);
    call.push_back(QByteArray::number(qulonglong(keys.size())));
    call.insert(call.end(), keys.begin(), keys.end());
    call.insert(call.end(), arguments.begin(), arguments.end());
    return call;
}

// The same call with the script's whole text, for a server that does not know it.
std::vector<QByteArray> with_source(std::vector<QByteArray> call, const RedisScript& script) {
    call[0] = "EVAL";
    call[1] = script.source;
    return call;
}

}  // namespace

RedisValue RedisClient::run(const RedisScript& script, const std::vector<QByteArray>& keys,
                            const std::vector<QByteArray>& arguments) {
    std::vector<QByteArray> call = script_call(script, keys, arguments);
    try {
        return command(call);
    } catch (const RedisErrorAnswer& answer) {
        if (!answer.error().startsWith("NOSCRIPT")) throw;
    }
    return command(with_source(std::move(call), script));
}

void RedisClient::load(const RedisScript& script) { command({"SCRIPT", "LOAD", script.source}); }

void RedisClient::run_deferred(const RedisScript& script, const std::vector<QByteArray>& keys,
                               const std::vector<QByteArray>& arguments) {
    std::vector<QByteArray> call = script_call(script, keys, arguments);
    QByteArray wire = wire_command(call);
    submit_deferred(Pending{std::move(wire), wire_command(with_source(std::move(call), script)), {},
                            std::chrono::steady_clock::now() + patience_});
}

}  // namespace zimbrel::crawl
