// The SQLite writer: the rows of a table of item lists, appending to a database, and the
// files and databases it must refuse without changing them.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "engine/failure.h"
#include "export/writers.h"
#include "export_cases.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace std::chrono_literals;
using namespace zimbrel;
using namespace zimbrel::exporting;
using zimbrel::testing::ExportCase;

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// A second connection, as another program would hold one.
class Connection {
public:
    explicit Connection(const QString& path) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        db_.reset(raw);
    }
    // Runs SQL; returns SQLite's message on failure, empty text on success.
    QString exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
        const QString text = QString::fromUtf8(message ? message : "failed");
        sqlite3_free(message);
        return text;
    }
    // Every row of a query, each value as text (NULL as "<null>").
    QList<QStringList> rows(const char* sql) {
        QList<QStringList> out;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
            out.append({"<error: " + QString::fromUtf8(sqlite3_errmsg(db_.get())) + ">"});
            return out;
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                row.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(raw, i)) : QStringLiteral("<null>"));
            }
            out.append(row);
        }
        return out;
    }

private:
    std::unique_ptr<sqlite3, CloseDb> db_;
};

QList<QStringList> exported_rows(const QString& path) {
    return Connection(path).rows("SELECT tag, text, html, url, timestamp, data FROM scrape_results ORDER BY id");
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString export_failure(const ResultList& items, const QString& path, std::chrono::milliseconds wait = 100ms) {
    try {
        write_sqlite(items, path, wait);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

ResultList element_items() { return testing::export_cases().at(1).items; }

}  // namespace

class SqliteWriterTest : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void table_columns();
    void second_export_appends();
    void not_a_database_data();
    void not_a_database();
    void table_with_other_columns();
    void locked_database_data();
    void locked_database();
    void lock_released_while_waiting();
    void failed_write_leaves_no_rows();
    void name_that_looks_like_a_uri();
};

void SqliteWriterTest::rows_data() {
    QTest::addColumn<ResultList>("items");
    QTest::addColumn<QList<QStringList>>("expected");
    for (const ExportCase& c : testing::export_cases()) QTest::newRow(c.name) << c.items << c.rows;
}

void SqliteWriterTest::rows() {
    QFETCH(ResultList, items);
    QFETCH(QList<QStringList>, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    write_sqlite(items, path);
    QCOMPARE(exported_rows(path), expected);
    // Empty texts, not NULL, for missing keys, and data stored as text.
    const auto types = Connection(path).rows(
        "SELECT DISTINCT typeof(tag), typeof(text), typeof(html), typeof(url), typeof(timestamp), typeof(data) "
        "FROM scrape_results");
    if (!items.isEmpty()) QCOMPARE(types, (QList<QStringList>{{"text", "text", "text", "text", "text", "text"}}));
    QVERIFY(!QFile::exists(path + "-journal"));
}

void SqliteWriterTest::table_columns() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    write_sqlite({}, path);  // no items: the table alone
    QCOMPARE(Connection(path).rows("SELECT name, type, pk FROM pragma_table_info('scrape_results')"),
             (QList<QStringList>{{"id", "INTEGER", "1"},
                                 {"tag", "TEXT", "0"},
                                 {"text", "TEXT", "0"},
                                 {"html", "TEXT", "0"},
                                 {"url", "TEXT", "0"},
                                 {"timestamp", "TEXT", "0"},
                                 {"data", "JSON", "0"}}));
    QCOMPARE(Connection(path).rows("SELECT count(*) FROM scrape_results"), (QList<QStringList>{{"0"}}));
}

// A second export appends; ids go on from the highest ever used, even after the rows
// were deleted, and other tables stay.
void SqliteWriterTest::second_export_appends() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    QCOMPARE(Connection(path).exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')"), QString());
    const auto cases = testing::export_cases();
    write_sqlite(cases.at(1).items, path);
    write_sqlite(cases.at(2).items, path);
    QCOMPARE(Connection(path).rows("SELECT id, url, timestamp FROM scrape_results ORDER BY id"),
             (QList<QStringList>{{"1", "https://example.test/", "2024-01-31T15:45:02.123456"},
                                 {"2", "https://example.test/", "2024-01-31T15:45:02"},
                                 {"3", "https://example.test/", "2024-01-31T15:45:03.000001"},
                                 {"4", "https://example.test/", "2024-01-31T15:45:03.000002"}}));
    QCOMPARE(Connection(path).exec("DELETE FROM scrape_results"), QString());
    write_sqlite(cases.at(2).items, path);
    QCOMPARE(Connection(path).rows("SELECT id FROM scrape_results ORDER BY id"), (QList<QStringList>{{"5"}, {"6"}}));
    QCOMPARE(Connection(path).rows("SELECT body FROM notes"), (QList<QStringList>{{"keep me"}}));
}

void SqliteWriterTest::not_a_database_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("stray_journal");
    QByteArray text;
    for (int i = 0; i < 1000; ++i) text += "my notes, line " + QByteArray::number(i) + '\n';
    QTest::newRow("text file") << text << false;
    QTest::newRow("five bytes") << QByteArray("hello") << false;
    QTest::newRow("other binary") << QByteArray(8192, '\xA5') << false;
    QTest::newRow("text file with a stray journal beside it") << text << true;
}

