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
    : address_(std::move(address)), patience_(patience) {
    reader_ = std::thread([this] { read_answers(); });
}

RedisClient::~RedisClient() {
    {
        const std::lock_guard lock(calls_mutex_);
        closing_ = true;
    }
    reader_wake_.notify_all();
    reader_.join();
}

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

// One command on the pipeline. Its answer is filled in by the reading thread under
// calls_mutex_, under which the caller waits.
struct RedisClient::Call {
    QByteArray wire;      // the command as written
    QByteArray fallback;  // a deferred script's call with its text, should Redis not know it
    bool deferred = false;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point written_at;
    bool answered = false;
    bool passing = false;  // answered with an error that a wait mends
    RedisValue value;
    std::optional<QByteArray> error;  // the error Redis answered
    std::optional<QString> failure;   // Redis out of reach until the deadline
    std::condition_variable wake;
};

namespace {

// How often the reading thread looks up from its socket: for a close, and for an answer
// that takes too long.
constexpr auto kReaderTick = 100ms;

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

bool append_command(redisContext* context, const std::vector<QByteArray>& command) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    argv.reserve(command.size());
    lengths.reserve(command.size());
    for (const QByteArray& argument : command) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    return redisAppendCommandArgv(context, int(argv.size()), argv.data(), lengths.data()) == REDIS_OK;
}

RedisReplyPtr read_one(redisContext* context) {
    void* reply = nullptr;
    if (redisGetReply(context, &reply) != REDIS_OK) reply = nullptr;
    return RedisReplyPtr(static_cast<redisReply*>(reply));
}

QString context_error(const redisContext* context) {
    return context->errstr[0] ? QString::fromLocal8Bit(context->errstr) : QStringLiteral("connection lost");
}

// The whole of `bytes`, without SIGPIPE from a peer that went away.
bool send_all(int fd, const QByteArray& bytes) {
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    const char* at = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t sent = ::send(fd, at, left, flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        left -= std::size_t(sent);
    }
    return true;
}

void set_socket_timeout(int fd, int option, std::chrono::milliseconds wait) {
    const timeval value = as_timeval(wait);
    setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

struct ReaderFree {
    void operator()(redisReader* reader) const noexcept { redisReaderFree(reader); }
};

}  // namespace

RedisValue RedisClient::command(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block) {
    if (block > 0ms) return send(arguments, block, patience_);
    return pipe_call(arguments, patience_);
}

RedisValue RedisClient::pipe_call(const std::vector<QByteArray>& arguments, std::chrono::milliseconds patience) {
    const QByteArray wire = wire_command(arguments);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = 50ms;
    while (true) {
        auto call = std::make_shared<Call>();
        call->wire = wire;
        call->deadline = deadline;
        submit(call);
        {
            std::unique_lock lock(calls_mutex_);
            call->wake.wait(lock, [&] { return call->answered; });
        }
        if (call->failure) throw RedisFailure(*call->failure);
        if (call->passing) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw RedisFailure(QStringLiteral("Cannot reach the crawl's Redis at %1: %2")
                                       .arg(address_.text, QString::fromUtf8(call->error.value_or(QByteArray()))));
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
            continue;
        }
        if (call->error) throw RedisErrorAnswer(address_.text, *call->error);
        return std::move(call->value);
    }
}

void RedisClient::submit(const CallPtr& call) {
    const std::lock_guard write(write_mutex_);
    bool up = false;
    {
        const std::lock_guard lock(calls_mutex_);
        call->written_at = std::chrono::steady_clock::now();
        in_flight_.push_back(call);
        if (call->deferred) ++deferred_open_;
        up = pipe_up_;
    }
    if (!up) {
        // The reading thread connects, then writes everything waiting, in order.
        reader_wake_.notify_one();
        return;
    }
    // A failed write ends the connection for the reading thread, which sends the call
    // again on the next one.
    if (!send_all(pipe_fd_, call->wire)) ::shutdown(pipe_fd_, SHUT_RDWR);
}

void RedisClient::defer(std::vector<QByteArray> command) {
    auto call = std::make_shared<Call>();
    call->wire = wire_command(command);
    call->deferred = true;
    call->deadline = std::chrono::steady_clock::now() + patience_;
    submit(call);
}

std::optional<QString> RedisClient::deferred_failure() {
    const std::lock_guard lock(calls_mutex_);
    return deferred_failure_;
}

bool RedisClient::has_deferred() {
    const std::lock_guard lock(calls_mutex_);
    return deferred_open_ > 0;
}

void RedisClient::flush(std::chrono::milliseconds patience) {
    // Answers come in order: one waited for after the deferred ones comes after theirs.
    if (has_deferred()) pipe_call({"PING"}, patience);
}

bool RedisClient::open_pipe(QString& why) {
    ContextPtr context = connect(why);
    if (!context) return false;
    const int fd = context->fd;
    set_socket_timeout(fd, SO_RCVTIMEO, kReaderTick);
    set_socket_timeout(fd, SO_SNDTIMEO, kAnswerTimeout);
    const std::lock_guard write(write_mutex_);
    pipe_context_ = std::move(context);
    pipe_fd_ = fd;
    std::vector<CallPtr> waiting;
    {
        const std::lock_guard lock(calls_mutex_);
        pipe_up_ = true;
        const auto now = std::chrono::steady_clock::now();
        for (const CallPtr& call : in_flight_) {
            call->written_at = now;
            waiting.push_back(call);
        }
    }
    for (const CallPtr& call : waiting) {
        if (!send_all(fd, call->wire)) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    return true;
}

void RedisClient::drop_pipe() {
    const std::lock_guard write(write_mutex_);
    {
        const std::lock_guard lock(calls_mutex_);
        pipe_up_ = false;
    }
    pipe_context_.reset();
    pipe_fd_ = -1;
}

void RedisClient::give_up_expired(const QString& why, const std::optional<QString>& refused) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(calls_mutex_);
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
        Call& call = **it;
        if (!refused && call.deadline > now) {
            ++it;
            continue;
        }
        call.failure = refused ? *refused : QStringLiteral("Cannot reach the crawl's Redis at %1: %2").arg(address_.text, why);
        call.answered = true;
        if (call.deferred) {
            --deferred_open_;
            if (!deferred_failure_) deferred_failure_ = call.failure;
        }
        call.wake.notify_one();
        it = in_flight_.erase(it);
    }
}

