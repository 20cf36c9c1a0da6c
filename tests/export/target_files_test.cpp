// What an export does to the file it is given: on a disk that is really full it fails with
// the system's words and leaves the old file as it was; a FIFO or a device is written into,
// not replaced; hard links, symbolic links and the file's mode are kept; names of any
// allowed length work; permissions decide as they would for writing the file in place; a
// process that dies on the way leaves the old file and nothing beside it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/failure.h"
#include "export/writers.h"
#include "export_cases.h"
#include "tests/fixtures/small_disk.h"

using zimbrel::Failure;
using zimbrel::ResultList;
using zimbrel::testing::SmallDisk;

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return file.readAll();
}

void write_format(const QString& format, const ResultList& items, const QString& path) {
    if (format == u"json")
        zimbrel::exporting::write_json(items, path);
    else if (format == u"csv")
        zimbrel::exporting::write_csv(items, path);
    else
        zimbrel::exporting::write_sqlite(items, path);
}

QString failure_of(const QString& format, const ResultList& items, const QString& path) {
    try {
        write_format(format, items, path);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

// The bytes a format gives for items, as written to an ordinary file.
QByteArray reference_bytes(const QString& format, const ResultList& items) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference"));
    write_format(format, items, path);
    return read_all(path);
}

// 50 element items, about 13 KB of JSON: more than the room left on the full disk.
ResultList fifty_items() {
    ResultList items;
    for (int i = 0; i < 50; ++i) {
        items.append(zimbrel::testing::make_item({{"tag", QStringLiteral("a")},
                                                  {"text", QStringLiteral("Link number %1").arg(i)},
                                                  {"html", QStringLiteral("<a href=\"/page/%1\">Link number %1</a>").arg(i)},
                                                  {"url", QStringLiteral("https://example.test/list")},
                                                  {"timestamp", QStringLiteral("2024-01-31T15:45:02.123456")},
                                                  {"attr_href", QStringLiteral("/page/%1").arg(i)}}));
    }
    return items;
}

ResultList two_items() { return zimbrel::testing::export_cases().at(1).items; }

ResultList many_items(int count) {
    ResultList items;
    for (int i = 0; i < count; ++i)
        items.append(zimbrel::testing::make_item({{"content", QStringLiteral("match number %1 with some text").arg(i)},
                                                  {"url", QStringLiteral("https://example.test/")},
                                                  {"timestamp", QStringLiteral("2024-01-31T15:45:02.123456")}}));
    return items;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

ino_t inode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Root passes every permission check, so where the tests run as root (as in CI) the cases
// about permissions run as the user "nobody", effective user and group only, given the
// folder first; otherwise as the user running them.
class Unprivileged {
public:
    explicit Unprivileged(const QString& folder) {
        if (::geteuid() != 0) return;
        constexpr uid_t nobody = 65534;
        const QByteArray name = QFile::encodeName(folder);
        if (::chown(name.constData(), nobody, nobody) != 0 || ::setegid(nobody) != 0) {
            refusal_ = QStringLiteral("cannot act as an unprivileged user: ") + qt_error_string(errno);
            return;
        }
        if (::seteuid(nobody) != 0) {
            refusal_ = QStringLiteral("cannot act as an unprivileged user: ") + qt_error_string(errno);
            (void)::setegid(0);
            return;
        }
        switched_ = true;
        if (::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            refusal_ = QStringLiteral("the temporary folder is closed to an unprivileged user");
    }
    ~Unprivileged() {
        if (switched_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    const QString& refusal() const { return refusal_; }

private:
    bool switched_ = false;
    QString refusal_;
};

}  // namespace

class TargetFilesTest : public QObject {
    Q_OBJECT

private slots:
    void full_disk_keeps_the_old_file_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json") << "json" << qt_error_string(ENOSPC);
        QTest::newRow("csv") << "csv" << qt_error_string(ENOSPC);
        QTest::newRow("sqlite") << "sqlite" << "database or disk is full";
    }
    void full_disk_keeps_the_old_file() {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        SmallDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + disk.refusal()));
        const QString path = disk.path("out." + format);
        write_format(format, two_items(), path);
        const QByteArray old = read_all(path);
        disk.leave_room(4 * 1024);

        QCOMPARE(failure_of(format, fifty_items(), path), expected);
        QCOMPARE(read_all(path), old);
        QCOMPARE(QDir(disk.path("")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"filler", "out." + format}));
    }

    void fifo_is_written_into_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
    }
    void fifo_is_written_into() {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Open for reading first, without waiting for a writer; the few kilobytes fit in the
        // pipe, so the export does not wait for the reader either.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        write_format(format, two_items(), QFile::decodeName(fifo));
        QByteArray got(1 << 16, '\0');
        const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QVERIFY(n > 0);
        got.resize(n);
        QCOMPARE(got, reference_bytes(format, two_items()));
        struct stat after {};
        QVERIFY(::stat(fifo.constData(), &after) == 0);
        QVERIFY(S_ISFIFO(after.st_mode));
    }

    // Nothing reads: the export fails at once, rather than wait for a reader for ever.
    void fifo_without_a_reader_fails() {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QCOMPARE(failure_of(QStringLiteral("json"), two_items(), QFile::decodeName(fifo)),
                 QStringLiteral("No program is reading from this pipe"));
        struct stat after {};
        QVERIFY(::stat(fifo.constData(), &after) == 0);
        QVERIFY(S_ISFIFO(after.st_mode));
    }

    // A null device made for the test: choosing /dev/null must not replace it.
    void device_is_written_into() {
        QTemporaryDir dir;
        const QByteArray device = QFile::encodeName(dir.filePath("null"));
        if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP(qPrintable("cannot make a device node here: " + qt_error_string(errno)));
        write_format(QStringLiteral("json"), two_items(), QFile::decodeName(device));
        struct stat after {};
        QVERIFY(::stat(device.constData(), &after) == 0);
        QVERIFY(S_ISCHR(after.st_mode));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"null"});
    }

    // SQLite would make a database, and a journal beside it, of whatever the path names.
    void sqlite_refuses_what_is_not_a_file() {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QCOMPARE(failure_of(QStringLiteral("sqlite"), two_items(), QFile::decodeName(fifo)),
                 QStringLiteral("Not a regular file: an SQLite database can only be written to a file"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"pipe"});
    }

    void links_and_mode_are_kept_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
    }
    void links_and_mode_are_kept() {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString file = dir.filePath("results");
        const QString hard = dir.filePath("hard link");
        const QString soft = dir.filePath("symbolic link");
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, 'x'));
        }
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(hard).constData()) == 0);
        QVERIFY(QFile::link(file, soft));
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);

        write_format(format, two_items(), soft);
        const QByteArray expected = reference_bytes(format, two_items());
        QCOMPARE(read_all(file), expected);
        QCOMPARE(read_all(hard), expected);
        QVERIFY(QFileInfo(soft).isSymLink());
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"hard link", "results", "symbolic link"}));
    }

    // A replaced file takes the old one's mode; a new file gets the umask's.
    void replaced_file_keeps_its_mode() {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.json");
        write_format(QStringLiteral("json"), two_items(), path);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat created {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &created) == 0);
        QCOMPARE(created.st_mode & 07777, mode_t(0666 & ~mask));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
        write_format(QStringLiteral("json"), fifty_items(), path);
        struct stat replaced {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &replaced) == 0);
        QCOMPARE(replaced.st_mode & 07777, mode_t(0604));
    }
    // A name of up to 255 bytes is the file system's limit for the target itself; the
    // temporary file beside it must not need more. Written new, then replaced.
    void longest_names_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        for (const QString& format : {QStringLiteral("json"), QStringLiteral("csv")}) {
            const QString extension = "." + format;
            for (const int bytes : {243, 250, 255}) {
                QTest::addRow("%s, %d bytes", qPrintable(format), bytes)
                    << format << QString(bytes - extension.size(), QLatin1Char('n')) + extension;
            }
            const int stem = 255 - int(extension.size());
            QTest::addRow("%s, 255 bytes of two-byte characters", qPrintable(format))
                << format << QString(stem / 2, QChar(0x00E9)) + QString(stem % 2, QLatin1Char('n')) + extension;
        }
    }
    void longest_names() {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QCOMPARE(QFile::encodeName(name).size() <= 255, true);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QCOMPARE(failure_of(format, two_items(), path), QString());
        QCOMPARE(read_all(path), reference_bytes(format, two_items()));
        QCOMPARE(failure_of(format, fifty_items(), path), QString());
        QCOMPARE(read_all(path), reference_bytes(format, fifty_items()));
        QCOMPARE(entries(dir.path()), QStringList{name});
    }

    // The export fails exactly where writing the file in place would fail, and replaces the
    // file whole wherever the folder allows it.
    void permissions_decide_as_in_place_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("file_mode");  // -1: no file before
        QTest::addColumn<int>("folder_mode");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("same_inode");
        const QString refused = qt_error_string(EACCES);
        for (const QString& format : {QStringLiteral("json"), QStringLiteral("csv")}) {
            const QByteArray f = format.toLatin1();
            QTest::addRow("%s, write-protected file, writable folder", f.constData())
                << format << 0444 << 0755 << refused << true;
            QTest::addRow("%s, write-protected file, read-only folder", f.constData())
                << format << 0444 << 0555 << refused << true;
            QTest::addRow("%s, writable file, read-only folder", f.constData())
                << format << 0644 << 0555 << QString() << true;
            QTest::addRow("%s, no file, read-only folder", f.constData()) << format << -1 << 0555 << refused << false;
            QTest::addRow("%s, writable file, writable folder", f.constData())
                << format << 0644 << 0755 << QString() << false;
        }
    }
    void permissions_decide_as_in_place() {
        QFETCH(QString, format);
        QFETCH(int, file_mode);
        QFETCH(int, folder_mode);
        QFETCH(QString, failure);
        QFETCH(bool, same_inode);
        QTemporaryDir dir;
        Unprivileged user(dir.path());
        if (!user.refusal().isEmpty()) QSKIP(qPrintable(user.refusal()));
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir().mkdir(folder));
        const QByteArray folder_name = QFile::encodeName(folder);
        const QString path = folder + "/out." + format;
        const QByteArray old = "earlier export\n";
        if (file_mode >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), old.size());
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(file_mode)) == 0);
        }
        const ino_t before = inode_of(path);
        QVERIFY(::chmod(folder_name.constData(), mode_t(folder_mode)) == 0);

        const QString got = failure_of(format, fifty_items(), path);
        QVERIFY(::chmod(folder_name.constData(), 0755) == 0);
        QCOMPARE(got, failure);
        if (file_mode < 0) {
            QCOMPARE(entries(folder), QStringList());
            return;
        }
        QCOMPARE(read_all(path), failure.isEmpty() ? reference_bytes(format, fifty_items()) : old);
        QCOMPARE(inode_of(path) == before, same_inode);
        QCOMPARE(entries(folder), QStringList{"out." + format});
    }

    // Written in place, the file's room is reserved before its old bytes are touched: on a
    // full disk the export fails with the system's words and the old file stays whole.
    void full_disk_in_a_read_only_folder_keeps_the_old_file_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
    }
    void full_disk_in_a_read_only_folder_keeps_the_old_file() {
        QFETCH(QString, format);
        SmallDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + disk.refusal()));
        Unprivileged user(disk.path(QString()));
        if (!user.refusal().isEmpty()) QSKIP(qPrintable(user.refusal()));
        const QString folder = disk.path("folder");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/out." + format;
        write_format(format, two_items(), path);
        const QByteArray old = read_all(path);
        disk.leave_room(4 * 1024);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

        // Tens of kilobytes: more than the room left and the old file's together.
        const QString got = failure_of(format, many_items(1000), path);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QCOMPARE(got, qt_error_string(ENOSPC));
        QCOMPARE(read_all(path), old);
        QCOMPARE(entries(folder), QStringList{"out." + format});
    }

    // A file that is a mount point of its own (as a container's /etc/hosts is) cannot be
    // replaced, only written: it is written in place.
    void mounted_file_is_written_in_place() {
        SmallDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable("cannot mount here: " + disk.refusal()));
        QTemporaryDir dir;
        const QString source = disk.path("mounted.json");
        const QString path = dir.filePath("out.json");
        for (const QString& name : {source, path}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier export\n");
        }
        const QByteArray target = QFile::encodeName(path);
        QVERIFY2(::mount(QFile::encodeName(source).constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0,
                 qPrintable(qt_error_string(errno)));
        const QString got = failure_of(QStringLiteral("json"), fifty_items(), path);
        ::umount2(target.constData(), MNT_DETACH);
        QCOMPARE(got, QString());
        QCOMPARE(read_all(source), reference_bytes(QStringLiteral("json"), fifty_items()));
        QCOMPARE(entries(dir.path()), QStringList{"out.json"});
    }

    // A process killed while it writes (here by the file size limit's signal, part-way
    // through several megabytes) leaves the old file as it was and nothing beside it.
    void death_part_way_leaves_the_old_file_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
    }
    void death_part_way_leaves_the_old_file() {
        QFETCH(QString, format);
        QTemporaryDir dir;
#ifdef O_TMPFILE
        const int probe = ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_RDWR, 0600);
        if (probe < 0) QSKIP(qPrintable("this file system has no unnamed files: " + qt_error_string(errno)));
        ::close(probe);
#else
        QSKIP("no unnamed files on this system");
#endif
        const QString path = dir.filePath("out." + format);
        const QByteArray old = "earlier export\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), old.size());
        }
        const ResultList items = many_items(50000);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            rlimit size{};
            ::getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = 256 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_DFL);
            try {
                write_format(format, items, path);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "the writer was not killed part-way");
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        QCOMPARE(read_all(path), old);
        QCOMPARE(entries(dir.path()), QStringList{"out." + format});
    }
};

QTEST_GUILESS_MAIN(TargetFilesTest)
#include "target_files_test.moc"
