#include "engine/webdriver/driver_guard.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace zimbrel::webdriver {

#ifdef Q_OS_UNIX

namespace {

// $1: the folder, $2: the output file, $3: a link to the folder or nothing. The first line read is the driver's process group;
// the second read ends only at end of file. Processes are found by their standard output
// through /proc where there is one. The group's members may still be writing into the
// profile for a moment after the kill, so the folder is removed once more after a pause.
constexpr char kWatcher[] =
    "trap '' HUP INT TERM\n"
    "read -r group\n"
    "read -r rest\n"
    "case \"$group\" in ''|*[!0-9]*) group= ;; esac\n"
    "[ -n \"$group\" ] && kill -KILL -- \"-$group\" 2>/dev/null\n"
    "for p in /proc/[0-9]*; do [ \"$p/fd/1\" -ef \"$2\" ] && kill -KILL \"${p#/proc/}\" 2>/dev/null; done\n"
    "rm -rf -- \"$1\"\n"
    "[ -n \"$3\" ] && rm -f -- \"$3\"\n"
    "sleep 1\n"
    "rm -rf -- \"$1\"\n";

}  // namespace

DriverGuard::DriverGuard(const QString& folder, const QString& output_file, const QString& link) {
    int ends[2];
    // Close-on-exec, so that no other child of this program (the driver least of all)
    // holds this program's end and keeps the watcher from seeing it go.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    const QByteArray folder_bytes = QFile::encodeName(folder);
    const QByteArray output_bytes = QFile::encodeName(output_file);
    const QByteArray link_bytes = QFile::encodeName(link);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    char script[sizeof kWatcher];
    std::copy(std::begin(kWatcher), std::end(kWatcher), script);
    char name[] = "zimbrel-driver-guard";
    char* argv[] = {sh, dash_c, script, name, const_cast<char*>(folder_bytes.constData()),
                    const_cast<char*>(output_bytes.constData()), const_cast<char*>(link_bytes.constData()), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else this program holds open (a pipe someone reads to its end, say) stays
    // open in the watcher, which may outlive the program by a moment.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
#endif
    // A group of its own: a signal to this program's group (Ctrl+C, a killed session)
    // must leave the watcher to do its work.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, sh, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failed) {
        ::close(ends[0]);
        return;
    }
    socket_ = ends[0];
    pid_ = pid;
}

void DriverGuard::watch_group(qint64 group) {
    if (socket_ < 0) return;
    const QByteArray line = QByteArray::number(group) + '\n';
    // MSG_NOSIGNAL: a watcher that someone killed must not take this program with it.
    (void)::send(socket_, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
}

void DriverGuard::stand_down() noexcept {
    if (pid_ > 0) {
        // Killed before the socket closes, so it never reads the end of file and acts.
        ::kill(pid_t(pid_), SIGKILL);
        ::waitpid(pid_t(pid_), nullptr, 0);
        pid_ = -1;
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

#else

DriverGuard::DriverGuard(const QString&, const QString&, const QString&) {}
void DriverGuard::watch_group(qint64) {}
void DriverGuard::stand_down() noexcept {}

#endif

}  // namespace zimbrel::webdriver
