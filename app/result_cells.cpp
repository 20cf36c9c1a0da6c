/*
 * Turns one result item into the texts of its five columns. Values are first looked up and made
 * into text whole, and only then cut for display, so a caller can hold both forms side by side.
 * Columns are known by position, so the headers, the values and the cuts must agree on their
 * order.
 */
#include "app/result_cells.h"

#include <QRegularExpression>

namespace zimbrel::app {

namespace {

void append_quoted(QString& out, const QString& text) {
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\'': out += QLatin1String("\\'"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Two hex digits, padded with zero: character 1 becomes \x01 and 27 becomes \x1b.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
}

// The fallback is tried only when the key is absent. A key that holds null gives an empty text,
// not the fallback or the missing text.
QString entry_text(const ResultItem& item, QStringView key, QStringView fallback_key, const QString& missing) {
    if (const ItemValue* value = item.find(key)) return value_text(*value);
    if (!fallback_key.isEmpty()) {
        if (const ItemValue* value = item.find(fallback_key)) return value_text(*value);
    }
    return missing;
}

}  // namespace

QStringList result_headers() {
    return {QStringLiteral("Tag"), QStringLiteral("Text"), QStringLiteral("URL"), QStringLiteral("Timestamp"),
            QStringLiteral("HTML")};
}

QString value_text(const ItemValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    if (std::holds_alternative<NullValue>(value)) return {};
    // Neither a text nor null, so a list is left. One entry gives ('a'), an empty list gives ().
    const auto& texts = std::get<QStringList>(value);
    QString out = QStringLiteral("(");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i) out += QLatin1String(", ");
        append_quoted(out, texts[i]);
    }
    return out + QLatin1Char(')');
}

QString cut_text(const QString& text, qsizetype limit) {
    qsizetype pos = 0;
    for (qsizetype points = 0; pos < text.size() && points < limit; ++points) {
        // A surrogate without its partner counts as one code point. With limit 2, "a", an emoji
        // and "b" move pos to 1, then 3 of 4, so the emoji stays whole.
        const bool pair = text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate();
        pos += pair ? 2 : 1;
    }
    // A text of exactly `limit` code points ends here, without dots.
    if (pos >= text.size()) return text;
    return text.left(pos) + QLatin1String("...");
}

QString display_timestamp(const QString& iso) {
    // Compiled once. 2024-05-01T09:30:15.987 becomes 2024-05-01 09:30:15; a zone suffix such as Z
    // does not match, so that text stays as it is.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = form.match(iso);
    if (!match.hasMatch()) return iso;
    return match.captured(1) + QLatin1Char(' ') + match.captured(2);
}

std::array<QString, kResultColumns> result_values(const ResultItem& item) {
    return {
        entry_text(item, u"tag", u"content", QStringLiteral("N/A")),
        entry_text(item, u"text", u"content", QString()),
        entry_text(item, u"url", {}, QString()),
        display_timestamp(entry_text(item, u"timestamp", {}, QString())),
        entry_text(item, u"html", {}, QString()),
    };
}

std::array<QString, kResultColumns> shown_cells(std::array<QString, kResultColumns> values) {
    // Index 1 is Text and 4 is HTML, as in result_values.
    values[1] = cut_text(values[1], kTextCellLimit);
    values[4] = cut_text(values[4], kHtmlCellLimit);
    return values;
}

std::array<QString, kResultColumns> result_cells(const ResultItem& item) { return shown_cells(result_values(item)); }

}  // namespace zimbrel::app
