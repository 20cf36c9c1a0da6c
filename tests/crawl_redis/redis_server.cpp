/*
 * Runs a private redis-server process for one test and proves that it answers before the test goes
 * on. The folder and socket path are fixed at construction, so a server that was stopped can be
 * started again at the same address and over the same append-only file. start() launches the
 * process, then sends PING until the reply is PONG or the process ends. stop() and kill() do
 * nothing when no process runs, which lets the destructor call stop() in any state.
 */
#include "tests/crawl_redis/redis_server.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>

#include "engine/crawl/redis/redis_client.h"

namespace zimbrel::testing {

namespace {

// A Unix socket's path has room for 107 bytes; a deep build tree falls back to /tmp.
QString socket_folder_template() {
    const QString inside = QDir::currentPath() + QStringLiteral("/redis-XXXXXX");
    // The 12 covers "/redis.sock" and the closing null. A current folder of 74 bytes gives 87 + 12
    // = 99 and stays inside; one of 75 falls back.
    if (inside.toUtf8().size() + 12 < 100) return inside;
    return QDir::tempPath() + QStringLiteral("/zimbrel-redis-XXXXXX");
}

}  // namespace

RedisServer::RedisServer(Persistence persistence) : persistence_(persistence), dir_(socket_folder_template()) {
    socket_ = dir_.filePath(QStringLiteral("redis.sock"));
}

// The server ends here, before the members go, so its folder is removed only after it has stopped
// writing there.
RedisServer::~RedisServer() { stop(); }

bool RedisServer::available() { return !QStandardPaths::findExecutable(QStringLiteral("redis-server")).isEmpty(); }

bool RedisServer::running() const { return process_ && process_->state() != QProcess::NotRunning; }

bool RedisServer::start() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no folder for the socket");
        return false;
    }
    // Port 0 turns TCP off, and without daemonizing the server stays the direct child that
    // QProcess can watch and signal.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--unixsocket"), socket_,
                          QStringLiteral("--unixsocketperm"), QStringLiteral("700"), QStringLiteral("--dir"),
                          dir_.path(), QStringLiteral("--save"), QString(), QStringLiteral("--daemonize"),
                          QStringLiteral("no"), QStringLiteral("--logfile"), dir_.filePath(QStringLiteral("redis.log"))};
    if (persistence_ == Persistence::append_only)
        arguments << QStringLiteral("--appendonly") << QStringLiteral("yes") << QStringLiteral("--appendfsync")
                  << QStringLiteral("always");
    else
        arguments << QStringLiteral("--appendonly") << QStringLiteral("no");
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes its server with it. The signal comes when the thread
    // that started the server ends, not only the process.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(QStringLiteral("redis-server"), arguments);
    // This waits only for the program to be launched; whether it listens yet is found out by the
    // PING loop below.
    if (!process_->waitForStarted(5000)) {
        error_ = process_->errorString();
        return false;
    }
    crawl::RedisAddress address;
    address.text = this->address();
    address.socket_path = socket_;
    crawl::RedisClient client(address, std::chrono::milliseconds(0));
    // The pauses add up to about 5 seconds. A server that exits early ends the loop at once, and
    // error_ holds the last failure for the message below.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!running()) break;
        try {
            if (client.command({"PING"}).text == "PONG") return true;
        } catch (const crawl::RedisFailure& failure) {
            error_ = failure.message();
        }
        QThread::msleep(10);
    }
    error_ = QStringLiteral("redis-server did not answer: ") + error_;
    return false;
}

void RedisServer::stop() {
    if (!running()) return;
    process_->terminate();
    // A server that ignores SIGTERM for 10 seconds is killed, so that a test's end cannot hang on
    // it.
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

void RedisServer::kill() {
    if (!running()) return;
    process_->kill();
    process_->waitForFinished(5000);
}

}  // namespace zimbrel::testing
