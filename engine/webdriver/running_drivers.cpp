#include "engine/webdriver/running_drivers.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace zimbrel::webdriver {

namespace {

QMutex& drivers_mutex() {
    static QMutex mutex;
    return mutex;
}

QList<qint64>& drivers() {
    static QList<qint64> pids;
    return pids;
}

}  // namespace

void register_driver(qint64 pid) {
    QMutexLocker lock(&drivers_mutex());
    drivers().append(pid);
}

void unregister_driver(qint64 pid) {
    QMutexLocker lock(&drivers_mutex());
    drivers().removeAll(pid);
}

void end_all_drivers_now() noexcept {
    QMutexLocker lock(&drivers_mutex());
#ifdef Q_OS_UNIX
    // Each driver leads a process group of its own that its browser shares.
    for (const qint64 pid : drivers()) ::kill(-pid_t(pid), SIGKILL);
#endif
    // On Windows the driver's own end() is the only way out; nothing to do here.
}

}  // namespace zimbrel::webdriver
