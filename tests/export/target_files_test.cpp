// What an export does to the file it is given: on a disk that is really full it fails with
// the system's words and leaves the old file as it was; a FIFO or a device is written into,
// not replaced; hard links, symbolic links and the file's mode are kept.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
};

QTEST_GUILESS_MAIN(TargetFilesTest)
#include "target_files_test.moc"
