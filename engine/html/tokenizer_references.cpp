// The character reference states: a machine of their own that the data, RCDATA and
// attribute value states enter at '&' and that returns to the state it came from.
#include <algorithm>
#include <string_view>

#include "engine/html/named_references.h"
#include "engine/html/tokenizer.h"
#include "engine/html/tokenizer_steps.h"

namespace zimbrel::html {

using namespace tokenizer_steps;

namespace {

// The longest named reference that the input starts with; 0 when there is none.
std::size_t match_named_reference(std::string_view input, std::string_view& value)
{
    // Narrows one range of the sorted table a character at a time, instead of searching again for
    // each possible length. value is written only when a name matches in full.
    const auto table = named_references();
    std::size_t lo = 0, hi = table.size(), best = 0;
    // Every entry in [lo, hi) starts with input[0, i); a sorted table puts the one equal to it first.
    for (std::size_t i = 0;; ++i) {
        if (lo < hi && table[lo].name.size() == i) {
            // A longer match replaces a shorter one, but the shorter stays as the fallback:
            // "notit;" matches "not", since the remaining candidates such as "notin;" fail at the
            // next letter. The matched entry then leaves the range, as it has no character at
            // index i for the searches below to read.
            best = i;
            value = table[lo].value;
            ++lo;
        }
        if (lo >= hi || i >= input.size())
            return best;
        const auto c = static_cast<unsigned char>(input[i]);
        const auto at = [i](const NamedReference& r) { return static_cast<unsigned char>(r.name[i]); };
        // The names in the range agree in their first i characters, so they are ordered by
        // character i, and two binary searches cut out those that have c there. Without any, the
        // range is empty and the next round returns best.
        const auto first = std::partition_point(table.begin() + lo, table.begin() + hi,
                                                [&](const NamedReference& r) { return at(r) < c; });
        const auto last = std::partition_point(first, table.begin() + hi,
                                               [&](const NamedReference& r) { return at(r) == c; });
        lo = first - table.begin();
        hi = last - table.begin();
    }
}

// Writes one to four bytes to out, which must have room for four, and returns their number. It
// checks neither surrogates nor the upper limit, so the caller has to exclude them. U+20AC becomes
// E2 82 AC.
std::size_t encode_utf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

// While a reference is being read, state_ holds one of the reference states, so only return_state_
// tells where its result belongs.
bool Tokenizer::consumed_as_part_of_attribute() const
{
    return return_state_ == State::AttributeValueDoubleQuoted || return_state_ == State::AttributeValueSingleQuoted ||
           return_state_ == State::AttributeValueUnquoted;
}

// For characters that stay as written. They go to the newest attribute's value or to the text run,
// so an attribute must be open when the reference began in a value.
void Tokenizer::flush_reference_input(std::size_t from, std::size_t to)
{
    if (consumed_as_part_of_attribute())
        append_input(attributes_.back().value, tag_buffer_, from, to);
    else
        emit_input(from, to);
}

// The counterpart for decoded characters, which do not stand in the input in that form.
void Tokenizer::flush_reference_bytes(std::string_view bytes)
{
    if (consumed_as_part_of_attribute())
        append_bytes(attributes_.back().value, tag_buffer_, bytes);
    else
        append_bytes(text_, text_buffer_, bytes);
}

void Tokenizer::character_reference_step()
{
    const std::string_view in = input_;
    const std::size_t size = in.size();
    switch (state_) {
    case State::CharacterReference: {
        const int c = consume();
        if (is_alnum(c)) {
            reconsume();
            state_ = State::NamedCharacterReference;
        } else if (c == '#') {
            state_ = State::NumericCharacterReference;
        } else {
            // The '&' was held back until now. In "a & b" it turns out to be plain text, and the
            // space is read again in the state that the reference came from.
            flush_reference_input(reference_begin_, reference_begin_ + 1);
            reconsume();
            state_ = return_state_;
        }
        break;
    }
    case State::NamedCharacterReference: {
        std::string_view value;
        const std::size_t length = match_named_reference(in.substr(pos_), value);
        if (length == 0) {
            // pos_ is just after the '&' here, so only the '&' is written. AmbiguousAmpersand then
            // passes on the letters and digits after it.
            flush_reference_input(reference_begin_, pos_);
            state_ = State::AmbiguousAmpersand;
            break;
        }
        const std::size_t end = pos_ + length;
        pos_ = end;
        state_ = return_state_;
        // Keeps query strings in attributes intact: in "?a=1&copy=2" the name lacks its ';' and
        // '=' follows, so "&copy" stays as written. In text the same characters are decoded.
        const bool historical = consumed_as_part_of_attribute() && in[end - 1] != ';' && end < size &&
                                (in[end] == '=' || is_alnum(in[end]));
        if (historical)
            flush_reference_input(reference_begin_, end);
        else
            flush_reference_bytes(value);
        break;
    }
    case State::AmbiguousAmpersand: {
        const int c = consume();
        if (is_alnum(c)) {
            flush_reference_input(at_, pos_);
        } else {
            reconsume();
            state_ = return_state_;
        }
        break;
    }
    case State::NumericCharacterReference: {
        // Must be cleared for each reference, because the digit states only add to it.
        character_reference_code_ = 0;
        const int c = consume();
        if (c == 'x' || c == 'X') {
            state_ = State::HexadecimalCharacterReferenceStart;
        } else {
            reconsume();
            state_ = State::DecimalCharacterReferenceStart;
        }
        break;
    }
    case State::HexadecimalCharacterReferenceStart:
    case State::DecimalCharacterReferenceStart: {
        const bool hex = state_ == State::HexadecimalCharacterReferenceStart;
        const int c = consume();
        // Done before the test because the character is read again in both outcomes. at_ still
        // marks it, so a failed reference puts back exactly "&#" or "&#x", in the case in which it
        // was written.
        reconsume();
        if (hex ? is_hex(c) : is_digit(c)) {
            state_ = hex ? State::HexadecimalCharacterReference : State::DecimalCharacterReference;
        } else {
            flush_reference_input(reference_begin_, at_);
            state_ = return_state_;
        }
        break;
    }
    case State::HexadecimalCharacterReference:
    case State::DecimalCharacterReference: {
        const bool hex = state_ == State::HexadecimalCharacterReference;
        const int c = consume();
        if (hex ? is_hex(c) : is_digit(c)) {
            // Each digit shifts the value by the base: "&#x41;" gives 4, then 4 * 16 + 1 = 65.
            // Because of the cap, the largest intermediate value is 0x110000 * 16 + 15, which fits
            // in 32 bits however many digits follow.
            const std::uint32_t digit = is_digit(c) ? c - '0' : (to_lower(c) - 'a' + 10);
            // Saturates just past the last code point: the value only has to stay out of range.
            character_reference_code_ = std::min<std::uint32_t>(character_reference_code_ * (hex ? 16 : 10) + digit,
                                                               0x110000);
        } else if (c == ';') {
            // The ';' belongs to the reference and stays consumed; any other character ends the
            // number too, but is left for the return state.
            state_ = State::NumericCharacterReferenceEnd;
        } else {
            reconsume();
            state_ = State::NumericCharacterReferenceEnd;
        }
        break;
    }
    case State::NumericCharacterReferenceEnd: {
        char32_t cp = character_reference_code_;
        // Zero, values past the last code point (including the saturated one) and surrogates,
        // which have no valid UTF-8 form, become U+FFFD. This also keeps cp within what
        // encode_utf8 can write.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        else
            cp = numeric_reference_replacement(cp);
        char utf8[4];
        // encode_utf8 fills the array and returns the length while the view is being built, so the
        // view covers just the bytes written. This state consumes no input.
        flush_reference_bytes(std::string_view(utf8, encode_utf8(cp, utf8)));
        state_ = return_state_;
        break;
    }
    default:
        break;
    }
}

}  // namespace zimbrel::html
