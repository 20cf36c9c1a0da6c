#include "tokenizer.h"

#include "ascii.h"
#include "named_references.h"
#include "text_scan.h"

#include <algorithm>
#include <functional>

#if defined(__GNUC__)
#define ZIMBREL_HOT_INLINE inline __attribute__((always_inline))
#else
#define ZIMBREL_HOT_INLINE inline
#endif

namespace zimbrel::html {
namespace {

constexpr int kEof = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Attributes compared one by one before the tag switches to a hash set of names.
constexpr std::size_t kLinearAttributeCheck = 16;

// No CR: the input stream preprocessing has already made every CR an LF.
constexpr bool is_whitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(int c) { return ascii_lower(static_cast<char>(c)); }


bool starts_with_ignoring_case(std::string_view input, std::size_t at, std::string_view word)
{
    return equals_ignoring_ascii_case(input.substr(at, word.size()), word);
}

// The longest named reference that the input starts with; 0 when there is none.
std::size_t match_named_reference(std::string_view input, std::string_view& value)
{
    const auto table = named_references();
    std::size_t lo = 0, hi = table.size(), best = 0;
    // Every entry in [lo, hi) starts with input[0, i); a sorted table puts the one equal to it first.
    for (std::size_t i = 0;; ++i) {
        if (lo < hi && table[lo].name.size() == i) {
            best = i;
            value = table[lo].value;
            ++lo;
        }
        if (lo >= hi || i >= input.size())
            return best;
        const auto c = static_cast<unsigned char>(input[i]);
        const auto at = [i](const NamedReference& r) { return static_cast<unsigned char>(r.name[i]); };
        const auto first = std::partition_point(table.begin() + lo, table.begin() + hi,
                                                [&](const NamedReference& r) { return at(r) < c; });
        const auto last = std::partition_point(first, table.begin() + hi,
                                               [&](const NamedReference& r) { return at(r) == c; });
        lo = first - table.begin();
        hi = last - table.begin();
    }
}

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

Tokenizer::Tokenizer(std::string_view input) : input_(input) {}

void Tokenizer::set_state(TokenizerState state)
{
    switch (state) {
    case TokenizerState::Data: state_ = State::Data; break;
    case TokenizerState::RCDATA: state_ = State::RCDATA; break;
    case TokenizerState::RAWTEXT: state_ = State::RAWTEXT; break;
    case TokenizerState::ScriptData: state_ = State::ScriptData; break;
    case TokenizerState::PLAINTEXT: state_ = State::PLAINTEXT; break;
    }
}

void Tokenizer::set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

void Tokenizer::set_last_start_tag(std::string_view lower_name)
{
    last_start_tag_copy_.assign(lower_name);
    last_start_tag_ = last_start_tag_copy_;
}

std::size_t Tokenizer::position() const { return pos_; }

bool Tokenizer::next(Token& token)
{
    if (ready_index_ == ready_count_) {
        if (eof_delivered_)
            return false;
        ready_count_ = ready_index_ = 0;
        text_ = {};
        text_buffer_.clear();
        run();
    }
    deliver(ready_[ready_index_++], token);
    return true;
}

void Tokenizer::deliver(Ready what, Token& token)
{
    // One field at a time: a chained assignment reads back what it just stored, and that
    // stalled store forwarding on every token.
    token.attributes.clear();
    token.self_closing = false;
    token.force_quirks = false;
    token.has_public_id = false;
    token.has_system_id = false;
    token.processing_instruction = false;
    token.name = {};
    token.data = {};
    token.public_id = {};
    token.system_id = {};
    switch (what) {
    case Ready::Text:
        token.type = TokenType::Character;
        token.data = view(text_, text_buffer_);
        break;
    case Ready::Nul:
        token.type = TokenType::Character;
        token.data = input_.substr(nul_at_, 1);
        break;
    case Ready::Tag:
        token.type = tag_is_end_ ? TokenType::EndTag : TokenType::StartTag;
        token.name = view(tag_name_, tag_buffer_);
        token.self_closing = self_closing_;
        for (const PendingAttribute& a : attributes_)
            token.attributes.push_back({view(a.name, tag_buffer_), view(a.value, tag_buffer_)});
        break;
    case Ready::Comment:
        token.type = TokenType::Comment;
        token.data = view(comment_, comment_buffer_);
        break;
    case Ready::ProcessingInstruction:
        token.type = TokenType::Comment;
        token.processing_instruction = true;
        token.name = instruction_target_;
        token.data = view(comment_, comment_buffer_);
        break;
    case Ready::Doctype:
        token.type = TokenType::Doctype;
        token.name = doctype_name_;
        token.force_quirks = force_quirks_;
        token.has_public_id = has_public_id_;
        token.has_system_id = has_system_id_;
        token.public_id = public_id_;
        token.system_id = system_id_;
        break;
    case Ready::EndOfFile:
        token.type = TokenType::EndOfFile;
        eof_delivered_ = true;
        break;
    }
}

// The input stream preprocessing happens here: CR LF and a lone CR both read as one LF.
ZIMBREL_HOT_INLINE int Tokenizer::consume()
{
    at_ = pos_;
    if (pos_ >= input_.size())
        return kEof;
    const auto c = static_cast<unsigned char>(input_[pos_++]);
    if (c != '\r')
        return c;
    if (pos_ < input_.size() && input_[pos_] == '\n')
        ++pos_;
    return '\n';
}

void Tokenizer::to_buffer(Piece& piece, std::string& buffer)
{
    if (piece.in_buffer)
        return;
    const std::size_t begin = buffer.size();
    buffer.append(input_.data() + piece.begin, piece.length);
    piece.begin = begin;
    piece.in_buffer = true;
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

void Tokenizer::append_bytes(Piece& piece, std::string& buffer, std::string_view bytes)
{
    to_buffer(piece, buffer);
    buffer.append(bytes);
    piece.length += bytes.size();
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

void Tokenizer::emit_replacement() { append_bytes(text_, text_buffer_, kReplacement); }

void Tokenizer::emit_nul()
{
    nul_at_ = at_;
    push(Ready::Nul);
}

void Tokenizer::create_tag(bool end_tag)
{
    tag_is_end_ = end_tag;
    self_closing_ = false;
    tag_name_ = {};
    tag_buffer_.clear();
    attributes_.clear();
    attribute_dropped_ = false;
    if (hashed_attributes_ > 0) {
        attribute_slots_.clear();
        hashed_attributes_ = 0;
    }
}

void Tokenizer::append_tag_name(int c)
{
    if (c == 0)
        append_bytes(tag_name_, tag_buffer_, kReplacement);
    else
        append_char(tag_name_, tag_buffer_, to_lower(c), at_);
}

void Tokenizer::start_attribute()
{
    if (attribute_dropped_) {
        attributes_.pop_back();
        attribute_dropped_ = false;
    }
    attributes_.emplace_back();
}

// The duplicate check happens when the attribute name state is left, as the standard places it.
void Tokenizer::leave_attribute_name()
{
    const std::string_view name = view(attributes_.back().name, tag_buffer_);
    const std::size_t earlier = attributes_.size() - 1;
    if (earlier < kLinearAttributeCheck) {
        for (std::size_t i = 0; i < earlier; ++i) {
            if (view(attributes_[i].name, tag_buffer_) == name) {
                attribute_dropped_ = true;
                return;
            }
        }
        return;
    }
    if (hashed_attributes_ == 0) {
        for (std::size_t i = 0; i < earlier; ++i)
            insert_attribute_name(static_cast<std::uint32_t>(i));
    }
    attribute_dropped_ = !insert_attribute_name(static_cast<std::uint32_t>(earlier));
}

bool Tokenizer::insert_attribute_name(std::uint32_t index)
{
    // Kept at most half full, so that a probe run stays short; the stored hashes spare both
    // the rehash and most comparisons a visit to the attributes themselves.
    if (2 * (hashed_attributes_ + 1) > attribute_slots_.size()) {
        std::vector<std::uint64_t> old = std::move(attribute_slots_);
        attribute_slots_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
        const std::size_t mask = attribute_slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t at = static_cast<std::size_t>(slot >> 32) & mask;
            while (attribute_slots_[at] != 0)
                at = (at + 1) & mask;
            attribute_slots_[at] = slot;
        }
    }
    const std::string_view name = view(attributes_[index].name, tag_buffer_);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    const std::uint64_t entry = (std::uint64_t{hash} << 32) | (std::uint64_t{index} + 1);
    const std::size_t mask = attribute_slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = attribute_slots_[at];
        if (slot == 0) {
            attribute_slots_[at] = entry;
            ++hashed_attributes_;
            return true;
        }
        if ((slot >> 32) == hash && view(attributes_[(slot & 0xFFFFFFFF) - 1].name, tag_buffer_) == name)
            return false;
    }
}

void Tokenizer::append_attribute_name(int c)
{
    Piece& name = attributes_.back().name;
    if (c == 0)
        append_bytes(name, tag_buffer_, kReplacement);
    else
        append_char(name, tag_buffer_, to_lower(c), at_);
}

void Tokenizer::append_attribute_value(int c)
{
    Piece& value = attributes_.back().value;
    if (c == 0)
        append_bytes(value, tag_buffer_, kReplacement);
    else
        append_char(value, tag_buffer_, static_cast<char>(c), at_);
}

void Tokenizer::emit_tag()
{
    if (attribute_dropped_) {
        attributes_.pop_back();
        attribute_dropped_ = false;
    }
    if (!tag_is_end_ && tag_name_.in_buffer) {
        last_start_tag_copy_.assign(view(tag_name_, tag_buffer_));
        last_start_tag_ = last_start_tag_copy_;
    } else if (!tag_is_end_) {
        last_start_tag_ = view(tag_name_, tag_buffer_);
    }
    push(Ready::Tag);
}

bool Tokenizer::appropriate_end_tag() const
{
    return !last_start_tag_.empty() && view(tag_name_, tag_buffer_) == last_start_tag_;
}

void Tokenizer::text_end_tag_name(State text_state)
{
    const int c = consume();
    if (is_whitespace(c) && appropriate_end_tag()) {
        state_ = State::BeforeAttributeName;
    } else if (c == '/' && appropriate_end_tag()) {
        state_ = State::SelfClosingStartTag;
    } else if (c == '>' && appropriate_end_tag()) {
        state_ = State::Data;
        emit_tag();
    } else if (is_alpha(c)) {
        append_tag_name(c);
    } else {
        // "</" and the temporary buffer are exactly the input from the '<' to here.
        emit_input(markup_begin_, at_);
        reconsume();
        state_ = text_state;
    }
}

void Tokenizer::create_comment()
{
    comment_ = {};
    comment_buffer_.clear();
}

// Processing instructions as Chromium 156 reads them. A target is an ASCII letter followed
// by letters, digits, '-' and '_', its case kept; white space after it is skipped, and the
// data runs to the first '>' (a '?' just before it is dropped). Any other character in the
// target, or a target of "xml" or "xml-stylesheet" in any case, makes the whole markup a
// bogus comment, as before processing instructions; an instruction that the input ends in
// leaves nothing.
bool Tokenizer::processing_instruction()
{
    const std::string_view in = input_;
    std::size_t i = pos_;
    const auto target_char = [&](std::size_t at) {
        const int c = static_cast<unsigned char>(in[at]);
        return is_alnum(c) || c == '-' || c == '_';
    };
    if (i < in.size() && !is_alpha(static_cast<unsigned char>(in[i])))
        return false;
    while (i < in.size() && target_char(i))
        ++i;
    if (i == in.size()) {
        pos_ = i;
        emit_eof();
        return true;
    }
    const std::string_view target = in.substr(pos_, i - pos_);
    if (!(is_ascii_space(in[i]) || in[i] == '?' || in[i] == '>') || equals_ignoring_ascii_case(target, "xml") ||
        equals_ignoring_ascii_case(target, "xml-stylesheet"))
        return false;
    while (i < in.size() && is_ascii_space(in[i]))
        ++i;
    std::size_t end = in.find('>', i);
    if (end == std::string_view::npos) {
        pos_ = in.size();
        emit_eof();
        return true;
    }
    pos_ = end + 1;
    if (end > i && in[end - 1] == '?')
        --end;
    create_comment();
    // The input stream's preprocessing and the NUL replacement, which the data state's
    // scanning does for text.
    for (std::size_t from = i; from < end;) {
        std::size_t stop = from;
        while (stop < end && in[stop] != '\0' && in[stop] != '\r')
            ++stop;
        append_input(comment_, comment_buffer_, from, stop);
        if (stop == end)
            break;
        if (in[stop] == '\0') {
            append_bytes(comment_, comment_buffer_, kReplacement);
        } else {
            append_char(comment_, comment_buffer_, '\n', stop);
            if (stop + 1 < end && in[stop + 1] == '\n')
                ++stop;
        }
        from = stop + 1;
    }
    instruction_target_ = target;
    state_ = State::Data;
    push(Ready::ProcessingInstruction);
    return true;
}

void Tokenizer::create_doctype()
{
    doctype_name_.clear();
    public_id_.clear();
    system_id_.clear();
    force_quirks_ = has_public_id_ = has_system_id_ = false;
}

void Tokenizer::doctype_eof()
{
    force_quirks_ = true;
    emit_doctype();
    emit_eof();
}

bool Tokenizer::consumed_as_part_of_attribute() const
{
    return return_state_ == State::AttributeValueDoubleQuoted || return_state_ == State::AttributeValueSingleQuoted ||
           return_state_ == State::AttributeValueUnquoted;
}

void Tokenizer::flush_reference_input(std::size_t from, std::size_t to)
{
    if (consumed_as_part_of_attribute())
        append_input(attributes_.back().value, tag_buffer_, from, to);
    else
        emit_input(from, to);
}

void Tokenizer::flush_reference_bytes(std::string_view bytes)
{
    if (consumed_as_part_of_attribute())
        append_bytes(attributes_.back().value, tag_buffer_, bytes);
    else
        append_bytes(text_, text_buffer_, bytes);
}

// The states that follow each other in every tag jump straight to the next one: a return to
// the one switch at the top made its indirect jump the slowest instruction of the loop.
void Tokenizer::run()
{
    const std::string_view in = input_;
    const std::size_t size = in.size();
    while (ready_count_ == 0) {
        switch (state_) {
        case State::Data: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '&');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '&') {
                return_state_ = State::Data;
                reference_begin_ = at_;
                state_ = State::CharacterReference;
            } else if (c == '<') {
                markup_begin_ = at_;
                state_ = State::TagOpen;
                goto tag_open;
            } else if (c == 0) {
                emit_nul();
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
            }
            break;
        }
        case State::RCDATA: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '&');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '&') {
                return_state_ = State::RCDATA;
                reference_begin_ = at_;
                state_ = State::CharacterReference;
            } else if (c == '<') {
                markup_begin_ = at_;
                state_ = State::RCDATALessThanSign;
            } else if (c == 0) {
                emit_replacement();
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
            }
            break;
        }
        case State::RAWTEXT:
        case State::ScriptData: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '<');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '<') {
                markup_begin_ = at_;
                state_ = state_ == State::RAWTEXT ? State::RAWTEXTLessThanSign : State::ScriptDataLessThanSign;
            } else if (c == 0) {
                emit_replacement();
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
            }
            break;
        }
        case State::PLAINTEXT: {
            const std::size_t stop = find_data_stop(in, pos_, '\0', '\0');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == 0)
                emit_replacement();
            else if (c == kEof)
                emit_eof();
            else
                emit_char(static_cast<char>(c));
            break;
        }
        case State::TagOpen:
        tag_open: {
            const int c = consume();
            if (c == '!') {
                state_ = State::MarkupDeclarationOpen;
            } else if (c == '/') {
                state_ = State::EndTagOpen;
                goto end_tag_open;
            } else if (is_alpha(c)) {
                create_tag(false);
                reconsume();
                state_ = State::TagName;
                goto tag_name;
            } else if (c == '?') {
                if (!processing_instruction()) {
                    create_comment();
                    reconsume();
                    state_ = State::BogusComment;
                }
            } else if (c == kEof) {
                emit_input(markup_begin_, markup_begin_ + 1);
                emit_eof();
            } else if (c == 0) {
                // Chromium keeps the NUL after a "<" as U+FFFD, where the data state alone drops it.
                emit_input(markup_begin_, markup_begin_ + 1);
                emit_replacement();
                state_ = State::Data;
            } else {
                emit_input(markup_begin_, markup_begin_ + 1);
                reconsume();
                state_ = State::Data;
            }
            break;
        }
        case State::EndTagOpen:
        end_tag_open: {
            const int c = consume();
            if (is_alpha(c)) {
                create_tag(true);
                reconsume();
                state_ = State::TagName;
                goto tag_name;
            } else if (c == '>') {
                state_ = State::Data;
            } else if (c == kEof) {
                emit_input(markup_begin_, markup_begin_ + 2);
                emit_eof();
            } else {
                create_comment();
                reconsume();
                state_ = State::BogusComment;
            }
            break;
        }
        case State::TagName:
        tag_name: {
            const std::size_t stop = find_name_stop(in, pos_, '/', '>', '>', true);
            append_input(tag_name_, tag_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::BeforeAttributeName;
                goto before_attribute_name;
            } else if (c == '/') {
                state_ = State::SelfClosingStartTag;
            } else if (c == '>') {
                state_ = State::Data;
                emit_tag();
            } else if (c == kEof) {
                emit_eof();
            } else {
                append_tag_name(c);
                goto tag_name;
            }
            break;
        }
        case State::RCDATALessThanSign:
        case State::RAWTEXTLessThanSign: {
            const State text = state_ == State::RCDATALessThanSign ? State::RCDATA : State::RAWTEXT;
            const int c = consume();
            if (c == '/') {
                temporary_buffer_.clear();
                state_ = text == State::RCDATA ? State::RCDATAEndTagOpen : State::RAWTEXTEndTagOpen;
            } else {
                emit_input(markup_begin_, markup_begin_ + 1);
                reconsume();
                state_ = text;
            }
            break;
        }
        case State::RCDATAEndTagOpen:
        case State::RAWTEXTEndTagOpen:
        case State::ScriptDataEndTagOpen:
        case State::ScriptDataEscapedEndTagOpen: {
            const int c = consume();
            State name_state = State::RCDATAEndTagName, text = State::RCDATA;
            if (state_ == State::RAWTEXTEndTagOpen) {
                name_state = State::RAWTEXTEndTagName;
                text = State::RAWTEXT;
            } else if (state_ == State::ScriptDataEndTagOpen) {
                name_state = State::ScriptDataEndTagName;
                text = State::ScriptData;
            } else if (state_ == State::ScriptDataEscapedEndTagOpen) {
                name_state = State::ScriptDataEscapedEndTagName;
                text = State::ScriptDataEscaped;
            }
            if (is_alpha(c)) {
                create_tag(true);
                reconsume();
                state_ = name_state;
            } else {
                emit_input(markup_begin_, markup_begin_ + 2);
                reconsume();
                state_ = text;
            }
            break;
        }
        case State::RCDATAEndTagName: text_end_tag_name(State::RCDATA); break;
        case State::RAWTEXTEndTagName: text_end_tag_name(State::RAWTEXT); break;
        case State::ScriptDataEndTagName: text_end_tag_name(State::ScriptData); break;
        case State::ScriptDataEscapedEndTagName: text_end_tag_name(State::ScriptDataEscaped); break;
        case State::ScriptDataLessThanSign: {
            const int c = consume();
            if (c == '/') {
                temporary_buffer_.clear();
                state_ = State::ScriptDataEndTagOpen;
            } else if (c == '!') {
                emit_input(markup_begin_, pos_);
                state_ = State::ScriptDataEscapeStart;
            } else {
                emit_input(markup_begin_, markup_begin_ + 1);
                reconsume();
                state_ = State::ScriptData;
            }
            break;
        }
        case State::ScriptDataEscapeStart:
        case State::ScriptDataEscapeStartDash: {
            const int c = consume();
            if (c == '-') {
                emit_char('-');
                state_ = state_ == State::ScriptDataEscapeStart ? State::ScriptDataEscapeStartDash
                                                                : State::ScriptDataEscapedDashDash;
            } else {
                reconsume();
                state_ = State::ScriptData;
            }
            break;
        }
        case State::ScriptDataEscaped: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '-');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '-') {
                emit_char('-');
                state_ = State::ScriptDataEscapedDash;
            } else if (c == '<') {
                markup_begin_ = at_;
                state_ = State::ScriptDataEscapedLessThanSign;
            } else if (c == 0) {
                emit_replacement();
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
            }
            break;
        }
        case State::ScriptDataEscapedDash:
        case State::ScriptDataEscapedDashDash: {
            const int c = consume();
            if (c == '-') {
                emit_char('-');
                state_ = State::ScriptDataEscapedDashDash;
            } else if (c == '<') {
                markup_begin_ = at_;
                state_ = State::ScriptDataEscapedLessThanSign;
            } else if (c == '>' && state_ == State::ScriptDataEscapedDashDash) {
                emit_char('>');
                state_ = State::ScriptData;
            } else if (c == 0) {
                emit_replacement();
                state_ = State::ScriptDataEscaped;
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
                state_ = State::ScriptDataEscaped;
            }
            break;
        }
        case State::ScriptDataEscapedLessThanSign: {
            const int c = consume();
            if (c == '/') {
                temporary_buffer_.clear();
                state_ = State::ScriptDataEscapedEndTagOpen;
            } else if (is_alpha(c)) {
                temporary_buffer_.clear();
                emit_input(markup_begin_, markup_begin_ + 1);
                reconsume();
                state_ = State::ScriptDataDoubleEscapeStart;
            } else {
                emit_input(markup_begin_, markup_begin_ + 1);
                reconsume();
                state_ = State::ScriptDataEscaped;
            }
            break;
        }
        case State::ScriptDataDoubleEscapeStart:
        case State::ScriptDataDoubleEscapeEnd: {
            const bool start = state_ == State::ScriptDataDoubleEscapeStart;
            const int c = consume();
            if (is_whitespace(c) || c == '/' || c == '>') {
                const bool script = temporary_buffer_ == "script";
                if (start)
                    state_ = script ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped;
                else
                    state_ = script ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
                emit_char(static_cast<char>(c));
            } else if (is_alpha(c)) {
                // Only "script" matters: seven letters already rule it out, and more need not be kept.
                if (temporary_buffer_.size() < 7)
                    temporary_buffer_.push_back(to_lower(c));
                emit_char(static_cast<char>(c));
            } else {
                reconsume();
                state_ = start ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
            }
            break;
        }
        case State::ScriptDataDoubleEscaped: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '-');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '-') {
                emit_char('-');
                state_ = State::ScriptDataDoubleEscapedDash;
            } else if (c == '<') {
                emit_char('<');
                state_ = State::ScriptDataDoubleEscapedLessThanSign;
            } else if (c == 0) {
                emit_replacement();
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
            }
            break;
        }
        case State::ScriptDataDoubleEscapedDash:
        case State::ScriptDataDoubleEscapedDashDash: {
            const int c = consume();
            if (c == '-') {
                emit_char('-');
                state_ = State::ScriptDataDoubleEscapedDashDash;
            } else if (c == '<') {
                emit_char('<');
                state_ = State::ScriptDataDoubleEscapedLessThanSign;
            } else if (c == '>' && state_ == State::ScriptDataDoubleEscapedDashDash) {
                emit_char('>');
                state_ = State::ScriptData;
            } else if (c == 0) {
                emit_replacement();
                state_ = State::ScriptDataDoubleEscaped;
            } else if (c == kEof) {
                emit_eof();
            } else {
                emit_char(static_cast<char>(c));
                state_ = State::ScriptDataDoubleEscaped;
            }
            break;
        }
        case State::ScriptDataDoubleEscapedLessThanSign: {
            const int c = consume();
            if (c == '/') {
                temporary_buffer_.clear();
                emit_char('/');
                state_ = State::ScriptDataDoubleEscapeEnd;
            } else {
                reconsume();
                state_ = State::ScriptDataDoubleEscaped;
            }
            break;
        }
        case State::BeforeAttributeName:
        before_attribute_name: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            if (c == '/' || c == '>' || c == kEof) {
                reconsume();
                state_ = State::AfterAttributeName;
            } else if (c == '=') {
                start_attribute();
                append_attribute_name(c);
                state_ = State::AttributeName;
            } else {
                start_attribute();
                reconsume();
                state_ = State::AttributeName;
                goto attribute_name;
            }
            break;
        }
        case State::AttributeName:
        attribute_name: {
            const std::size_t stop = find_name_stop(in, pos_, '/', '>', '=', true);
            append_input(attributes_.back().name, tag_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (is_whitespace(c) || c == '/' || c == '>' || c == kEof) {
                leave_attribute_name();
                reconsume();
                state_ = State::AfterAttributeName;
                goto after_attribute_name;
            } else if (c == '=') {
                leave_attribute_name();
                state_ = State::BeforeAttributeValue;
                goto before_attribute_value;
            } else {
                append_attribute_name(c);
            }
            break;
        }
        case State::AfterAttributeName:
        after_attribute_name: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            if (c == '/') {
                state_ = State::SelfClosingStartTag;
            } else if (c == '=') {
                state_ = State::BeforeAttributeValue;
            } else if (c == '>') {
                state_ = State::Data;
                emit_tag();
            } else if (c == kEof) {
                emit_eof();
            } else {
                start_attribute();
                reconsume();
                state_ = State::AttributeName;
            }
            break;
        }
        case State::BeforeAttributeValue:
        before_attribute_value: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            if (c == '"') {
                state_ = State::AttributeValueDoubleQuoted;
                goto attribute_value_quoted;
            } else if (c == '\'') {
                state_ = State::AttributeValueSingleQuoted;
                goto attribute_value_quoted;
            } else if (c == '>') {
                state_ = State::Data;
                emit_tag();
            } else {
                reconsume();
                state_ = State::AttributeValueUnquoted;
                goto attribute_value_unquoted;
            }
            break;
        }
        case State::AttributeValueDoubleQuoted:
        case State::AttributeValueSingleQuoted:
        attribute_value_quoted: {
            const char quote = state_ == State::AttributeValueDoubleQuoted ? '"' : '\'';
            const std::size_t stop = find_data_stop(in, pos_, quote, '&');
            append_input(attributes_.back().value, tag_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == quote) {
                state_ = State::AfterAttributeValueQuoted;
                goto after_attribute_value_quoted;
            } else if (c == '&') {
                return_state_ = state_;
                reference_begin_ = at_;
                state_ = State::CharacterReference;
            } else if (c == kEof) {
                emit_eof();
            } else {
                append_attribute_value(c);
            }
            break;
        }
        case State::AttributeValueUnquoted:
        attribute_value_unquoted: {
            const std::size_t stop = find_name_stop(in, pos_, '&', '>', '>', false);
            append_input(attributes_.back().value, tag_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::BeforeAttributeName;
                goto before_attribute_name;
            } else if (c == '&') {
                return_state_ = state_;
                reference_begin_ = at_;
                state_ = State::CharacterReference;
            } else if (c == '>') {
                state_ = State::Data;
                emit_tag();
            } else if (c == kEof) {
                emit_eof();
            } else {
                append_attribute_value(c);
            }
            break;
        }
        case State::AfterAttributeValueQuoted:
        after_attribute_value_quoted: {
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::BeforeAttributeName;
                goto before_attribute_name;
            } else if (c == '/') {
                state_ = State::SelfClosingStartTag;
            } else if (c == '>') {
                state_ = State::Data;
                emit_tag();
            } else if (c == kEof) {
                emit_eof();
            } else {
                reconsume();
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        case State::SelfClosingStartTag: {
            const int c = consume();
            if (c == '>') {
                self_closing_ = true;
                state_ = State::Data;
                emit_tag();
            } else if (c == kEof) {
                emit_eof();
            } else {
                reconsume();
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        case State::BogusComment: {
            const std::size_t stop = find_data_stop(in, pos_, '>', '>');
            append_input(comment_, comment_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '>') {
                state_ = State::Data;
                emit_comment();
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else if (c == 0) {
                append_bytes(comment_, comment_buffer_, kReplacement);
            } else {
                append_comment(c);
            }
            break;
        }
        case State::MarkupDeclarationOpen: {
            if (in.substr(pos_, 2) == "--") {
                pos_ += 2;
                create_comment();
                state_ = State::CommentStart;
            } else if (starts_with_ignoring_case(in, pos_, "DOCTYPE")) {
                pos_ += 7;
                state_ = State::DOCTYPE;
            } else if (in.substr(pos_, 7) == "[CDATA[") {
                // Whether CDATA is allowed depends on the tree as it stands after the text before it.
                if (text_.length > 0) {
                    push(Ready::Text);
                    break;
                }
                pos_ += 7;
                if (cdata_allowed_) {
                    state_ = State::CDATASection;
                } else {
                    create_comment();
                    append_input(comment_, comment_buffer_, pos_ - 7, pos_);
                    state_ = State::BogusComment;
                }
            } else {
                create_comment();
                state_ = State::BogusComment;
            }
            break;
        }
        case State::CommentStart: {
            const int c = consume();
            if (c == '-') {
                state_ = State::CommentStartDash;
            } else if (c == '>') {
                state_ = State::Data;
                emit_comment();
            } else {
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentStartDash: {
            const int c = consume();
            if (c == '-') {
                state_ = State::CommentEnd;
            } else if (c == '>') {
                state_ = State::Data;
                emit_comment();
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else {
                append_char(comment_, comment_buffer_, '-', at_ - 1);
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::Comment: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '-');
            append_input(comment_, comment_buffer_, pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '<') {
                append_comment(c);
                state_ = State::CommentLessThanSign;
            } else if (c == '-') {
                state_ = State::CommentEndDash;
            } else if (c == 0) {
                append_bytes(comment_, comment_buffer_, kReplacement);
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else {
                append_comment(c);
            }
            break;
        }
        case State::CommentLessThanSign: {
            const int c = consume();
            if (c == '!') {
                append_comment(c);
                state_ = State::CommentLessThanSignBang;
            } else if (c == '<') {
                append_comment(c);
            } else {
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentLessThanSignBang: {
            const int c = consume();
            if (c == '-') {
                state_ = State::CommentLessThanSignBangDash;
            } else {
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentLessThanSignBangDash: {
            const int c = consume();
            if (c == '-') {
                state_ = State::CommentLessThanSignBangDashDash;
            } else {
                reconsume();
                state_ = State::CommentEndDash;
            }
            break;
        }
        case State::CommentLessThanSignBangDashDash:
            // Both '>' and EOF go on to the comment end state, and so does a nested comment.
            state_ = State::CommentEnd;
            break;
        case State::CommentEndDash: {
            const int c = consume();
            if (c == '-') {
                state_ = State::CommentEnd;
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else {
                append_char(comment_, comment_buffer_, '-', at_ - 1);
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentEnd: {
            const int c = consume();
            if (c == '>') {
                state_ = State::Data;
                emit_comment();
            } else if (c == '!') {
                state_ = State::CommentEndBang;
            } else if (c == '-') {
                append_char(comment_, comment_buffer_, '-', at_);
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else {
                append_bytes(comment_, comment_buffer_, "--");
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentEndBang: {
            const int c = consume();
            if (c == '-') {
                append_bytes(comment_, comment_buffer_, "--!");
                state_ = State::CommentEndDash;
            } else if (c == '>') {
                state_ = State::Data;
                emit_comment();
            } else if (c == kEof) {
                emit_comment();
                emit_eof();
            } else {
                append_bytes(comment_, comment_buffer_, "--!");
                reconsume();
                state_ = State::Comment;
            }
            break;
        }
        case State::DOCTYPE: {
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::BeforeDOCTYPEName;
            } else if (c == kEof) {
                create_doctype();
                doctype_eof();
            } else {
                reconsume();
                state_ = State::BeforeDOCTYPEName;
            }
            break;
        }
        case State::BeforeDOCTYPEName: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            create_doctype();
            if (c == '>') {
                force_quirks_ = true;
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else {
                if (c == 0)
                    doctype_name_ = kReplacement;
                else
                    doctype_name_.push_back(to_lower(c));
                state_ = State::DOCTYPEName;
            }
            break;
        }
        case State::DOCTYPEName: {
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::AfterDOCTYPEName;
            } else if (c == '>') {
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else if (c == 0) {
                doctype_name_ += kReplacement;
            } else {
                doctype_name_.push_back(to_lower(c));
            }
            break;
        }
        case State::AfterDOCTYPEName: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            if (c == '>') {
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else if (starts_with_ignoring_case(in, at_, "PUBLIC")) {
                pos_ = at_ + 6;
                state_ = State::AfterDOCTYPEPublicKeyword;
            } else if (starts_with_ignoring_case(in, at_, "SYSTEM")) {
                pos_ = at_ + 6;
                state_ = State::AfterDOCTYPESystemKeyword;
            } else {
                force_quirks_ = true;
                reconsume();
                state_ = State::BogusDOCTYPE;
            }
            break;
        }
        case State::AfterDOCTYPEPublicKeyword:
        case State::BeforeDOCTYPEPublicIdentifier:
        case State::AfterDOCTYPESystemKeyword:
        case State::BeforeDOCTYPESystemIdentifier: {
            // The keyword states differ from the "before" states only in the parse errors they report.
            const bool is_public =
                state_ == State::AfterDOCTYPEPublicKeyword || state_ == State::BeforeDOCTYPEPublicIdentifier;
            const bool after_keyword =
                state_ == State::AfterDOCTYPEPublicKeyword || state_ == State::AfterDOCTYPESystemKeyword;
            const int c = consume();
            if (is_whitespace(c)) {
                if (after_keyword)
                    state_ = is_public ? State::BeforeDOCTYPEPublicIdentifier : State::BeforeDOCTYPESystemIdentifier;
            } else if (c == '"' || c == '\'') {
                (is_public ? has_public_id_ : has_system_id_) = true;
                (is_public ? public_id_ : system_id_).clear();
                if (is_public)
                    state_ = c == '"' ? State::DOCTYPEPublicIdentifierDoubleQuoted
                                      : State::DOCTYPEPublicIdentifierSingleQuoted;
                else
                    state_ = c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                      : State::DOCTYPESystemIdentifierSingleQuoted;
            } else if (c == '>') {
                force_quirks_ = true;
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else {
                force_quirks_ = true;
                reconsume();
                state_ = State::BogusDOCTYPE;
            }
            break;
        }
        case State::DOCTYPEPublicIdentifierDoubleQuoted:
        case State::DOCTYPEPublicIdentifierSingleQuoted:
        case State::DOCTYPESystemIdentifierDoubleQuoted:
        case State::DOCTYPESystemIdentifierSingleQuoted: {
            const bool is_public = state_ == State::DOCTYPEPublicIdentifierDoubleQuoted ||
                                   state_ == State::DOCTYPEPublicIdentifierSingleQuoted;
            const char quote = state_ == State::DOCTYPEPublicIdentifierDoubleQuoted ||
                                       state_ == State::DOCTYPESystemIdentifierDoubleQuoted
                                   ? '"'
                                   : '\'';
            std::string& id = is_public ? public_id_ : system_id_;
            const int c = consume();
            if (c == quote) {
                state_ = is_public ? State::AfterDOCTYPEPublicIdentifier : State::AfterDOCTYPESystemIdentifier;
            } else if (c == 0) {
                id += kReplacement;
            } else if (c == '>') {
                force_quirks_ = true;
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else {
                id.push_back(static_cast<char>(c));
            }
            break;
        }
        case State::AfterDOCTYPEPublicIdentifier:
        case State::BetweenDOCTYPEPublicAndSystemIdentifiers: {
            const int c = consume();
            if (is_whitespace(c)) {
                state_ = State::BetweenDOCTYPEPublicAndSystemIdentifiers;
            } else if (c == '>') {
                state_ = State::Data;
                emit_doctype();
            } else if (c == '"' || c == '\'') {
                has_system_id_ = true;
                system_id_.clear();
                state_ = c == '"' ? State::DOCTYPESystemIdentifierDoubleQuoted
                                  : State::DOCTYPESystemIdentifierSingleQuoted;
            } else if (c == kEof) {
                doctype_eof();
            } else {
                force_quirks_ = true;
                reconsume();
                state_ = State::BogusDOCTYPE;
            }
            break;
        }
        case State::AfterDOCTYPESystemIdentifier: {
            int c = consume();
            while (is_whitespace(c))
                c = consume();
            if (c == '>') {
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                doctype_eof();
            } else {
                // Unlike the other doctype errors, this one leaves force-quirks alone.
                reconsume();
                state_ = State::BogusDOCTYPE;
            }
            break;
        }
        case State::BogusDOCTYPE: {
            const int c = consume();
            if (c == '>') {
                state_ = State::Data;
                emit_doctype();
            } else if (c == kEof) {
                emit_doctype();
                emit_eof();
            }
            break;
        }
        case State::CDATASection: {
            const std::size_t stop = find_data_stop(in, pos_, ']', ']');
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == ']')
                state_ = State::CDATASectionBracket;
            else if (c == 0)
                emit_nul();
            else if (c == kEof)
                emit_eof();
            else
                emit_char(static_cast<char>(c));
            break;
        }
        case State::CDATASectionBracket: {
            const int c = consume();
            if (c == ']') {
                state_ = State::CDATASectionEnd;
            } else {
                emit_input(at_ - 1, at_);
                reconsume();
                state_ = State::CDATASection;
            }
            break;
        }
        case State::CDATASectionEnd: {
            const int c = consume();
            if (c == ']') {
                emit_input(at_ - 2, at_ - 1);
            } else if (c == '>') {
                state_ = State::Data;
            } else {
                emit_input(at_ - 2, at_);
                reconsume();
                state_ = State::CDATASection;
            }
            break;
        }
        case State::CharacterReference: {
            const int c = consume();
            if (is_alnum(c)) {
                reconsume();
                state_ = State::NamedCharacterReference;
            } else if (c == '#') {
                state_ = State::NumericCharacterReference;
            } else {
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
                flush_reference_input(reference_begin_, pos_);
                state_ = State::AmbiguousAmpersand;
                break;
            }
            const std::size_t end = pos_ + length;
            pos_ = end;
            state_ = return_state_;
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
                const std::uint32_t digit = is_digit(c) ? c - '0' : (to_lower(c) - 'a' + 10);
                // Saturates just past the last code point: the value only has to stay out of range.
                character_reference_code_ = std::min<std::uint32_t>(character_reference_code_ * (hex ? 16 : 10) + digit,
                                                                   0x110000);
            } else if (c == ';') {
                state_ = State::NumericCharacterReferenceEnd;
            } else {
                reconsume();
                state_ = State::NumericCharacterReferenceEnd;
            }
            break;
        }
        case State::NumericCharacterReferenceEnd: {
            char32_t cp = character_reference_code_;
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            else
                cp = numeric_reference_replacement(cp);
            char utf8[4];
            flush_reference_bytes(std::string_view(utf8, encode_utf8(cp, utf8)));
            state_ = return_state_;
            break;
        }
        }
    }
}

}  // namespace zimbrel::html
