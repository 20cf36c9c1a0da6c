/*
 * Ties each driver folder to its program by putting the pid in the folder's name, then reads the
 * pid back to decide whether the folder can go. The prefix, the template and the pattern below
 * must change together, or leftovers go unrecognised.
 */
#include "engine/webdriver/abandoned_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#endif

namespace zimbrel::webdriver {

namespace {

const QString kPrefix = QStringLiteral("zimbrel-browser-");

}  // namespace

QString browser_folder_template() {
    return kPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

bool process_is_running(qint64 pid) {
    if (pid <= 0) return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // A process this program may not look into is running all the same.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An exited process can still be opened while somebody holds a handle to it, so the exit code
    // decides.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // Signal 0 delivers nothing and only checks; EPERM means the process exists but belongs to
    // another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

int remove_abandoned_browser_folders(const QString& temp_root) {
    static const QRegularExpression name(QStringLiteral("^zimbrel-browser-(\\d{1,10})-[^/\\\\]+$"));
    const qint64 own = QCoreApplication::applicationPid();
    int removed = 0;
    const QDir root(temp_root);
    for (const QString& entry : root.entryList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch()) continue;
        // "zimbrel-browser-4711-a1B2c3" gives 4711; ten digits at most cannot overflow a qint64.
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == own || process_is_running(pid)) continue;
        if (QDir(root.filePath(entry)).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace zimbrel::webdriver
