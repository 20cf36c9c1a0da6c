/*
 * Reads a CSS selector at the lexical level: the raw text is first stripped of comments, then cut
 * into identifiers, strings, integers and keywords that come out as UTF-8. SelectorText does the
 * first step and records for each character it keeps where that stood in the source.
 * SelectorReader then moves one cursor, pos_, over the stripped text, and its token methods leave
 * the cursor just past what they took. Errors go through fail, which maps the cursor position back
 * to the source and throws SelectorError. The reader holds a view and a reference into the
 * SelectorText, which therefore has to outlive it.
 */
#include "engine/css/selector_reader.h"

#include "engine/css/ascii.h"
#include "engine/css/selector.h"

#include <algorithm>

namespace zimbrel::css {

namespace {

bool is_space(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool is_newline(QChar c) { return c == u'\n' || c == u'\r' || c == u'\f'; }
bool is_hex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Valid only for characters that is_hex accepts. Setting bit 0x20 folds upper case to lower, so
// 'B' (0x42) becomes 'b' (0x62) and yields 11.
char32_t hex_value(char16_t c) { return c <= u'9' ? char32_t(c - u'0') : char32_t((c | 0x20) - u'a' + 10); }
bool is_name_start(char16_t c) {
    // Everything from 0x80 up counts, surrogate halves included, so characters outside the BMP can
    // stand in names.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}
bool is_name_char(char16_t c) { return is_name_start(c) || (c >= u'0' && c <= u'9') || c == u'-'; }

// The lead byte carries the high bits and each following byte six more: U+00E9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

SelectorText::SelectorText(QStringView from) : source(from) {
    text.reserve(from.size());
    origin.reserve(std::size_t(from.size()) + 1);
    // The two containers grow together, which keeps origin[i] valid for each text[i].
    const auto keep = [&](qsizetype at) {
        text.append(from[at].isNull() ? QChar(0xFFFD) : from[at]);
        origin.push_back(at);
    };
    QChar quote;
    for (qsizetype i = 0; i < from.size();) {
        const QChar c = from[i];
        if (c == u'\\' && i + 1 < from.size()) {
            // An escaped character is never a quote or the start of a comment.
            keep(i);
            keep(i + 1);
            i += 2;
        } else if (!quote.isNull()) {
            // An unescaped line break ends the quoted state too, so comments after it are dropped
            // again; string_token rejects such a string later.
            if (c == quote || is_newline(c)) quote = QChar();
            keep(i++);
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            keep(i++);
        } else if (c == u'/' && i + 1 < from.size() && from[i + 1] == u'*') {
            const qsizetype close = from.indexOf(u"*/", i + 2);
            const qsizetype end = close < 0 ? from.size() : close + 2;
            if (joined_at < 0 && !text.isEmpty() && end < from.size() && is_name_char(text.back().unicode()) &&
                is_name_char(from[end].unicode()))
                joined_at = i;
            i = end;
        } else {
            keep(i++);
        }
    }
    // The extra entry gives an error at the end of the text a source position.
    origin.push_back(from.size());
}

bool SelectorReader::consume(char16_t c) {
    if (!peek_is(c)) return false;
    ++pos_;
    return true;
}

bool SelectorReader::skip_space() {
    const qsizetype from = pos_;
    while (!at_end() && is_space(peek())) ++pos_;
    return pos_ > from;
}

// A backslash that is not followed by a line break.
bool SelectorReader::valid_escape_at(qsizetype at) const {
    return at < s_.size() && s_[at] == u'\\' && !(at + 1 < s_.size() && is_newline(s_[at + 1]));
}

// A dash starts an identifier only if a name start, a second dash or an escape follows: "-a" and
// "--x" do, "-1" and a lone "-" do not.
bool SelectorReader::at_ident_start() const {
    if (at_end()) return false;
    const char16_t c = s_[pos_].unicode();
    if (is_name_start(c) || valid_escape_at(pos_)) return true;
    if (c != u'-' || pos_ + 1 >= s_.size()) return false;
    const char16_t next = s_[pos_ + 1].unicode();
    return is_name_start(next) || next == u'-' || valid_escape_at(pos_ + 1);
}

// Takes one character, which is two units for a surrogate pair, and moves past it. The cursor must
// not be at the end.
void SelectorReader::append_code_point(std::string& out) {
    char32_t c = s_[pos_].unicode();
    if (QChar::isHighSurrogate(c) && pos_ + 1 < s_.size() && s_[pos_ + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(char16_t(c), s_[pos_ + 1].unicode());
        ++pos_;
    }
    ++pos_;
    append_utf8(out, c);
}

// After the backslash: up to six hex digits and one white space, or any other
// character as itself. Zero, surrogates and values past U+10FFFF read as U+FFFD.
char32_t SelectorReader::escape() {
    if (at_end()) return 0xFFFD;
    if (!is_hex(peek().unicode())) {
        char32_t c = s_[pos_].unicode();
        if (QChar::isHighSurrogate(c) && pos_ + 1 < s_.size() && s_[pos_ + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), s_[pos_ + 1].unicode());
            ++pos_;
        }
        ++pos_;
        return c;
    }
    char32_t value = 0;
    // Six digits give at most 0xFFFFFF, so the value cannot overflow before the range check below.
    for (int i = 0; i < 6 && !at_end() && is_hex(peek().unicode()); ++i, ++pos_) value = value * 16 + hex_value(peek().unicode());
    if (!at_end() && is_space(peek())) {
        // CR LF counts as the one white space that ends the escape. In "\41 b" the space is
        // swallowed and the result is "Ab".
        if (peek() == u'\r' && next_is(u'\n')) ++pos_;
        ++pos_;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0xFFFD;
    return value;
}

// Does not check how the name starts, so callers that need a true identifier test at_ident_start
// first. Returns an empty string, with the cursor unmoved, when no name character or escape is
// here.
std::string SelectorReader::ident() {
    std::string out;
    while (!at_end()) {
        if (valid_escape_at(pos_)) {
            ++pos_;
            append_utf8(out, escape());
        } else if (is_name_char(peek().unicode())) {
            append_code_point(out);
        } else {
            break;
        }
    }
    return out;
}

std::string SelectorReader::name_characters() { return ident(); }

std::string SelectorReader::string_token() {
    // Kept so that an unclosed string is reported at its opening quote and not at the end of the
    // text.
    const qsizetype open = pos_;
    const QChar quote = s_[pos_++];
    std::string out;
    for (;;) {
        if (at_end()) fail(QStringLiteral("unclosed string"), open);
        const QChar c = peek();
        if (c == quote) {
            ++pos_;
            return out;
        }
        if (is_newline(c)) fail(QStringLiteral("line break inside a string"), pos_);
        if (c != u'\\') {
            append_code_point(out);
            continue;
        }
        ++pos_;
        // Returns to the end check at the top of the loop, which reports the string as unclosed.
        if (at_end()) continue;
        if (peek() == u'\r') {
            // An escaped line break continues the string on the next line.
            ++pos_;
            consume(u'\n');
        } else if (is_newline(peek())) {
            ++pos_;
        } else {
            append_utf8(out, escape());
        }
    }
}

// Reads digits only, no sign; without a digit the cursor stays put.
std::optional<std::int64_t> SelectorReader::integer() {
    if (at_end() || peek() < u'0' || peek() > u'9') return std::nullopt;
    std::int64_t value = 0;
    while (!at_end() && peek() >= u'0' && peek() <= u'9') {
        // CSS clamps huge integers; no position on a page comes near this.
        if (value < 1000000000) value = value * 10 + (peek().unicode() - u'0');
        ++pos_;
    }
    return value;
}

// The word must be given in lower case, since only the text is folded. The cursor moves only on a
// full match, so a caller can try one word after another.
bool SelectorReader::keyword(const char* word) {
    qsizetype i = 0;
    for (; word[i]; ++i) {
        if (pos_ + i >= s_.size()) return false;
        const char16_t c = s_[pos_ + i].unicode();
        // The range test has to come before the narrowing to char, which would turn U+016F into
        // 'o'.
        if (c > 0x7F || ascii_lower(char(c)) != word[i]) return false;
    }
    if (pos_ + i < s_.size() && is_name_char(s_[pos_ + i].unicode())) return false;
    pos_ += i;
    return true;
}

QString SelectorReader::unexpected() const {
    if (at_end()) return QStringLiteral("unexpected end of selector");
    return QStringLiteral("unexpected '%1'").arg(s_[pos_]);
}

void SelectorReader::fail(const QString& what, qsizetype at) const {
    // Positions past the end fall on the last entry of origin, the end of the source.
    fail_at_source(what, text_.origin[std::size_t(std::min(at, s_.size()))]);
}

void SelectorReader::fail_at_source(const QString& what, qsizetype source_at) const {
    // The text ends up in a message box: a selector of many kilobytes is cut, the
    // position still tells where the fault is.
    const QStringView source = text_.source;
    qsizetype kept = 200;
    QString shown = source.toString();
    if (source.size() > kept) {
        // Cutting after a high surrogate would split a pair, so the cut moves one unit back.
        if (source[kept - 1].isHighSurrogate()) --kept;
        shown = source.first(kept).toString() + QStringLiteral("...");
    }
    // One arg() call, so that a % in the user's selector is never taken as a marker.
    throw SelectorError(QStringLiteral("Invalid selector: %1 at position %2 in '%3'")
                            .arg(what, QString::number(source_at), shown));
}

}  // namespace zimbrel::css
