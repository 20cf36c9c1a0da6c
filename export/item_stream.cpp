#include "export/item_stream.h"

#include "engine/failure.h"
#include "export/atomic_file.h"
#include "export/csv_format.h"
#include "export/json_format.h"
#include "export/sqlite_rows.h"

namespace zimbrel::exporting {

class ItemStream::Sink {
public:
    virtual ~Sink() = default;
    virtual void add(const ResultItem& item) = 0;
    virtual void commit() = 0;
};

namespace {

bool written_in_key_order(const ResultItem& item) { return item.is_record(); }

}  // namespace

// The array's brackets and commas as write_json lays them: "[]" for no items.
class ItemStream::JsonSink : public ItemStream::Sink {
public:
    explicit JsonSink(const QString& path) : file_(path, /*text_mode=*/true) {}
    void add(const ResultItem& item) override {
        QByteArray& out = file_.buffer();
        out += first_ ? "[\n" : ",\n";
        first_ = false;
        append_indented_item(out, item);
        file_.flush_if_full();
    }
    void commit() override {
        file_.buffer() += first_ ? "[]" : "\n]";
        file_.commit();
    }

private:
    AtomicFile file_;
    bool first_ = true;
};

// Records are written as they come: every record of a job has the same keys, which the
// first one shows. The columns of element and regex items are the sorted union of all
// their keys, known only once the last has come, so those items are kept until commit().
class ItemStream::CsvSink : public ItemStream::Sink {
public:
    explicit CsvSink(const QString& path) : file_(path, /*text_mode=*/false) {}
    void add(const ResultItem& item) override {
        if (!streaming_ && kept_.isEmpty() && written_in_key_order(item)) {
            streaming_ = true;
            columns_ = item.keys();
            append_csv_header(file_.buffer(), columns_);
        }
        if (!streaming_) {
            kept_.append(item);
            return;
        }
        if (!written_in_key_order(item) || !fits(item))
            throw Failure(QStringLiteral("A CSV export holds the records of one job only: this item has other keys"));
        append_csv_row(file_.buffer(), item, columns_);
        file_.flush_if_full();
    }
    void commit() override {
        if (!kept_.isEmpty()) {
            const QStringList columns = csv_columns(kept_);
            QByteArray& out = file_.buffer();
            append_csv_header(out, columns);
            for (const auto& item : kept_) {
                append_csv_row(out, item, columns);
                file_.flush_if_full();
            }
            kept_.clear();
        }
        file_.commit();
    }

private:
    bool fits(const ResultItem& item) const {
        for (const auto& entry : item)
            if (!columns_.contains(entry.key)) return false;
        return true;
    }

    AtomicFile file_;
    bool streaming_ = false;
    QStringList columns_;
    ResultList kept_;
};

class ItemStream::SqliteSink : public ItemStream::Sink {
public:
    explicit SqliteSink(const QString& path) : rows_(path, DATABASE_LOCK_WAIT) {}
    void add(const ResultItem& item) override { rows_.insert(item); }
    void commit() override { rows_.commit(); }

private:
    SqliteRows rows_;
};

ItemStream::ItemStream(Format format, const QString& path) {
    switch (format) {
    case Format::json: sink_ = std::make_unique<JsonSink>(path); break;
    case Format::csv: sink_ = std::make_unique<CsvSink>(path); break;
    case Format::sqlite: sink_ = std::make_unique<SqliteSink>(path); break;
    }
}

ItemStream::~ItemStream() = default;

void ItemStream::add(const ResultItem& item) {
    sink_->add(item);
    ++count_;
}

void ItemStream::commit() { sink_->commit(); }

}  // namespace zimbrel::exporting
