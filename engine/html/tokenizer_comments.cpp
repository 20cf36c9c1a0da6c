// The tokenizer's states of comments, bogus comments, markup declarations and CDATA
// sections, and processing instructions.
#include <string_view>

#include "engine/html/text_scan.h"
#include "engine/html/tokenizer.h"
#include "engine/html/tokenizer_steps.h"

namespace zimbrel::html {

using namespace tokenizer_steps;

// Turns comments, bogus comments, CDATA sections and processing instructions into tokens.
// MarkupDeclarationOpen chooses the branch after "<!", and comment_step then advances one state
// per call until a closing '>' returns it to the data state. Characters that may belong to a
// closing delimiter are held back and appended only once a later character shows that they are
// data. Comments and instructions both collect into comment_ and comment_buffer_, so
// create_comment has to run before the first append of each, or the previous one's data would stay
// in front. CDATA content goes to the text run instead.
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
    // Scanning works on a local index and pos_ moves only on success or at the end of the input,
    // so a false return leaves the caller at the same place to read the markup as a bogus comment.
    std::size_t i = pos_;
    const auto target_char = [&](std::size_t at) {
        const int c = static_cast<unsigned char>(in[at]);
        return is_alnum(c) || c == '-' || c == '_';
    };
    if (i < in.size() && !is_alpha(static_cast<unsigned char>(in[i])))
        return false;
    while (i < in.size() && target_char(i))
        ++i;
    // The input may still have been in the middle of the target, so nothing can be decided about
    // it. A lone "<?" at the very end also lands here, because the letter test above is skipped
    // when no character is left.
    if (i == in.size()) {
        pos_ = i;
        emit_eof();
        return true;
    }
    const std::string_view target = in.substr(pos_, i - pos_);
    // The target has to end at white space, '?' or '>'. In "<?a.b>" the scan stops at '.', so the
    // whole markup becomes a bogus comment.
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
    // Set before end is moved back, so that the '>' is consumed whether or not a '?' is dropped.
    // For "<?php echo?>" the target is "php" and the data "echo"; for "<?a?>" the data is empty.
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
        // Copies the run of ordinary bytes in one piece; only a NUL or a CR interrupts it.
        append_input(comment_, comment_buffer_, from, stop);
        if (stop == end)
            break;
        if (in[stop] == '\0') {
            append_bytes(comment_, comment_buffer_, kReplacement);
        } else {
            // A CR becomes one LF, and an LF right after it is skipped so that the pair does not
            // count twice: "a\r\nb" gives "a\nb".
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

void Tokenizer::comment_step()
{
    const std::string_view in = input_;
    switch (state_) {
    case State::BogusComment: {
        // Skips ahead to the next byte that needs a decision, so the branches below handle only
        // '>', NUL, the end of the input and whatever else the scan stops at.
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
        // substr shortens its result near the end of the input, so these comparisons simply fail
        // there instead of reading past it. pos_ stands just after "<!".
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
                // Neither pos_ nor state_ has changed, so the same "[CDATA[" is examined again
                // once the text is delivered and the tree builder has had its chance to update
                // cdata_allowed_.
                push(Ready::Text);
                break;
            }
            pos_ += 7;
            if (cdata_allowed_) {
                state_ = State::CDATASection;
            } else {
                create_comment();
                // Outside foreign content the marker itself is part of the comment:
                // "<![CDATA[x]]>" gives a comment with the data "[CDATA[x]]".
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
            // "<!-->" is a complete, empty comment; the state below does the same for "<!--->".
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
            // The dash was held back as a possible start of "-->". It is the single byte before
            // the current character, hence at_ - 1.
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
            // The '<' is data in any case. The states that follow only watch for a nested "<!--"
            // and never take back what was appended.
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
            // One dash has been consumed but not appended. CommentEndDash expects just that, and
            // adds the dash itself if the comment goes on.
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
            // A single dash inside a comment, as in "a-b": the held dash is appended, then the
            // current character is read again as ordinary data.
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
            // Two dashes are already held, so a third pushes one of them into the data and two
            // stay held. "<!--a--->" therefore gives "a-".
            append_char(comment_, comment_buffer_, '-', at_);
        } else if (c == kEof) {
            emit_comment();
            emit_eof();
        } else {
            // The "--" did not close the comment and becomes data, in front of the character that
            // is read again.
            append_bytes(comment_, comment_buffer_, "--");
            reconsume();
            state_ = State::Comment;
        }
        break;
    }
    case State::CommentEndBang: {
        const int c = consume();
        if (c == '-') {
            // The "--!" turns out to be data, while the dash just read may begin a new "-->" and
            // is held by CommentEndDash. "--!>" closes the comment as "-->" does.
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
    case State::CDATASection: {
        // CDATA content joins the ordinary text run, so no token of its own marks where the
        // section starts or ends. Here '<' and '&' have no branch and are plain characters.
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
            // The held ']' stands right before the current character and is taken from the input
            // as text. At the end of the input this still runs, and the section state then emits
            // the end of the file.
            emit_input(at_ - 1, at_);
            reconsume();
            state_ = State::CDATASection;
        }
        break;
    }
    case State::CDATASectionEnd: {
        const int c = consume();
        if (c == ']') {
            // With three brackets in a row the oldest is text and the newer two may still close
            // the section: "a]]]>" yields "a]".
            emit_input(at_ - 2, at_ - 1);
        } else if (c == '>') {
            state_ = State::Data;
        } else {
            // Both held brackets were text, as in "]]x".
            emit_input(at_ - 2, at_);
            reconsume();
            state_ = State::CDATASection;
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace zimbrel::html
