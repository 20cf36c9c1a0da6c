#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zimbrel::css {

// A selector after the preprocessing of CSS Syntax: NUL read as U+FFFD and comments
// dropped (outside strings), with where each remaining character stood in the original.
struct SelectorText {
    explicit SelectorText(QStringView source);
    QStringView source;
    QString text;
    std::vector<qsizetype> origin;  // origin[i]: the position in source of text[i]; one past the end last
    qsizetype joined_at = -1;       // a comment between two name characters, which it cannot join
};

// The lexical level of selectors, after CSS Syntax: white space, identifiers and
// strings with their escapes, integers. Names and values come out as UTF-8, as the tree
// holds them. Positions count characters of the selector as the user wrote it from 0.
class SelectorReader {
public:
    explicit SelectorReader(const SelectorText& text) : s_(text.text), text_(text) {}

protected:
    bool at_end() const { return pos_ >= s_.size(); }
    QChar peek() const { return s_[pos_]; }
    bool peek_is(char16_t c) const { return !at_end() && s_[pos_] == c; }
    bool next_is(char16_t c) const { return pos_ + 1 < s_.size() && s_[pos_ + 1] == c; }
    QChar previous() const { return s_[pos_ - 1]; }
    qsizetype position() const { return pos_; }
    void set_position(qsizetype at) { pos_ = at; }
    void advance(qsizetype by = 1) { pos_ += by; }

    bool consume(char16_t c);
    // True when there was white space.
    bool skip_space();
    bool at_ident_start() const;
    bool at_string_start() const { return peek_is(u'"') || peek_is(u'\''); }
    std::string ident();
    // An identifier that may also start with digits or a dash, as language subtags do.
    std::string name_characters();
    std::string string_token();
    std::optional<std::int64_t> integer();
    // An ASCII keyword such as "odd", case-insensitively, not followed by a name character.
    bool keyword(const char* word);

    QString unexpected() const;
    [[noreturn]] void fail(const QString& what, qsizetype at) const;
    // With a position in the selector as the user wrote it, before comments were dropped.
    [[noreturn]] void fail_at_source(const QString& what, qsizetype source_at) const;

private:
    bool valid_escape_at(qsizetype at) const;
    void append_code_point(std::string& out);
    char32_t escape();

    QStringView s_;
    const SelectorText& text_;
    qsizetype pos_ = 0;
};

}  // namespace zimbrel::css
