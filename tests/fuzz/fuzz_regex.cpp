// Regex items: the first line is the pattern, the rest the page's text.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/failure.h"
#include "engine/regex_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf(u'\n');
    if (newline < 0) return 0;
    try {
        const zimbrel::ResultList items =
            zimbrel::regex_items(input.left(newline), input.mid(newline + 1), QStringLiteral("http://127.0.0.1/"));
        for (const zimbrel::ResultItem& item : items) {
            if (item.size() != 3) __builtin_trap();
        }
    } catch (const zimbrel::Failure&) {
        // A pattern the engine refuses, or one that needs too much backtracking.
    }
    return 0;
}
