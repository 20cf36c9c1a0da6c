#include "engine/regex_items.h"

#include <QRegularExpression>

#include "engine/failure.h"

namespace zimbrel {

namespace {

ItemValue match_content(const QRegularExpressionMatch& match, int groups) {
    if (groups == 0) return match.captured(0);
    if (groups == 1) return match.captured(1);
    QStringList all;
    all.reserve(groups);
    // A group that took no part captures a null text, which reads as empty.
    for (int g = 1; g <= groups; ++g) all.append(match.captured(g));
    return all;
}

// The position of the first UTF-16 unit that is half of a surrogate pair without the other
// half, or -1. PCRE2 searches only well-formed text.
qsizetype lone_surrogate_at(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return i;
    }
    return -1;
}

}  // namespace

// Every non-overlapping match from left to right. After an empty match the scan resumes
// one character further on, so a pattern such as a* cannot loop on one spot.
ResultList regex_items(const QString& pattern, const QString& text, const QString& url, const ItemBounds& bounds) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        throw Failure(QStringLiteral("Invalid regular expression: %1 at position %2")
                          .arg(re.errorString())
                          .arg(re.patternErrorOffset()));
    }
    if (const qsizetype at = lone_surrogate_at(text); at >= 0) {
        throw Failure(QStringLiteral("The page's text is not valid Unicode: a lone surrogate (U+%1) at character %2")
                          .arg(QString::number(text.at(at).unicode(), 16).toUpper())
                          .arg(at + 1));
    }
    const int groups = re.captureCount();
    ResultList items;
    qsizetype offset = 0;
    auto check = QRegularExpression::NoMatchOption;
    // One call of match() cannot be interrupted and may run long on a long line (".*.*=.*"
    // takes its square); the stop is seen between two matches.
    while (offset <= text.size() && !bounds.stopped()) {
        const QRegularExpressionMatch match = re.match(text, offset, QRegularExpression::NormalMatch, check);
        // The subject is checked once; later calls on the same text need not redo it.
        check = QRegularExpression::DontCheckSubjectStringMatchOption;
        if (!match.isValid()) {
            // QRegularExpression reports PCRE2's match or depth limit only this way;
            // taking it for "no more matches" would hide the failure.
            throw Failure(QStringLiteral(
                "Regular expression needs too much backtracking on this page; "
                "make the pattern more specific"));
        }
        if (!match.hasMatch()) break;
        ResultItem item;
        item.add(QStringLiteral("content"), match_content(match, groups));
        item.add(QStringLiteral("url"), url);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        bounds.charge(item);
        items.append(std::move(item));

        const qsizetype end = match.capturedEnd(0);
        if (end > match.capturedStart(0)) {
            offset = end;
        } else {
            offset = end + 1;
            if (end < text.size() && text.at(end).isHighSurrogate()) ++offset;
        }
    }
    return items;
}

}  // namespace zimbrel
