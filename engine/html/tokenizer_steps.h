#pragma once

// What the tokenizer's files share: the character classes of its states and the steps that
// every state takes (reading a character, growing a piece of text, handing over a token),
// inline so that the hot loop keeps them in place.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/html/ascii.h"
#include "engine/html/tokenizer.h"

#if defined(__GNUC__)
#define ZIMBREL_HOT_INLINE inline __attribute__((always_inline))
#else
#define ZIMBREL_HOT_INLINE inline
#endif

namespace zimbrel::html {
namespace tokenizer_steps {

inline constexpr int kEof = -1;
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Attributes compared one by one before the tag switches to a hash set of names.
inline constexpr std::size_t kLinearAttributeCheck = 16;

// No CR: the input stream preprocessing has already made every CR an LF.
constexpr bool is_whitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char to_lower(int c) { return ascii_lower(static_cast<char>(c)); }

inline bool starts_with_ignoring_case(std::string_view input, std::size_t at, std::string_view word)
{
    return equals_ignoring_ascii_case(input.substr(at, word.size()), word);
}

}  // namespace tokenizer_steps

// The input stream preprocessing happens here: CR LF and a lone CR both read as one LF.
ZIMBREL_HOT_INLINE int Tokenizer::consume()
{
    at_ = pos_;
    if (pos_ >= input_.size())
        return tokenizer_steps::kEof;
    const auto c = static_cast<unsigned char>(input_[pos_++]);
    if (c != '\r')
        return c;
    if (pos_ < input_.size() && input_[pos_] == '\n')
        ++pos_;
    return '\n';
}

ZIMBREL_HOT_INLINE void Tokenizer::append_input(Piece& piece, std::string& buffer, std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    if (!piece.in_buffer) {
        if (piece.length == 0) {
            piece.begin = from;
            piece.length = to - from;
            return;
        }
        if (piece.begin + piece.length == from) {
            piece.length += to - from;
            return;
        }
        to_buffer(piece, buffer);
    }
    buffer.append(input_.data() + from, to - from);
    piece.length += to - from;
}

// Keeps the piece a view whenever the input holds c where the view would continue: the result
// is the same text wherever c came from.
ZIMBREL_HOT_INLINE void Tokenizer::append_char(Piece& piece, std::string& buffer, char c, std::size_t anchor)
{
    if (!piece.in_buffer) {
        if (piece.length == 0) {
            if (anchor < input_.size() && input_[anchor] == c) {
                piece.begin = anchor;
                piece.length = 1;
                return;
            }
        } else if (piece.begin + piece.length < input_.size() && input_[piece.begin + piece.length] == c) {
            ++piece.length;
            return;
        }
        to_buffer(piece, buffer);
    }
    buffer.push_back(c);
    ++piece.length;
}

ZIMBREL_HOT_INLINE std::string_view Tokenizer::view(const Piece& piece, const std::string& buffer) const
{
    if (piece.in_buffer)
        return std::string_view(buffer).substr(piece.begin, piece.length);
    return input_.substr(piece.begin, piece.length);
}

ZIMBREL_HOT_INLINE void Tokenizer::push(Ready what)
{
    // Text can only come first: every other token ends the run of text before it.
    if (what != Ready::Text && text_.length > 0 && ready_count_ == 0)
        ready_[ready_count_++] = Ready::Text;
    ready_[ready_count_++] = what;
}

}  // namespace zimbrel::html
