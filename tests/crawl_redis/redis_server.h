#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zimbrel::testing {

// A redis-server of the test's own, listening on a Unix socket in a folder of the build
// tree and on no port, keeping nothing beyond the test (or an append-only file, for a
// test that restarts it). Stopped with the object.
class RedisServer {
public:
    enum class Persistence { none, append_only };
    explicit RedisServer(Persistence persistence = Persistence::none);
    ~RedisServer();

    // False when Debian's redis-server is not installed (the test skips).
    static bool available();

    // Starts the server and waits until it answers; false with the reason in error().
    bool start();
    // SIGTERM and wait: the server writes its append-only file before it ends.
    void stop();
    // The server killed outright.
    void kill();
    bool running() const;

    QString socket_path() const { return socket_; }
    // "unix:///…/redis.sock"
    QString address() const { return QStringLiteral("unix://") + socket_; }
    QString error() const { return error_; }

private:
    Persistence persistence_;
    QTemporaryDir dir_;
    QString socket_;
    QString error_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace zimbrel::testing
