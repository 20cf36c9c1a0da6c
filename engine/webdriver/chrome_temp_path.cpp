#include "engine/webdriver/chrome_temp_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "engine/webdriver/webdriver_error.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace zimbrel::webdriver {

namespace {

#ifdef Q_OS_UNIX
// Short whatever TMPDIR is, and on every Unix; sticky, so that nobody else can replace
// a link of ours there.
constexpr char kShortRoot[] = "/tmp";
constexpr int kLinkTries = 16;

QString random_letters(int count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString letters;
    for (int i = 0; i < count; ++i)
        letters.append(QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))]));
    return letters;
}
#endif

}  // namespace

QString chrome_temp_link_prefix() {
    return QStringLiteral("zimbrel-link-%1-").arg(QCoreApplication::applicationPid());
}

ChromeTempPath::ChromeTempPath(const QString& folder) : path_(folder) {
#ifdef Q_OS_UNIX
    if (folder.isEmpty()) return;  // no folder: the driver does not start anyway
    const QByteArray target = QFile::encodeName(QDir(folder).absolutePath());
    if (target.size() <= kChromeTempLimit) return;
    int error = 0;
    for (int attempt = 0; attempt < kLinkTries; ++attempt) {
        const QString link = QDir(QLatin1String(kShortRoot)).filePath(chrome_temp_link_prefix() + random_letters(6));
        // symlink() never replaces what exists, so a name taken meanwhile is simply tried
        // again with other letters.
        if (::symlink(target.constData(), QFile::encodeName(link).constData()) == 0) {
            link_ = link;
            path_ = link;
            return;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    throw DriverFailure(QStringLiteral("ChromeDriver: the temporary folder %1 has too long a path for Chrome's "
                                       "sockets, and no short link to it could be made in %2: %3")
                            .arg(QDir::tempPath(), QLatin1String(kShortRoot), QString::fromLocal8Bit(std::strerror(error))));
#endif
}

void ChromeTempPath::remove() noexcept {
#ifdef Q_OS_UNIX
    if (link_.isEmpty()) return;
    // unlink() removes the link itself, never the folder it names.
    ::unlink(QFile::encodeName(link_).constData());
    link_.clear();
#endif
}

}  // namespace zimbrel::webdriver
