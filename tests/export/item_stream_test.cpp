// The streaming export: for every item list of the writers' table it makes the very file
// that the writer of the same format makes, nothing reaches the target before commit,
// and the records' fields can be read back from the database with json_extract.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "engine/failure.h"
#include "export/item_stream.h"
#include "export/writers.h"
#include "export_cases.h"
#include "tests/fixtures/sqlite_rows.h"

using namespace zimbrel;
using namespace zimbrel::exporting;
using zimbrel::testing::ExportCase;

// QTest stores column values through Qt's metatype system, so Format is declared to it for
// addColumn and QFETCH. The macro belongs at global scope, with the fully qualified name.
Q_DECLARE_METATYPE(zimbrel::exporting::Format)

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return file.readAll();
}

// The rows are sorted by id but returned without it, so they can be compared with the table's rows
// even when an earlier export has already used up some ids.
QList<QStringList> exported_rows(const QString& path) {
    return zimbrel::testing::sqlite_rows(path,
                                         "SELECT tag, text, html, url, timestamp, data FROM scrape_results ORDER BY id");
}

void stream_out(Format format, const ResultList& items, const QString& path) {
    ItemStream stream(format, path);
    for (const ResultItem& item : items) stream.add(item);
    // The count is checked before commit, so it has to follow the add calls. If it is wrong, the
    // helper returns without committing and the stream is dropped.
    QCOMPARE(stream.count(), items.size());
    stream.commit();
}

}  // namespace

class ItemStreamTest : public QObject {
    Q_OBJECT

private slots:
    void file_bytes_data();
    void file_bytes();
    void database_rows_data();
    void database_rows();
    void record_fields_by_json_extract_data();
    void record_fields_by_json_extract();
    void nothing_before_commit_data();
    void nothing_before_commit();
    void csv_refuses_other_keys_after_records();
    void missing_directory_fails_at_once_data();
    void missing_directory_fails_at_once();
};

void ItemStreamTest::file_bytes_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<ResultList>("items");
    QTest::addColumn<QByteArray>("expected");
    for (const ExportCase& c : testing::export_cases()) {
        // The JSON is adapted with platform_lines here, in the data, so the test body can compare
        // both formats in the same way. addRow formats its name as printf does.
        QTest::addRow("json: %s", c.name) << Format::json << c.items << testing::platform_lines(c.json);
        QTest::addRow("csv: %s", c.name) << Format::csv << c.items << c.csv;
    }
}

void ItemStreamTest::file_bytes() {
    QFETCH(Format, format);
    QFETCH(ResultList, items);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("out");
    stream_out(format, items, path);
    QCOMPARE(read_all(path), expected);
    // The writer of the same format agrees byte for byte.
    const QString whole = dir.filePath("whole");
    writer_for(format)(items, whole);
    QCOMPARE(read_all(whole), read_all(path));
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    // The listing comes sorted by name, which puts out before whole.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"out", "whole"}));
}

void ItemStreamTest::database_rows_data() {
    QTest::addColumn<ResultList>("items");
    QTest::addColumn<QList<QStringList>>("expected");
    for (const ExportCase& c : testing::export_cases()) QTest::newRow(c.name) << c.items << c.rows;
}

void ItemStreamTest::database_rows() {
    QFETCH(ResultList, items);
    QFETCH(QList<QStringList>, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.db");
    stream_out(Format::sqlite, items, path);
    QCOMPARE(exported_rows(path), expected);
    // SQLite's rollback journal is removed when its transaction ends, so one left here would point
    // to an unfinished transaction.
    QVERIFY(!QFile::exists(path + "-journal"));
}

// Both rows expect identical results, which holds the streamed database and the one written at
// once to the same JSON in the data column.
void ItemStreamTest::record_fields_by_json_extract_data() {
    QTest::addColumn<bool>("streamed");
    QTest::newRow("streamed") << true;
    QTest::newRow("written at once") << false;
}

// The field that found nothing is SQL NULL, a list is a JSON array, a text is a text.
void ItemStreamTest::record_fields_by_json_extract() {
    QFETCH(bool, streamed);
    // In the expected rows, tags[1] counts from zero, so it gives "b", the second of two tags. The
    // second record has an empty list: tags[1] is past its end and gives NULL, but the length is
    // 0, which shows that the key is still there, since a missing path would give NULL for the
    // length too.
    const ResultList records = testing::export_cases().at(7).items;
    QTemporaryDir dir;
    const QString path = dir.filePath("records.db");
    if (streamed)
        stream_out(Format::sqlite, records, path);
    else
        write_sqlite(records, path);
    QCOMPARE(zimbrel::testing::sqlite_rows(path,
                   "SELECT json_extract(data, '$.title'), json_extract(data, '$.price'), "
                   "json_extract(data, '$.tags[1]'), json_array_length(data, '$.tags'), json_extract(data, '$.text') "
                   "FROM scrape_results ORDER BY id"),
             (QList<QStringList>{{"Book, one", "51.77", "b", "2", QStringLiteral("Zürich")},
                                 {"Two", "<null>", "<null>", "0", "y"}}));
}

// Each format is run twice, once with commit and once with the stream simply destroyed.
void ItemStreamTest::nothing_before_commit_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<bool>("commit");
    for (const bool commit : {true, false}) {
        const char* end = commit ? "committed" : "dropped";
        QTest::addRow("json, %s", end) << Format::json << commit;
        QTest::addRow("csv, %s", end) << Format::csv << commit;
        QTest::addRow("sqlite, %s", end) << Format::sqlite << commit;
    }
}

