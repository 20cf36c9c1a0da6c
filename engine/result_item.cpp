#include "engine/result_item.h"

#include <chrono>

namespace zimbrel {

void ResultItem::add(QString key, ItemValue value) {
    entries_.push_back({std::move(key), std::move(value)});
}

const ItemValue* ResultItem::find(QStringView key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

QStringList ResultItem::keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : entries_) out.append(entry.key);
    return out;
}

QString format_timestamp(const QDateTime& local_time, int microseconds) {
    QString out = local_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (microseconds != 0) {
        out += QLatin1Char('.');
        out += QStringLiteral("%1").arg(microseconds, 6, 10, QLatin1Char('0'));
    }
    return out;
}

QString timestamp_now() {
    // QDateTime has millisecond resolution only; take the microseconds from the system
    // clock and build the local time from the same reading.
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto us_since_epoch = duration_cast<microseconds>(now.time_since_epoch()).count();
    const qint64 ms = us_since_epoch / 1000;
    const int us_of_second = int(us_since_epoch % 1000000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return format_timestamp(local, us_of_second);
}

}  // namespace zimbrel
