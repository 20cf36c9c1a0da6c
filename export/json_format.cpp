#include "export/json_format.h"

namespace zimbrel::exporting {

namespace {

void append_u_escape(QByteArray& out, char16_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    out += hex[(unit >> 12) & 0xF];
    out += hex[(unit >> 8) & 0xF];
    out += hex[(unit >> 4) & 0xF];
    out += hex[unit & 0xF];
}

// The layout lines end with "\n"; the file is opened in text mode, so this becomes the
// platform's line end. Values never hold a raw line break, their escapes see to that.
void append_indent(QByteArray& out, int level) {
    out.append(qsizetype(level) * 2, ' ');
}

void append_indented_value(QByteArray& out, const ItemValue& value, int level) {
    if (const auto* text = std::get_if<QString>(&value)) {
        append_json_string(out, *text, NonAscii::Raw);
        return;
    }
    if (std::holds_alternative<NullValue>(value)) {
        out += "null";
        return;
    }
    const auto& list = std::get<QStringList>(value);
    if (list.isEmpty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (qsizetype i = 0; i < list.size(); ++i) {
        append_indent(out, level + 1);
        append_json_string(out, list[i], NonAscii::Raw);
        out += i + 1 < list.size() ? ",\n" : "\n";
    }
    append_indent(out, level);
    out += ']';
}

}  // namespace

void append_indented_item(QByteArray& out, const ResultItem& item) {
    constexpr int level = 1;  // items sit inside the top-level array
    append_indent(out, level);
    if (item.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    qsizetype left = item.size();
    for (const auto& entry : item) {
        append_indent(out, level + 1);
        append_json_string(out, entry.key, NonAscii::Raw);
        out += ": ";
        append_indented_value(out, entry.value, level + 1);
        out += --left ? ",\n" : "\n";
    }
    append_indent(out, level);
    out += '}';
}

void append_json_string(QByteArray& out, QStringView text, NonAscii mode) {
    out += '"';
    qsizetype raw_from = 0;  // start of the run of characters copied as they are
    bool run_is_ascii = true;
    auto flush = [&](qsizetype upto) {
        if (upto <= raw_from) return;
        const QStringView run = text.sliced(raw_from, upto - raw_from);
        if (!run_is_ascii) {
            out += run.toUtf8();
        } else {
            // Most of a page is ASCII: written straight into the output, without the
            // temporary array of a conversion.
            const qsizetype at = out.size();
            out.resize(at + run.size());
            char* to = out.data() + at;
            for (const QChar c : run) *to++ = char(c.unicode());
        }
        run_is_ascii = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* short_escape = nullptr;
        switch (c) {
        case u'"': short_escape = "\\\""; break;
        case u'\\': short_escape = "\\\\"; break;
        case u'\b': short_escape = "\\b"; break;
        case u'\f': short_escape = "\\f"; break;
        case u'\n': short_escape = "\\n"; break;
        case u'\r': short_escape = "\\r"; break;
        case u'\t': short_escape = "\\t"; break;
        default: break;
        }
        const bool control = c < 0x20;
        const bool escape_wide = mode == NonAscii::Escaped && c >= 0x7F;
        if (!short_escape && !control && !escape_wide) {
            if (c >= 0x80) run_is_ascii = false;
            continue;
        }
        flush(i);
        if (short_escape)
            out += short_escape;
        else
            append_u_escape(out, c);  // a surrogate pair comes out as its two halves
        raw_from = i + 1;
    }
    flush(text.size());
    out += '"';
}

void append_json_value(QByteArray& out, const ItemValue& value, NonAscii mode) {
    if (const auto* text = std::get_if<QString>(&value)) {
        append_json_string(out, *text, mode);
        return;
    }
    if (std::holds_alternative<NullValue>(value)) {
        out += "null";
        return;
    }
    const auto& list = std::get<QStringList>(value);
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, list[i], mode);
    }
    out += ']';
}

QByteArray value_text(const ItemValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return text->toUtf8();
    if (std::holds_alternative<NullValue>(value)) return {};
    QByteArray out;
    append_json_value(out, value, NonAscii::Raw);
    return out;
}

QByteArray compact_json(const ResultItem& item, NonAscii mode) {
    QByteArray out;
    append_compact_json(out, item, mode);
    return out;
}

void append_compact_json(QByteArray& out, const ResultItem& item, NonAscii mode) {
    out += '{';
    bool first = true;
    for (const auto& entry : item) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, entry.key, mode);
        out += ": ";
        append_json_value(out, entry.value, mode);
    }
    out += '}';
}

}  // namespace zimbrel::exporting
