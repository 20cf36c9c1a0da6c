#include "engine/webdriver/output_writers.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#endif

namespace zimbrel::webdriver {

#ifdef Q_OS_LINUX

namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};

// The processes whose standard output is the file (dev, ino). Zombies have no open
// files, so only live processes count.
std::vector<pid_t> writers_of(dev_t device, ino_t inode) {
    std::vector<pid_t> found;
    const std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    if (!proc) return found;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/%ld/fd/1", pid);
        struct stat target {};
        // Another user's processes refuse this; they cannot hold our file anyway.
        if (stat(link, &target) == 0 && target.st_dev == device && target.st_ino == inode)
            found.push_back(pid_t(pid));
    }
    return found;
}

// The start time of a process (in clock ticks since boot), or -1 once it is gone or a
// zombie, when it is no longer in anyone's way.
long long running_since(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", long(pid));
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = file.readAll();
    // "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // state is field 3 of the line, the start time field 22.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return -1;
    return fields[19].toLongLong();
}

bool still_running(const std::vector<ProcessStart>& before) {
    for (const ProcessStart& process : before) {
        if (running_since(pid_t(process.pid)) == process.started) return true;
    }
    return false;
}

bool wait_for_none(dev_t device, ino_t inode, const std::vector<ProcessStart>& before, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (writers_of(device, inode).empty() && !still_running(before)) return true;
        if (clock.elapsed() >= limit.count()) return false;
        QThread::msleep(10);
    }
}

}  // namespace

void end_output_writers(const QString& path, std::chrono::milliseconds patience, const std::vector<ProcessStart>& before) {
    // Killed processes leave within moments; this only bounds a machine under load.
    constexpr std::chrono::milliseconds kKilledLimit{3000};
    struct stat file {};
    if (stat(QFile::encodeName(path).constData(), &file) != 0) return;
    if (wait_for_none(file.st_dev, file.st_ino, before, patience)) return;
    // Only processes that hold the file: a pid seen before may belong to another by now.
    for (const pid_t pid : writers_of(file.st_dev, file.st_ino)) kill(pid, SIGKILL);
    wait_for_none(file.st_dev, file.st_ino, before, kKilledLimit);
}

std::vector<ProcessStart> output_writers(const QString& path) {
    std::vector<ProcessStart> found;
    struct stat file {};
    if (stat(QFile::encodeName(path).constData(), &file) != 0) return found;
    for (const pid_t pid : writers_of(file.st_dev, file.st_ino)) {
        if (const long long started = running_since(pid); started >= 0) found.push_back({pid, started});
    }
    return found;
}

#else

void end_output_writers(const QString&, std::chrono::milliseconds, const std::vector<ProcessStart>&) {}
std::vector<ProcessStart> output_writers(const QString&) { return {}; }

#endif

}  // namespace zimbrel::webdriver
