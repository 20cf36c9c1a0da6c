#include <QFile>
#include <QFileInfo>

#include "engine/failure.h"
#include "export/json_format.h"
#include "export/sqlite_database.h"
#include "export/sqlite_rows.h"
#include "export/writers.h"

namespace zimbrel::exporting {

namespace {

constexpr const char* CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS scrape_results ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "tag TEXT, "
    "text TEXT, "
    "html TEXT, "
    "url TEXT, "
    "timestamp TEXT, "
    "data JSON)";

constexpr const char* INSERT_ROW =
    "INSERT INTO scrape_results (tag, text, html, url, timestamp, data) VALUES (?, ?, ?, ?, ?, ?)";

// SQLite answers "file is not a database" for such a file, but only after it has looked
// for a hot journal beside it, and a stray one would be played back into the file. Reading
// the header first keeps any file that is not a database out of SQLite's hands.
void refuse_foreign_file(const QString& path) {
    QFile file(path);
    if (!file.exists()) return;
    // A FIFO would hold the read below until some program writes to it, and of a device
    // such as /dev/null SQLite would make a database, with a journal beside it in /dev.
    if (!QFileInfo(path).isFile())
        throw Failure(QStringLiteral("Not a regular file: an SQLite database can only be written to a file"));
    if (file.size() == 0) return;  // SQLite makes a new database of these
    if (!file.open(QIODevice::ReadOnly)) return;      // SQLite reports why it cannot open it
    static constexpr char magic[] = "SQLite format 3";  // with its terminating NUL: 16 bytes
    if (file.read(sizeof magic) != QByteArray(magic, sizeof magic))
        throw Failure(QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)));
}

QByteArray column_text(const ResultItem& item, QStringView key) {
    const ItemValue* value = item.find(key);
    return value ? value_text(*value) : QByteArray("");
}

}  // namespace

SqliteRows::SqliteRows(const QString& path, std::chrono::milliseconds busy_timeout) {
    refuse_foreign_file(path);
    db_ = std::make_unique<SqliteDatabase>(path, busy_timeout);
    {
        // Reads the header and schema, so that a damaged file fails here, before any write.
        SqliteStatement probe(db_->handle(), "PRAGMA schema_version");
        probe.first_row();
    }
    // On its own, outside the transaction, so the table stays even if the rows fail.
    db_->execute(CREATE_TABLE);
    // IMMEDIATE takes the write lock at once; the busy handler waits for it there. A
    // deferred transaction would fail at its first insert without waiting.
    db_->execute("BEGIN IMMEDIATE");
    insert_ = std::make_unique<SqliteStatement>(db_->handle(), INSERT_ROW);
}

SqliteRows::~SqliteRows() = default;

void SqliteRows::insert(const ResultItem& item) {
    // A record's fields may well be called "text" or "html"; they belong to the record,
    // which data holds whole, and not to the element columns.
    const bool record = item.is_record();
    const QByteArray tag = record ? QByteArray("") : column_text(item, u"tag");
    const QByteArray text = record ? QByteArray("") : column_text(item, u"text");
    const QByteArray html = record ? QByteArray("") : column_text(item, u"html");
    const QByteArray url = column_text(item, u"url");
    const QByteArray timestamp = column_text(item, u"timestamp");
    const QByteArray data = compact_json(item, NonAscii::Escaped);
    insert_->bind_text(1, tag);
    insert_->bind_text(2, text);
    insert_->bind_text(3, html);
    insert_->bind_text(4, url);
    insert_->bind_text(5, timestamp);
    insert_->bind_text(6, data);
    insert_->run();
}

void SqliteRows::commit() {
    insert_.reset();
    db_->execute("COMMIT");
    db_->close();
}

void write_sqlite(const ResultList& items, const QString& path, std::chrono::milliseconds busy_timeout) {
    SqliteRows rows(path, busy_timeout);
    for (const auto& item : items) rows.insert(item);
    rows.commit();
}

}  // namespace zimbrel::exporting
