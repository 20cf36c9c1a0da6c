// The three writers on arbitrary items: keys and values of any characters (controls,
// quotes, separators, lone surrogates), texts and lists of texts, items of differing keys.
// The JSON written must parse back to the same items, one object per item.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "engine/failure.h"
#include "export/writers.h"

namespace {

// The input in records split by 0x1E, entries by 0x1F, key from value by 0x1D; a value
// with 0x1C in it is a list of texts split there. Read as UTF-16 code units, so that lone
// surrogates reach the writers.
zimbrel::ResultList items_from(const std::uint8_t* data, std::size_t size) {
    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    zimbrel::ResultList items;
    for (const QString& record : text.split(QChar(0x1E))) {
        zimbrel::ResultItem item;
        for (const QString& entry : record.split(QChar(0x1F), Qt::SkipEmptyParts)) {
            const qsizetype split = entry.indexOf(QChar(0x1D));
            const QString key = split < 0 ? entry : entry.left(split);
            const QString value = split < 0 ? QString() : entry.mid(split + 1);
            if (item.contains(key)) continue;
            if (value.contains(QChar(0x1C)))
                item.add(key, value.split(QChar(0x1C)));
            else
                item.add(key, value);
        }
        items.append(std::move(item));
    }
    return items;
}

bool valid_utf16(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return false;
        }
    }
    return true;
}

// What Qt's JSON reader gives back as written: valid UTF-16, and neither U+0000 (a key
// holding it is not found again) nor U+FEFF (dropped from inside a string when written
// raw, as JSON allows). The writers themselves keep both.
bool comparable(const QString& text) {
    return valid_utf16(text) && !text.contains(QChar(0)) && !text.contains(QChar(0xFEFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const zimbrel::ResultList items = items_from(data, size);
    const QString json = dir.filePath(QStringLiteral("out.json"));
    const QString db = dir.filePath(QStringLiteral("out.db"));
    QFile::remove(json);
    const auto attempt = [](auto&& write) {
        try {
            write();
            return true;
        } catch (const zimbrel::Failure&) {
            // SQLite refuses some tables (two keys that differ only in case); the JSON and
            // CSV writers refuse nothing that items can hold.
            return false;
        }
    };
    const bool json_written = attempt([&] { zimbrel::exporting::write_json(items, json); });
    const bool csv_written = attempt([&] { zimbrel::exporting::write_csv(items, dir.filePath(QStringLiteral("out.csv"))); });
    attempt([&] { zimbrel::exporting::write_sqlite(items, db); });
    QFile::remove(db);
    if (!json_written || !csv_written) __builtin_trap();
    // The JSON written parses back as an array of one object per item.
    QFile file(json);
    if (!file.open(QIODevice::ReadOnly)) __builtin_trap();
    const QJsonDocument read = QJsonDocument::fromJson(file.readAll());
    if (!read.isArray() || read.array().size() != items.size()) __builtin_trap();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject object = read.array()[i].toObject();
        for (const zimbrel::ItemEntry& entry : items[i]) {
            if (!comparable(entry.key)) continue;
            const auto* text = std::get_if<QString>(&entry.value);
            if (text && comparable(*text) && object.value(entry.key).toString() != *text) __builtin_trap();
        }
    }
    return 0;
}
