#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace zimbrel {

// A record's field that found nothing. Element and regex items never hold one.
struct NullValue {
    bool operator==(const NullValue&) const = default;
};

// A value is a text, or a sequence of texts for a regex match with several groups and
// for an attribute reported with several values, or, in a record, nothing at all.
using ItemValue = std::variant<QString, QStringList, NullValue>;

struct ItemEntry {
    QString key;
    ItemValue value;
    bool operator==(const ItemEntry&) const = default;
};

// One scraped item: named entries kept in insertion order, because that order reaches
// the JSON files. A record (named fields of one container, then url and timestamp) is an
// item marked as such: the writers and the results table lay it out by its own keys.
class ResultItem {
public:
    static ResultItem record() {
        ResultItem item;
        item.record_ = true;
        return item;
    }
    bool is_record() const { return record_; }

    using const_iterator = std::vector<ItemEntry>::const_iterator;

    void add(QString key, ItemValue value);
    // nullptr when the item has no such key.
    const ItemValue* find(QStringView key) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }
    QStringList keys() const;
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool operator==(const ResultItem&) const = default;

private:
    std::vector<ItemEntry> entries_;
    bool record_ = false;
};

// A job's result, in the order of discovery.
using ResultList = QList<ResultItem>;

// YYYY-MM-DDTHH:MM:SS.ffffff in local time; the fraction is left out when it is zero.
QString format_timestamp(const QDateTime& local_time, int microseconds);
QString timestamp_now();

}  // namespace zimbrel

Q_DECLARE_METATYPE(zimbrel::ResultList)