// The file keeps every byte, and SQLite leaves nothing beside it. A hot journal beside the
// file (copied from a real database's unfinished transaction) must not be played into it.
void SqliteWriterTest::not_a_database() {
    QFETCH(QByteArray, content);
    QFETCH(bool, stray_journal);
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    write_bytes(path, content);
    QStringList expected_files = {"notes.txt"};
    if (stray_journal) {
        QTemporaryDir other;
        Connection db(other.filePath("a.db"));
        QCOMPARE(db.exec("PRAGMA cache_size=1; CREATE TABLE t(x);"
                         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 500) "
                         "INSERT INTO t SELECT randomblob(200) FROM c;"
                         "BEGIN; UPDATE t SET x = randomblob(200);"),
                 QString());
        QVERIFY(QFile::copy(other.filePath("a.db-journal"), path + "-journal"));
        expected_files.append("notes.txt-journal");
    }
    QCOMPARE(export_failure(element_items(), path), QStringLiteral("file is not a database"));
    QCOMPARE(read_all(path), content);
    QDir listing(dir.path());
    listing.setSorting(QDir::Name);
    QCOMPARE(listing.entryList(QDir::Files | QDir::Hidden), expected_files);
}

// An older table of that name without the columns: SQLite's description, nothing written.
void SqliteWriterTest::table_with_other_columns() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    QCOMPARE(Connection(path).exec("CREATE TABLE scrape_results (id INTEGER PRIMARY KEY, name TEXT);"
                                   "INSERT INTO scrape_results (name) VALUES ('older')"),
             QString());
    QCOMPARE(export_failure(element_items(), path), QStringLiteral("table scrape_results has no column named tag"));
    QCOMPARE(Connection(path).rows("SELECT id, name FROM scrape_results"), (QList<QStringList>{{"1", "older"}}));
}

void SqliteWriterTest::locked_database_data() {
    QTest::addColumn<bool>("table_exists");
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("writer holds the table's database") << true << QByteArray("BEGIN IMMEDIATE");
    QTest::newRow("writer holds a database without the table") << false << QByteArray("BEGIN IMMEDIATE");
    QTest::newRow("exclusive lock, readers shut out too") << true << QByteArray("BEGIN EXCLUSIVE");
}

// Another program holds the database for longer than the wait: SQLite's description, and
// none of the export's rows once that program lets go.
void SqliteWriterTest::locked_database() {
    QFETCH(bool, table_exists);
    QFETCH(QByteArray, lock);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    if (table_exists) write_sqlite(element_items(), path);
    Connection other(path);
    QCOMPARE(other.exec("CREATE TABLE IF NOT EXISTS other (x)"), QString());
    QCOMPARE(other.exec(lock.constData()), QString());
    QCOMPARE(other.exec("INSERT INTO other VALUES (1)"), QString());
    QCOMPARE(export_failure(testing::export_cases().at(2).items, path, 50ms), QStringLiteral("database is locked"));
    QCOMPARE(other.exec("COMMIT"), QString());
    if (table_exists)
        QCOMPARE(exported_rows(path).size(), 2);
    else
        QCOMPARE(Connection(path).rows("SELECT name FROM sqlite_master WHERE name = 'scrape_results'").size(), 0);
}

// The wait covers the start of the write transaction: an export that begins while another
// program holds the database succeeds once it lets go.
void SqliteWriterTest::lock_released_while_waiting() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    write_sqlite(element_items(), path);
    auto other = std::make_unique<Connection>(path);
    QCOMPARE(other->exec("BEGIN IMMEDIATE; INSERT INTO scrape_results (tag) VALUES ('other')"), QString());
    std::thread release([&other] {
        std::this_thread::sleep_for(200ms);
        other->exec("COMMIT");
        other.reset();
    });
    QString failure;
    try {
        write_sqlite(testing::export_cases().at(2).items, path, 10s);
    } catch (const Failure& f) {
        failure = f.message();
    }
    release.join();
    QCOMPARE(failure, QString());
    QCOMPARE(Connection(path).rows("SELECT id, tag FROM scrape_results ORDER BY id"),
             (QList<QStringList>{{"1", "a"}, {"2", "p"}, {"3", "other"}, {"4", ""}, {"5", ""}}));
}

// A write that fails inside the transaction (at a file size limit, as on a full disk)
// leaves the earlier rows and none of the new ones, in a sound database.
void SqliteWriterTest::failed_write_leaves_no_rows() {
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    write_sqlite(element_items(), path);
    ResultList many;
    const ResultItem big = testing::make_item({{"content", QString(2000, QLatin1Char('x'))}});
    for (int i = 0; i < 2000; ++i) many.append(big);  // several megabytes
    QString failure;
    {
        auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = 512 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        failure = export_failure(many, path);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
    QVERIFY2(failure != u"<no failure>", "the write past the limit did not fail");
    QCOMPARE(exported_rows(path), testing::export_cases().at(1).rows);
    QCOMPARE(Connection(path).rows("PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
#else
    QSKIP("needs a file size limit");
#endif
}

// A relative name that starts with "file:" is a file of that name, not a URI whose query
// (mode=memory) would send the rows nowhere.
void SqliteWriterTest::name_that_looks_like_a_uri() {
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    write_sqlite(element_items(), QStringLiteral("file:out.db?mode=memory"));
    QDir::setCurrent(previous);
    const QString path = dir.filePath("file:out.db?mode=memory");
    QVERIFY(QFile::exists(path));
    QCOMPARE(exported_rows(path).size(), 2);
#else
    QSKIP("such names are not valid file names here");
#endif
}

QTEST_GUILESS_MAIN(SqliteWriterTest)
#include "sqlite_writer_test.moc"
