#include "engine/crawl/redis/redis_client.h"

#include <hiredis/hiredis.h>

#include <QCryptographicHash>
#include <pthread.h>
#include <csignal>
#include <ctime>
#include <thread>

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
    : address_(std::move(address)), patience_(patience) {
}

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
    return Connection{connect(why)};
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

RedisValue RedisClient::command(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block) {
    return send(arguments, block, patience_);
}

void RedisClient::defer(std::vector<QByteArray> command) {
    const std::lock_guard lock(deferred_mutex_);
    deferred_.push_back(std::move(command));
}

bool RedisClient::has_deferred() {
    const std::lock_guard lock(deferred_mutex_);
    return !deferred_.empty();
}

void RedisClient::flush(std::chrono::milliseconds patience) {
    if (has_deferred()) send({}, 0ms, patience);
}

RedisValue RedisClient::send(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block,
                             std::chrono::milliseconds patience) {
    std::vector<std::vector<QByteArray>> deferred;
    {
        const std::lock_guard lock(deferred_mutex_);
        deferred.swap(deferred_);
    }
    const auto append = [](redisContext* context, const std::vector<QByteArray>& command) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        argv.reserve(command.size());
        lengths.reserve(command.size());
        for (const QByteArray& argument : command) {
            argv.push_back(argument.constData());
            lengths.push_back(size_t(argument.size()));
        }
        return redisAppendCommandArgv(context, int(argv.size()), argv.data(), lengths.data()) == REDIS_OK;
    };
    const auto read_one = [](redisContext* context) {
        void* reply = nullptr;
        if (redisGetReply(context, &reply) != REDIS_OK) reply = nullptr;
        return RedisReplyPtr(static_cast<redisReply*>(reply));
    };
    SigpipeBlock no_sigpipe;
    const auto started = std::chrono::steady_clock::now();
    auto pause = 50ms;
    while (true) {
        QString why;
        Connection connection = take_connection(why);
        if (redisContext* const context = connection.context.get()) {
            // The socket's time-out is set only when it changes: two system calls saved
            // on nearly every call.
            const auto timeout = block + kAnswerTimeout;
            if (connection.timeout != timeout) {
                redisSetTimeout(context, as_timeval(timeout));
                connection.timeout = timeout;
            }
            // The deferred commands and this one leave in one write; their answers are
            // read and let go.
            bool sent = true;
            for (const auto& command : deferred) sent = sent && append(context, command);
            if (!arguments.empty()) sent = sent && append(context, arguments);
            bool read = sent;
            for (std::size_t i = 0; read && i < deferred.size(); ++i) read = read_one(context) != nullptr;
            RedisReplyPtr reply;
            if (read && !arguments.empty()) reply = read_one(context);
            if (read && arguments.empty()) {
                give_back(std::move(connection));
                return {};
            }
            if (reply && reply->type == REDIS_REPLY_ERROR) {
                const QByteArray error(reply->str, qsizetype(reply->len));
                give_back(std::move(connection));
                if (!passing_error(error)) throw RedisErrorAnswer(address_.text, error);
                why = QString::fromUtf8(error);
                deferred.clear();  // delivered with the answer that asks for a wait
            } else if (reply) {
                RedisValue value = read_reply(reply.get());
                give_back(std::move(connection));
                return value;
            } else {
                // The connection is lost (or timed out) and is not reused: its state is
                // unknown, an answer may still be on its way.
                no_sigpipe.failed();
                why = context->errstr[0] ? QString::fromLocal8Bit(context->errstr) : QStringLiteral("connection lost");
            }
        }
        if (std::chrono::steady_clock::now() - started >= patience)
            throw RedisFailure(QStringLiteral("Cannot reach the crawl's Redis at %1: %2").arg(address_.text, why));
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
    }
}

RedisValue RedisClient::run(const RedisScript& script, const std::vector<QByteArray>& keys,
                            const std::vector<QByteArray>& arguments) {
    std::vector<QByteArray> call;
    call.reserve(3 + keys.size() + arguments.size());
    call.push_back("EVALSHA");
    call.push_back(script.sha1);
    call.push_back(QByteArray::number(qulonglong(keys.size())));
    call.insert(call.end(), keys.begin(), keys.end());
    call.insert(call.end(), arguments.begin(), arguments.end());
    try {
        return command(call);
    } catch (const RedisErrorAnswer& answer) {
        if (!answer.error().startsWith("NOSCRIPT")) throw;
    }
    call[0] = "EVAL";
    call[1] = script.source;
    return command(call);
}

}  // namespace zimbrel::crawl
