#pragma once

#include <QString>
#include <memory>

#include "engine/result_item.h"
#include "export/writers.h"

namespace zimbrel::exporting {

// An export written while the items are still coming, for a job too large to hold whole.
// The file is the one the writer of the same format makes of all the items at once, byte
// for byte. JSON and CSV go to a temporary file that replaces the target only in commit();
// SQLite rows go in one transaction that commit() ends. A failure, or destruction without
// commit, leaves what was there before. Every member throws Failure with the system's or
// SQLite's description; the constructor already fails for a target that cannot be written.
class ItemStream {
public:
    ItemStream(Format format, const QString& path);
    ItemStream(const ItemStream&) = delete;
    ItemStream& operator=(const ItemStream&) = delete;
    ~ItemStream();

    void add(const ResultItem& item);
    void commit();

    qint64 count() const { return count_; }

private:
    class Sink;
    class JsonSink;
    class CsvSink;
    class SqliteSink;

    std::unique_ptr<Sink> sink_;
    qint64 count_ = 0;
};

}  // namespace zimbrel::exporting
