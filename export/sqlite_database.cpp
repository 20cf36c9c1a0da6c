#include "export/sqlite_database.h"

#include <QFileInfo>

#include "engine/failure.h"

namespace zimbrel::exporting {

void throw_sqlite_failure(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw Failure(QString::fromUtf8(message));
}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    statement_.reset(raw);
    if (code != SQLITE_OK) throw_sqlite_failure(db_, code);
}

void SqliteStatement::bind_text(int index, const QByteArray& utf8) {
    // A null pointer would bind NULL; the columns want empty text for a missing key.
    const char* bytes = utf8.isNull() ? "" : utf8.constData();
    const int code = sqlite3_bind_text64(statement_.get(), index, bytes, sqlite3_uint64(utf8.size()), SQLITE_STATIC,
                                         SQLITE_UTF8);
    if (code != SQLITE_OK) throw_sqlite_failure(db_, code);
}

void SqliteStatement::run() {
    const int code = sqlite3_step(statement_.get());
    if (code != SQLITE_DONE && code != SQLITE_ROW) fail();
    sqlite3_reset(statement_.get());
}

bool SqliteStatement::first_row() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail();
}

void SqliteStatement::fail() const {
    throw_sqlite_failure(db_, sqlite3_errcode(db_));
}

SqliteDatabase::SqliteDatabase(const QString& path, std::chrono::milliseconds busy_timeout) {
    // This SQLite reads names that start with "file:" as URIs, whose query can redirect
    // the export (mode=memory, another vfs). An absolute path never starts so.
    const QByteArray name = QFileInfo(path).absoluteFilePath().toUtf8();
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    if (code != SQLITE_OK) throw_sqlite_failure(db_.get(), code);
    sqlite3_busy_timeout(db_.get(), int(busy_timeout.count()));
}

void SqliteDatabase::execute(const char* sql) {
    const int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) throw_sqlite_failure(db_.get(), code);
}

void SqliteDatabase::close() {
    const int code = sqlite3_close(db_.get());
    if (code != SQLITE_OK) throw_sqlite_failure(db_.get(), code);  // still open; the holder closes it
    db_.release();
}

}  // namespace zimbrel::exporting
