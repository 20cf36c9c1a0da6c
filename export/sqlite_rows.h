#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "engine/result_item.h"

namespace zimbrel::exporting {

class SqliteDatabase;
class SqliteStatement;

// Rows appended to scrape_results in one transaction: the table is made (outside the
// transaction, so it stays even when the rows fail), the write lock taken at once, and
// nothing is visible to other connections before commit(). Destruction without commit
// rolls every row back. Throws Failure with SQLite's description.
class SqliteRows {
public:
    SqliteRows(const QString& path, std::chrono::milliseconds busy_timeout);
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;
    ~SqliteRows();

    void insert(const ResultItem& item);
    void commit();

private:
    std::unique_ptr<SqliteDatabase> db_;
    std::unique_ptr<SqliteStatement> insert_;
};

}  // namespace zimbrel::exporting
