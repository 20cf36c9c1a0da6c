// The JSON and CSV writers: exact bytes for a table of item lists, and nothing lost when
// writing fails.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "engine/failure.h"
#include "export/writers.h"
#include "export_cases.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace zimbrel;
using namespace zimbrel::exporting;
using zimbrel::testing::ExportCase;

namespace {

// An unreadable file comes back as a marker text holding its path, so a comparison fails and shows
// which file was at fault. An empty result would wrongly match the cases that expect a zero-byte
// file.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return file.readAll();
}

// A failed check in here returns from this helper alone, and the calling test goes on with the
// failure recorded. The QFile is closed on return, so the bytes are in place before a writer
// replaces them.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Any name other than json and csv reaches the SQLite writer, so a misspelt format in a data row
// would run that writer instead of failing.
void write_format(const QString& format, const ResultList& items, const QString& path) {
    if (format == u"json") write_json(items, path);
    else if (format == u"csv") write_csv(items, path);
    else write_sqlite(items, path);
}

// The items differ only in the number in their content. From number 10000 on, the three values
// come to 33 + 21 + 26 = 80 characters an item, so 50000 items need nearly 4 MB for the values
// alone.
ResultList many_items(int count) {
    ResultList items;
    for (int i = 0; i < count; ++i)
        items.append(testing::make_item({{"content", QStringLiteral("match number %1 with some text").arg(i)},
                                         {"url", QStringLiteral("https://example.test/")},
                                         {"timestamp", QStringLiteral("2024-01-31T15:45:02.123456")}}));
    return items;
}

#ifdef Q_OS_UNIX
// Lowers the largest file this process may write, so that a write fails part-way as on a
// full disk. Writes past the limit then fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The signal is ignored before the limit drops, because its default action would end the
        // test process at the first write past the limit.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        // Only the soft limit is lowered. With the hard limit unchanged, a process without special
        // rights may raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back up before the signal handler returns, the reverse of the
        // constructor's order, so the low limit is never in force with the old handler.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
    bool active_ = false;
};
#endif

}  // namespace

// QTest runs each private slot as a test, and a slot whose name ends in _data fills the table for
// the slot of the same name without that ending. A renamed test therefore needs its data slot
// renamed too.
class FileWritersTest : public QObject {
    Q_OBJECT

private slots:
    void json_bytes_data();
    void json_bytes();
    void csv_bytes_data();
    void csv_bytes();
    void replaces_existing_file_data();
    void replaces_existing_file();
    void missing_directory_data();
    void missing_directory();
    void failed_write_keeps_previous_file_data();
    void failed_write_keeps_previous_file();
};

void FileWritersTest::json_bytes_data() {
    QTest::addColumn<ResultList>("items");
    QTest::addColumn<QByteArray>("expected");
    for (const ExportCase& c : testing::export_cases()) QTest::newRow(c.name) << c.items << c.json;
}

void FileWritersTest::json_bytes() {
    QFETCH(ResultList, items);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.json");
    write_json(items, path);
    // The table's JSON passes through platform_lines before it is compared, while csv_bytes
    // compares the CSV exactly as the table holds it.
    QCOMPARE(read_all(path), testing::platform_lines(expected));
}

void FileWritersTest::csv_bytes_data() {
    QTest::addColumn<ResultList>("items");
    QTest::addColumn<QByteArray>("expected");
    for (const ExportCase& c : testing::export_cases()) QTest::newRow(c.name) << c.items << c.csv;
}

void FileWritersTest::csv_bytes() {
    QFETCH(ResultList, items);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    write_csv(items, path);
    QVERIFY(QFile::exists(path));  // an empty list still gives a (zero-byte) file
    QCOMPARE(read_all(path), expected);
}

void FileWritersTest::replaces_existing_file_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("expected");
    // The test body takes its items from the same index, 2, so both places must change together.
    const ExportCase regex = testing::export_cases().at(2);
    QTest::newRow("json") << "json" << testing::platform_lines(regex.json);
    QTest::newRow("csv") << "csv" << regex.csv;
    // Empty expected bytes also tell the test body to export an empty list instead of the items of
    // case 2.
    QTest::newRow("csv, empty list") << "csv" << QByteArray();
}

// An existing, longer file is replaced as a whole, under the name given (no extension is
// added), and no temporary file stays behind.
void FileWritersTest::replaces_existing_file() {
    QFETCH(QString, format);
    QFETCH(QByteArray, expected);
    const ResultList items = expected.isEmpty() ? ResultList{} : testing::export_cases().at(2).items;
    QTemporaryDir dir;
    const QString path = dir.filePath("results");
    write_bytes(path, QByteArray(100000, 'x'));
    write_format(format, items, path);
    QCOMPARE(read_all(path), expected);
    // Hidden files are listed as well, so a leftover temporary file whose name starts with a dot
    // would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"results"});
}

void FileWritersTest::missing_directory_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("json") << "json";
    QTest::newRow("csv") << "csv";
    QTest::newRow("sqlite") << "sqlite";
}

void FileWritersTest::missing_directory() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/out." + format);
    try {
        write_format(format, testing::export_cases().at(1).items, path);
        // This is reached only when the writer returns normally; QFAIL records the failure and
        // leaves the test.
        QFAIL("the export into a missing directory did not fail");
    } catch (const Failure& failure) {
        QVERIFY2(!failure.message().isEmpty(), "the failure carries no description");
    }
    // AllEntries covers directories too, so a writer that created the missing directory would also
    // fail here. The dot entries are excluded because they would make every directory count as
    // filled.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void FileWritersTest::failed_write_keeps_previous_file_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("json") << "json";
    QTest::newRow("csv") << "csv";
}

// A write that fails part-way (here at a file size limit, as on a full disk) leaves the
// earlier file as it was and no partial file beside it.
void FileWritersTest::failed_write_keeps_previous_file() {
#ifdef Q_OS_UNIX
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = dir.filePath("out." + format);
    const QByteArray previous = "earlier export\n";
    write_bytes(path, previous);
    const ResultList items = many_items(50000);  // several megabytes, past the limit
    // It stays empty if the writer throws nothing, and the comparison with the system's error text
    // then fails.
    QString description;
    {
        // The limit of 262144 bytes holds for every file the process writes, so the block ends
        // before the results are compared.
        FileSizeLimit limit(256 * 1024);
        QVERIFY(limit.active());
        try {
            write_format(format, items, path);
        } catch (const Failure& failure) {
            description = failure.message();
        }
    }
    // The message must be the bare system text for EFBIG; a path or prefix added to it would fail
    // here.
    QCOMPARE(description, qt_error_string(EFBIG));
    QCOMPARE(read_all(path), previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out." + format});
#else
    QSKIP("needs a file size limit");
#endif
}

// The tests run under a QCoreApplication and need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FileWritersTest)
#include "file_writers_test.moc"
