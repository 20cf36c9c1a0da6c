#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace zimbrel {

// A value is a text, or a sequence of texts for a regex match with several groups and
// for an attribute reported with several values.
using ItemValue = std::variant<QString, QStringList>;

struct ItemEntry {
    QString key;
    ItemValue value;
    bool operator==(const ItemEntry&) const = default;
};

// One scraped item: named entries kept in insertion order, because that order reaches
// the JSON files.
class ResultItem {
public:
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
};

// A job's result, in the order of discovery.
using ResultList = QList<ResultItem>;

// YYYY-MM-DDTHH:MM:SS.ffffff in local time; the fraction is left out when it is zero.
QString format_timestamp(const QDateTime& local_time, int microseconds);
QString timestamp_now();

}  // namespace zimbrel

Q_DECLARE_METATYPE(zimbrel::ResultList)
