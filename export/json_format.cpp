#include "export/json_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zimbrel::exporting {

namespace {

// The two-character escapes JSON has (each exactly two bytes); nullptr for every other
// character.
const char* short_escape(char16_t c) {
    switch (c) {
    case u'"': return "\\\"";
    case u'\\': return "\\\\";
    case u'\b': return "\\b";
    case u'\f': return "\\f";
    case u'\n': return "\\n";
    case u'\r': return "\\r";
    case u'\t': return "\\t";
    default: return nullptr;
    }
}

void append_u_escape(QByteArray& out, char16_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                            hex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Bytes copied as they are, one table per mode: everything but the quote, the backslash
// and the controls; in Escaped mode also not DEL nor any byte of a multi-byte character.
struct PlainBytes {
    bool raw[256] = {};
    bool escaped[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 256; ++c) {
            const bool quote_or_backslash = c == '"' || c == '\\';
            raw[c] = !quote_or_backslash;
            escaped[c] = !quote_or_backslash && c < 0x7F;
        }
    }
};
constexpr PlainBytes kPlain;

// One character of two to four bytes at p as \uXXXX, a surrogate pair for one above
// U+FFFF; returns the bytes it took. Bytes that are not UTF-8 (never in a document's
// text) come out as U+FFFD one byte at a time, without reading past end.
std::size_t append_escaped_character(QByteArray& out, const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    bool valid = length > 1 && length <= std::size_t(end - p);
    for (std::size_t i = 1; valid && i < length; ++i) {
        valid = (p[i] & 0xC0) == 0x80;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (!valid) {
        append_u_escape(out, 0xFFFD);
        return 1;
    }
    if (code >= 0x10000) {
        const char32_t offset = code - 0x10000;
        append_u_escape(out, char16_t(0xD800 + (offset >> 10)));
        append_u_escape(out, char16_t(0xDC00 + (offset & 0x3FF)));
    } else {
        append_u_escape(out, char16_t(code));
    }
    return length;
}

// Whether eight bytes at once are all plain, by the carries of word arithmetic (each test
// is exact for the word as a whole): no byte below 0x20, no quote, no backslash, and when
// escaping none above 0x7E.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}
constexpr bool plain_word(std::uint64_t word, NonAscii mode) {
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t above_tilde = mode == NonAscii::Escaped ? ((word + kOnes) | word) & kHighs : 0;
    return !(below_space | above_tilde | has_byte(word, '"') | has_byte(word, '\\'));
}

const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end, NonAscii mode) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (!plain_word(word, mode)) break;
        p += 8;
    }
    const bool* const plain = mode == NonAscii::Raw ? kPlain.raw : kPlain.escaped;
    while (p < end && plain[*p]) ++p;
    return p;
}

// The inside of a JSON string from UTF-8: runs of plain bytes go out with one copy each.
void append_escaped_utf8(QByteArray& out, std::string_view text, NonAscii mode) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char* const run = p;
        p = skip_plain(p, end, mode);
        if (p != run) out.append(reinterpret_cast<const char*>(run), qsizetype(p - run));
        if (p == end) break;
        if (*p < 0x80) {
            if (const char* const escape = short_escape(*p))
                out.append(escape, 2);
            else
                append_u_escape(out, *p);  // a control, or DEL when escaping
            ++p;
        } else {
            p += append_escaped_character(out, p, end);
        }
    }
}

// A string value that may be megabytes long, escaped a slice at a time so that flush can
// take the output in between. Slices end on a character boundary.
void append_long_string(QByteArray& out, std::string_view text, NonAscii mode, const JsonFlush& flush) {
    constexpr std::size_t kSliceBytes = std::size_t(1) << 18;
    constexpr qsizetype kFlushAt = qsizetype(1) << 20;
    out += '"';
    if (!flush) {
        append_escaped_utf8(out, text, mode);
        out += '"';
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t to = std::min(text.size(), at + kSliceBytes);
        while (to < text.size() && to > at && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
        if (to == at) to = std::min(text.size(), at + kSliceBytes);
        append_escaped_utf8(out, text.substr(at, to - at), mode);
        at = to;
        if (out.size() >= kFlushAt) flush(out);
    }
    out += '"';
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
        const char* const escape = short_escape(c);
        const bool control = c < 0x20;
        const bool escape_wide = mode == NonAscii::Escaped && c >= 0x7F;
        if (!escape && !control && !escape_wide) {
            if (c >= 0x80) run_is_ascii = false;
            continue;
        }
        flush(i);
        if (escape)
            out.append(escape, 2);
        else
            append_u_escape(out, c);  // a surrogate pair comes out as its two halves
        raw_from = i + 1;
    }
    flush(text.size());
    out += '"';
}

void append_json_string(QByteArray& out, std::string_view utf8, NonAscii mode) {
    out += '"';
    append_escaped_utf8(out, utf8, mode);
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

void append_compact_json(QByteArray& out, const ElementItemView& item, QStringView url, QStringView timestamp,
                         NonAscii mode, const JsonFlush& flush) {
    // The keys and their order of element_item().
    out += "{\"tag\": ";
    append_json_string(out, QStringView(item.tag), mode);
    out += ", \"text\": ";
    append_long_string(out, item.text, mode, flush);
    out += ", \"html\": ";
    append_long_string(out, item.html, mode, flush);
    out += ", \"url\": ";
    append_json_string(out, url, mode);
    out += ", \"timestamp\": ";
    append_json_string(out, timestamp, mode);
    for (const ElementAttributeView& attribute : item.attributes) {
        out += ", ";
        append_json_string(out, QStringView(attribute.key), mode);
        out += ": ";
        append_long_string(out, attribute.value, mode, flush);
    }
    out += '}';
}

}  // namespace zimbrel::exporting
