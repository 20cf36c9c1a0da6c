#include "engine/item_bounds.h"

#include <variant>

#include "engine/failure.h"

namespace zimbrel {

namespace {

// The entry vector, the key and the value of each entry, as a rough count of what a
// QString or QStringList costs beyond its characters.
constexpr std::int64_t kBytesPerEntry = 64;

std::int64_t text_bytes(const ItemValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return std::int64_t(text->size()) * 2;
    if (std::holds_alternative<NullValue>(value)) return 0;
    std::int64_t bytes = 0;
    for (const QString& text : std::get<QStringList>(value)) bytes += std::int64_t(text.size()) * 2 + kBytesPerEntry;
    return bytes;
}

}  // namespace

void ItemBudget::charge(const ResultItem& item) {
    // Keys are shared by all items (QString is implicitly shared) and not counted; the
    // url is, and with the per-entry amount stands for the record's own overhead.
    for (const ItemEntry& entry : item) used_ += text_bytes(entry.value) + kBytesPerEntry;
    if (used_ > limit_) throw Failure(items_too_large_text(limit_));
}

QString items_too_large_text(std::int64_t limit_bytes) {
    const QString limit = limit_bytes % (std::int64_t(1) << 30) == 0
                              ? QStringLiteral("%1 GB").arg(limit_bytes >> 30)
                              : QStringLiteral("%1 MB").arg(double(limit_bytes) / double(1 << 20), 0, 'f', 1);
    return QStringLiteral(
               "The items of this job need more than %1 of memory, the most a job may hold; "
               "choose a selector that matches fewer or smaller elements")
        .arg(limit);
}

}  // namespace zimbrel
