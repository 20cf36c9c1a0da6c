#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <sqlite3.h>

namespace zimbrel::exporting {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement; values are bound, never spliced into the SQL text.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    // Binds UTF-8 text to the 1-based parameter; the bytes must outlive the next step().
    void bind_text(int index, const QByteArray& utf8);
    // Runs a statement that returns no rows, then makes it ready for new values.
    void run();
    // Steps to the first row; false when there is none.
    bool first_row();

private:
    [[noreturn]] void fail() const;

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement_;
};

// A connection to one database file. Destruction closes it, which rolls back a
// transaction that was not committed.
class SqliteDatabase {
public:
    // Opens read-write, creating the file when absent. Throws Failure.
    SqliteDatabase(const QString& path, std::chrono::milliseconds busy_timeout);
    sqlite3* handle() const { return db_.get(); }
    void execute(const char* sql);
    // Closes now, so that a failure to close is reported. Throws Failure.
    void close();

private:
    std::unique_ptr<sqlite3, CloseDatabase> db_;
};

// Throws Failure with the connection's message, or SQLite's text for `code` without one.
[[noreturn]] void throw_sqlite_failure(sqlite3* db, int code);

}  // namespace zimbrel::exporting
