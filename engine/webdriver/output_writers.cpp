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

bool wait_for_none(dev_t device, ino_t inode, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (writers_of(device, inode).empty()) return true;
        if (clock.elapsed() >= limit.count()) return false;
        QThread::msleep(10);
    }
}

}  // namespace

void end_output_writers(const QString& path, std::chrono::milliseconds patience) {
    // Killed processes leave within moments; this only bounds a machine under load.
    constexpr std::chrono::milliseconds kKilledLimit{3000};
    struct stat file {};
    if (stat(QFile::encodeName(path).constData(), &file) != 0) return;
    if (wait_for_none(file.st_dev, file.st_ino, patience)) return;
    for (const pid_t pid : writers_of(file.st_dev, file.st_ino)) kill(pid, SIGKILL);
    wait_for_none(file.st_dev, file.st_ino, kKilledLimit);
}

#else

void end_output_writers(const QString&, std::chrono::milliseconds) {}

#endif

}  // namespace zimbrel::webdriver
