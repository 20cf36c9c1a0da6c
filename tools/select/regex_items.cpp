/*
 * Turns the matches of a pattern into items with content, url and timestamp. regex_items walks the
 * text with a moving offset and has match_content choose the captured text. A bad pattern or a
 * match error throws Failure, and the items gathered so far are dropped.
 */
#include "regex_items.h"

#include <QRegularExpression>

#include "engine/failure.h"

namespace zimbrel::select_tool {

namespace {

ItemValue match_content(const QRegularExpressionMatch& match, int groups) {
    if (groups == 0) return match.captured(0);
    if (groups == 1) return match.captured(1);
    QStringList all;
    all.reserve(groups);
    // A group that took no part in the match still adds an empty string, so list positions keep
    // matching group numbers.
    for (int g = 1; g <= groups; ++g) all.append(match.captured(g));
    return all;
}

}  // namespace

ResultList regex_items(const QString& pattern, const QString& text, const QString& url) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        throw Failure(QStringLiteral("Invalid regular expression: %1 at position %2")
                          .arg(re.errorString())
                          .arg(re.patternErrorOffset()));
    }
    const int groups = re.captureCount();
    ResultList items;
    qsizetype offset = 0;
    auto check = QRegularExpression::NoMatchOption;
    // An offset equal to the size is still tried, since an empty match can sit at the very end.
    while (offset <= text.size()) {
        const QRegularExpressionMatch match = re.match(text, offset, QRegularExpression::NormalMatch, check);
        // The first call has checked the UTF-16 of the text, which does not change, so later calls
        // skip that cost.
        check = QRegularExpression::DontCheckSubjectStringMatchOption;
        if (!match.isValid()) {
            throw Failure(QStringLiteral(
                "Regular expression needs too much backtracking on this page; make the pattern more specific"));
        }
        if (!match.hasMatch()) break;
        ResultItem item;
        item.add(QStringLiteral("content"), match_content(match, groups));
        item.add(QStringLiteral("url"), url);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        items.append(std::move(item));
        const qsizetype end = match.capturedEnd(0);
        if (end > match.capturedStart(0)) {
            offset = end;
        } else {
            offset = end + 1;
            // A surrogate pair takes two units: after an empty match at 4 in front of one, the
            // scan goes on at 6, not inside the pair.
            if (end < text.size() && text.at(end).isHighSurrogate()) ++offset;
        }
    }
    return items;
}

}  // namespace zimbrel::select_tool
