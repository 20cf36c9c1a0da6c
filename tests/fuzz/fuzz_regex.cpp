// Regex items: the first line is the pattern, the rest the page's text. Where both find
// all their matches, the items must hold what QRegularExpression finds.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "engine/failure.h"
#include "engine/regex_items.h"
#include "tests/fixtures/regex_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf(u'\n');
    if (newline < 0) return 0;
    const QString pattern = input.left(newline);
    const QString text = input.mid(newline + 1);
    QStringList found;
    try {
        for (const zimbrel::ResultItem& item : zimbrel::regex_items(pattern, text, QStringLiteral("http://127.0.0.1/"))) {
            if (item.size() != 3) __builtin_trap();
            found << zimbrel::testing::render_content(*item.find(u"content"));
        }
    } catch (const zimbrel::Failure&) {
        // A pattern the engine refuses, or one that needs too much backtracking.
        return 0;
    }
    const zimbrel::testing::RegexReference expected = zimbrel::testing::qt_regex_matches(pattern, text);
    if (expected.failure.isEmpty() && expected.contents != found) __builtin_trap();
    return 0;
}
