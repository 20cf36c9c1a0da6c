// Regex items: the first line is the pattern, the rest the page's text. Where both find
// all their matches, the items must hold what QRegularExpression finds.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/failure.h"
#include "engine/regex_items.h"

namespace {

QString render(const zimbrel::ItemValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    return QLatin1Char('[') + std::get<QStringList>(value).join(QLatin1Char('|')) + QLatin1Char(']');
}

// Every match from left to right, one character on after an empty one; nothing when the
// pattern is refused or a search gives up.
std::optional<QStringList> qt_matches(const QString& pattern, const QString& text) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) return std::nullopt;
    const int groups = re.captureCount();
    QStringList out;
    qsizetype offset = 0;
    while (offset <= text.size()) {
        const QRegularExpressionMatch match = re.match(text, offset);
        if (!match.isValid()) return std::nullopt;
        if (!match.hasMatch()) break;
        if (groups <= 1) {
            out << match.captured(groups);
        } else {
            QStringList all;
            for (int g = 1; g <= groups; ++g) all << match.captured(g);
            out << render(all);
        }
        const qsizetype end = match.capturedEnd(0);
        offset = end > match.capturedStart(0) ? end : end + 1 + (end < text.size() && text.at(end).isHighSurrogate());
    }
    return out;
}

}  // namespace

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
            found << render(*item.find(u"content"));
        }
    } catch (const zimbrel::Failure&) {
        // A pattern the engine refuses, or one that needs too much backtracking.
        return 0;
    }
    if (const auto expected = qt_matches(pattern, text); expected && *expected != found) __builtin_trap();
    return 0;
}
