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
    const qint64 second = us_since_epoch / 1000000;
    const int us_of_second = int(us_since_epoch % 1000000);
    // A job makes thousands of items a second, and building the local date and time is
    // most of an item's cost: it is made once a second (zone offsets change only on whole
    // seconds) and the microseconds are written after it.
    thread_local qint64 cached_second = -1;
    thread_local QString cached_prefix;
    if (second != cached_second) {
        cached_prefix = format_timestamp(QDateTime::fromMSecsSinceEpoch(second * 1000), 0);
        cached_second = second;
    }
    if (us_of_second == 0) return cached_prefix;
    QString out;
    out.reserve(cached_prefix.size() + 7);
    out += cached_prefix;
    out += QLatin1Char('.');
    char16_t digits[6];
    for (int i = 5, rest = us_of_second; i >= 0; --i, rest /= 10) digits[i] = char16_t(u'0' + rest % 10);
    out.append(QStringView(digits, 6));
    return out;
}

}  // namespace zimbrel
