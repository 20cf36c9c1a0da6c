/*
 * Turns a ResultItem into JSON bytes and back. Writing walks the entries in order and sends each
 * key and text through one escaping routine. Reading moves a single cursor forward over the bytes,
 * and the first mismatch ends the whole parse with nothing, so a half-read item never reaches the
 * caller.
 */
#include "engine/crawl/redis/record_codec.h"

namespace zimbrel::crawl {

namespace {

// Works on UTF-8 bytes, not characters: each byte of a multi-byte character is 0x80 or above, so
// it can match neither a quote, a backslash nor a control and is copied unchanged.
void append_string(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the control test
        // below without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        } else {
            out += c;
        }
    }
    out += '"';
}

// Reads the grammar record_json writes, with any JSON white space between tokens.
class Reader {
public:
    explicit Reader(const QByteArray& text) : text_(text) {}

    std::optional<ResultItem> object(bool record) {
        ResultItem item = record ? ResultItem::record() : ResultItem();
        if (!take('{')) return std::nullopt;
        // An empty object is settled here because the loop below demands at least one key. After a
        // comma it demands another, so a trailing comma is refused.
        if (take('}')) return end() ? std::optional(item) : std::nullopt;
        do {
            auto key = string();
            if (!key || !take(':')) return std::nullopt;
            auto value = item_value();
            if (!value) return std::nullopt;
            item.add(std::move(*key), std::move(*value));
        } while (take(','));
        // Text left after the closing brace makes the whole input invalid.
        if (!take('}') || !end()) return std::nullopt;
        return item;
    }

private:
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Moves past the character only on a match, so a caller can try one token and then another at
    // the same place.
    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool end() {
        skip_space();
        return at_ == text_.size();
    }

    std::optional<ItemValue> item_value() {
        skip_space();
        // Near the end mid() returns fewer than four bytes, so a cut-off "nul" simply fails to
        // match.
        if (text_.mid(at_, 4) == "null") {
            at_ += 4;
            return ItemValue(NullValue{});
        }
        if (take('[')) {
            QStringList list;
            if (take(']')) return ItemValue(list);
            do {
                auto text = string();
                if (!text) return std::nullopt;
                list.append(std::move(*text));
            } while (take(','));
            if (!take(']')) return std::nullopt;
            return ItemValue(list);
        }
        auto text = string();
        if (!text) return std::nullopt;
        return ItemValue(std::move(*text));
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool read_unit(char16_t& unit) {
        if (at_ + 4 > text_.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(text_[at_ + i]);
            if (digit < 0) return false;
            unit = char16_t(unit * 16 + digit);
        }
        at_ += 4;
        return true;
    }

    std::optional<QString> string() {
        if (!take('"')) return std::nullopt;
        // Plain bytes gather here and are decoded together, since decoding them singly would break
        // multi-byte characters.
        QByteArray utf8;
        QString text;
        const auto flush = [&] {
            text += QString::fromUtf8(utf8);
            utf8.clear();
        };
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                flush();
                return text;
            }
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char escape = text_[at_++];
            switch (escape) {
            case '"': utf8 += '"'; break;
            case '\\': utf8 += '\\'; break;
            case '/': utf8 += '/'; break;
            case 'b': utf8 += '\b'; break;
            case 'f': utf8 += '\f'; break;
            case 'n': utf8 += '\n'; break;
            case 'r': utf8 += '\r'; break;
            case 't': utf8 += '\t'; break;
            case 'u': {
                char16_t unit = 0;
                if (!read_unit(unit)) return std::nullopt;
                flush();
                text += QChar(unit);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // The input ended before the closing quote.
        return std::nullopt;
    }

    // Held by reference, so the bytes must outlive the Reader.
    const QByteArray& text_;
    qsizetype at_ = 0;
};

}  // namespace

QByteArray record_json(const ResultItem& item) {
    QByteArray out = "{";
    bool first = true;
    for (const ItemEntry& entry : item) {
        if (!first) out += ", ";
        first = false;
        append_string(out, entry.key);
        out += ": ";
        if (const auto* text = std::get_if<QString>(&entry.value)) {
            append_string(out, *text);
        } else if (const auto* list = std::get_if<QStringList>(&entry.value)) {
            out += '[';
            for (qsizetype i = 0; i < list->size(); ++i) {
                if (i) out += ", ";
                append_string(out, list->at(i));
            }
            out += ']';
        } else {
            out += "null";
        }
    }
    return out + '}';
}

std::optional<ResultItem> parse_record_json(const QByteArray& json, bool record) {
    return Reader(json).object(record);
}

}  // namespace zimbrel::crawl