// Until commit the earlier file (or database) is all there is; a stream dropped without
// commit leaves it as it was and nothing beside it.
void ItemStreamTest::nothing_before_commit() {
    QFETCH(Format, format);
    QFETCH(bool, commit);
    const ResultList records = testing::export_cases().at(7).items;
    QTemporaryDir dir;
    const QString path = dir.filePath("out");
    const ResultList earlier = testing::export_cases().at(2).items;
    // Case 2 is written first as the earlier export, so that case 7 has something to replace or,
    // in a database, to be added to.
    writer_for(format)(earlier, path);
    const QByteArray before = read_all(path);
    {
        // The inner block destroys the stream before the final checks. In the dropped rows the
        // destructor alone must discard what was added.
        ItemStream stream(format, path);
        for (const ResultItem& record : records) stream.add(record);
        // The target is read while the stream is still open with all its records added, so a
        // SQLite stream must not shut readers out before commit.
        if (format == Format::sqlite)
            QCOMPARE(exported_rows(path), testing::export_cases().at(2).rows);
        else
            QCOMPARE(read_all(path), before);
        if (commit) stream.commit();
    }
    if (format == Format::sqlite) {
        // A database export adds its rows after the earlier ones, whereas JSON and CSV replace the
        // file. The expected result is therefore the rows of case 2 followed by those of case 7.
        QList<QStringList> expected = testing::export_cases().at(2).rows;
        if (commit) expected += testing::export_cases().at(7).rows;
        QCOMPARE(exported_rows(path), expected);
    } else if (commit) {
        const QString whole = dir.filePath("whole");
        writer_for(format)(records, whole);
        QCOMPARE(read_all(path), read_all(whole));
        // The comparison file has to go before the listing below, which accepts nothing but the
        // target.
        QFile::remove(whole);
    } else {
        QCOMPARE(read_all(path), before);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out"});
}

// A CSV of records has the first record's columns: an item that would need others is
// refused, not written under the wrong header.
void ItemStreamTest::csv_refuses_other_keys_after_records() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    ItemStream stream(Format::csv, path);
    // Only the first item of case 8 is added, yet the result is compared with the CSV of the whole
    // case. That holds only as long as this one item accounts for the whole of it.
    stream.add(testing::export_cases().at(8).items.at(0));
    QVERIFY_THROWS_EXCEPTION(Failure, stream.add(testing::export_cases().at(2).items.at(0)));
    // A record whose only key is unknown to the header is refused as well.
    QVERIFY_THROWS_EXCEPTION(Failure, stream.add(testing::make_record({{"other", QStringLiteral("x")}})));
    // The stream must stay usable after both refusals, and neither may leave part of a line
    // behind, because the committed file has to match exactly.
    stream.commit();
    QCOMPARE(read_all(path), testing::export_cases().at(8).csv);
}

void ItemStreamTest::missing_directory_fails_at_once_data() {
    QTest::addColumn<Format>("format");
    QTest::newRow("json") << Format::json;
    QTest::newRow("csv") << Format::csv;
    QTest::newRow("sqlite") << Format::sqlite;
}

void ItemStreamTest::missing_directory_fails_at_once() {
    QFETCH(Format, format);
    QTemporaryDir dir;
    QString message;
    try {
        // Nothing is added or committed: the constructor itself has to throw, so a bad target is
        // reported before any item is produced.
        ItemStream stream(format, dir.filePath("missing/out"));
        QFAIL("a stream into a missing directory was opened");
    } catch (const Failure& failure) {
        message = failure.message();
    }
    QVERIFY2(!message.isEmpty(), "the failure carries no description");
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_GUILESS_MAIN(ItemStreamTest)
#include "item_stream_test.moc"
