/*
 * Takes a snapshot of /proc into a table keyed by pid, then follows parent links upward to pick
 * out the processes that descend from the calling one. Live descendants are reported, while ended
 * ones are judged by name and parent and reaped if they are direct children. Orphans show up here
 * only if adopt_orphans() ran before their parent died.
 */
#include "tests/webdriver/leftover_processes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zimbrel::testing {

namespace {

struct ProcessInfo {
    int parent = 0;
    char state = '?';
    QString name;
};

// /proc/PID/stat is "pid (name) state ppid ..."; the name may itself hold parentheses.
bool read_stat(int pid, ProcessInfo* info) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) return false;
    info->name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    // Skips the parenthesis and the space after it: "7 (a) b) S 3 ..." gives the name "a) b", then
    // "S" and "3".
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2) return false;
    info->state = rest[0].isEmpty() ? '?' : rest[0][0];
    info->parent = rest[1].toInt();
    return true;
}

QString command_line(int pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Arguments are separated by NUL bytes in cmdline.
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed().left(160);
}

}  // namespace

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L); }

QStringList leftover_processes() {
    QHash<int, ProcessInfo> all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        ProcessInfo info;
        // A process may end between the listing and this read; it is then left out.
        if (number && read_stat(pid, &info)) all.insert(pid, info);
    }
    const int self = int(::getpid());
    const auto below_self = [&](int pid) {
        for (int hops = 0; hops < 64 && pid > 1; ++hops) {
            // A pid absent from the snapshot yields parent 0, which ends the walk; the hop limit
            // bounds it if inconsistent entries form a loop.
            pid = all.value(pid).parent;
            if (pid == self) return true;
        }
        return false;
    };

    QStringList left;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const int pid = it.key();
        const ProcessInfo& info = it.value();
        if (pid == self || !below_self(pid)) continue;
        if (info.state != 'Z') {
            left.append(QStringLiteral("%1 %2: %3").arg(pid).arg(info.name, command_line(pid)));
            continue;
        }
        // The driver is started by the worker and must be reaped by it; Chrome's helpers
        // are ours only because their parent died, and ours to reap.
        if (info.parent == self && info.name.startsWith(QLatin1String("chromedriver")))
            left.append(QStringLiteral("%1 %2: ended but never reaped").arg(pid).arg(info.name));
        // Waiting for this pid alone leaves other children's exit statuses untouched. A
        // ChromeDriver reported above is reaped too, so a later call does not report it again.
        if (info.parent == self) ::waitpid(pid, nullptr, WNOHANG);
    }
    return left;
}

}  // namespace zimbrel::testing