void RedisClient::answer(redisReply* reply) {
    CallPtr again;
    {
        const std::lock_guard lock(calls_mutex_);
        if (in_flight_.empty()) return;
        CallPtr call = std::move(in_flight_.front());
        in_flight_.pop_front();
        if (reply->type == REDIS_REPLY_ERROR) {
            QByteArray error(reply->str, qsizetype(reply->len));
            call->passing = passing_error(error);
            call->error = std::move(error);
        } else {
            call->value = read_reply(reply);
        }
        if (call->deferred) {
            --deferred_open_;
            // Nobody waits to send it again: it goes to the end of the line, until its
            // patience is spent.
            if (call->error && call->error->startsWith("NOSCRIPT") && !call->fallback.isEmpty()) {
                call->wire = std::exchange(call->fallback, QByteArray());
                again = std::move(call);
            } else if (call->passing && call->deadline > std::chrono::steady_clock::now()) {
                again = std::move(call);
            } else {
                call->answered = true;
            }
        } else {
            call->answered = true;
            call->wake.notify_one();
        }
    }
    if (again) {
        again->passing = false;
        again->error.reset();
        submit(again);
    }
}

void RedisClient::read_answers() {
    std::unique_ptr<redisReader, ReaderFree> reader;
    std::vector<char> buffer(64 * 1024);
    auto pause = 50ms;
    QString why;
    while (true) {
        if (!pipe_up_) {
            {
                std::unique_lock lock(calls_mutex_);
                reader_wake_.wait_for(lock, kReaderTick, [&] { return closing_ || !in_flight_.empty(); });
                if (closing_) return;
                if (in_flight_.empty()) continue;
            }
            std::optional<QString> refused;
            bool opened = false;
            try {
                opened = open_pipe(why);
            } catch (const RedisFailure& failure) {
                refused = failure.message();
            }
            if (!opened) {
                give_up_expired(why, refused);
                std::unique_lock lock(calls_mutex_);
                if (reader_wake_.wait_for(lock, pause, [&] { return closing_; })) return;
                pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
                continue;
            }
            pause = 50ms;
            reader.reset(redisReaderCreate());
            if (!reader) throw std::bad_alloc();
        }
        // Only this thread closes the socket, so it reads without the write lock.
        const ssize_t got = ::recv(pipe_fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            if (redisReaderFeed(reader.get(), buffer.data(), std::size_t(got)) != REDIS_OK) {
                why = QStringLiteral("an answer that is not Redis's protocol");
                drop_pipe();
                continue;
            }
            while (true) {
                void* reply = nullptr;
                if (redisReaderGetReply(reader.get(), &reply) != REDIS_OK) {
                    why = QStringLiteral("an answer that is not Redis's protocol");
                    drop_pipe();
                    break;
                }
                if (!reply) break;
                const RedisReplyPtr owned(static_cast<redisReply*>(reply));
                answer(owned.get());
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            std::chrono::steady_clock::time_point oldest{};
            bool waiting = false;
            {
                const std::lock_guard lock(calls_mutex_);
                if (closing_) return;
                if (!in_flight_.empty()) {
                    waiting = true;
                    oldest = in_flight_.front()->written_at;
                }
            }
            if (waiting && std::chrono::steady_clock::now() - oldest > kAnswerTimeout) {
                why = QStringLiteral("no answer for %1 s").arg(kAnswerTimeout.count());
                drop_pipe();
                give_up_expired(why, std::nullopt);
            }
            continue;
        }
        why = got == 0 ? QStringLiteral("connection closed") : QString::fromLocal8Bit(std::strerror(errno));
        drop_pipe();
        give_up_expired(why, std::nullopt);
    }
}

RedisValue RedisClient::send(const std::vector<QByteArray>& arguments, std::chrono::milliseconds block,
                             std::chrono::milliseconds patience) {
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
            RedisReplyPtr reply;
            if (append_command(context, arguments)) reply = read_one(context);
            if (reply && reply->type == REDIS_REPLY_ERROR) {
                const QByteArray error(reply->str, qsizetype(reply->len));
                give_back(std::move(connection));
                if (!passing_error(error)) throw RedisErrorAnswer(address_.text, error);
                why = QString::fromUtf8(error);
            } else if (reply) {
                RedisValue value = read_reply(reply.get());
                give_back(std::move(connection));
                return value;
            } else {
                // The connection is lost (or timed out) and is not reused: its state is
                // unknown, an answer may still be on its way.
                no_sigpipe.failed();
                why = context_error(context);
            }
        }
        if (std::chrono::steady_clock::now() - started >= patience)
            throw RedisFailure(QStringLiteral("Cannot reach the crawl's Redis at %1: %2").arg(address_.text, why));
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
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
    auto deferred = std::make_shared<Call>();
    deferred->wire = wire_command(call);
    deferred->fallback = wire_command(with_source(std::move(call), script));
    deferred->deferred = true;
    deferred->deadline = std::chrono::steady_clock::now() + patience_;
    submit(deferred);
}

}  // namespace zimbrel::crawl
