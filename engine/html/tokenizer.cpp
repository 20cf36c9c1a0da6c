/*
 * Turns HTML input into tokens by stepping through the states of the HTML standard's tokenizer.
 * next() hands out queued results one per call and, once the queue is empty, has run() read on
 * until something is queued; deliver() then fills the caller's token from the pending text, tag,
 * comment or doctype. Pending text, tags and comments are kept as ranges of the input and copied
 * to a buffer only when a character has to be changed. A token's views therefore hold only until
 * the next call. Since run() stops right after a tag, the tree builder can switch the state before
 * any later input is read.
 */
#include "engine/html/tokenizer.h"

#include <algorithm>
#include <functional>

#include "engine/html/text_scan.h"
#include "engine/html/tokenizer_steps.h"

namespace zimbrel::html {

using namespace tokenizer_steps;

// The input is viewed, not copied, and tokens point into it, so it has to outlive both the
// tokenizer and the tokens.
Tokenizer::Tokenizer(std::string_view input) : input_(input) {}

// Call this between the next() that returned a start tag and the following one: emit_tag()'s
// callers have already set Data, and this overrides it while the element's content is still
// unread.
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

// In the HTML standard "<![CDATA[" opens a section only when the adjusted current node is outside
// the HTML namespace. The tokenizer can't see that node, so the tree builder has to keep this flag
// up to date.
void Tokenizer::set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

// Makes an end tag appropriate although this tokenizer has emitted no start tag, as when parsing
// begins inside an element. The name must be lower-cased already, because appropriate_end_tag()
// compares bytes. It is copied so that the caller's string may go away.
void Tokenizer::set_last_start_tag(std::string_view lower_name)
{
    last_start_tag_copy_.assign(lower_name);
    last_start_tag_ = last_start_tag_copy_;
}

std::size_t Tokenizer::position() const { return pos_; }

// Returns true for each token, the end-of-file token included, and false on calls after that one,
// leaving the token untouched. One run() may queue several results, so the state and position can
// be past the token returned while others still wait.
bool Tokenizer::next(Token& token)
{
    if (ready_index_ == ready_count_) {
        if (eof_delivered_)
            return false;
        ready_count_ = ready_index_ = 0;
        // The text is reset here, not when it is delivered, because a delivered Character token
        // still views text_buffer_. Without the reset the next run would append to text already
        // handed out.
        text_ = {};
        text_buffer_.clear();
        run();
    }
    deliver(ready_[ready_index_++], token);
    return true;
}

// Views are made only now, after run() has stopped appending: a view taken earlier would dangle if
// its buffer grew. Each field is reset first because the caller reuses one token, and a Character
// token must not carry a previous tag's name or flags.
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
        // The NUL byte is viewed in the input itself, so it needs no buffer and can't disturb the
        // pending text.
        token.data = input_.substr(nul_at_, 1);
        break;
    case Ready::Tag:
        token.type = tag_is_end_ ? TokenType::EndTag : TokenType::StartTag;
        token.name = view(tag_name_, tag_buffer_);
        token.self_closing = self_closing_;
        // A dropped duplicate can't appear here, since emit_tag() removes it before the tag is
        // queued.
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
        // Set on delivery and not when the end is queued, so that results queued ahead of it are
        // still handed out and the end-of-file token itself is returned once.
        eof_delivered_ = true;
        break;
    }
}


// Moves a piece from the input to the end of the buffer, after which begin counts from the start
// of the buffer. Offsets are used instead of pointers because the buffer may reallocate. A piece
// already moved is left alone, so callers needn't check.
void Tokenizer::to_buffer(Piece& piece, std::string& buffer)
{
    if (piece.in_buffer)
        return;
    const std::size_t begin = buffer.size();
    buffer.append(input_.data() + piece.begin, piece.length);
    piece.begin = begin;
    piece.in_buffer = true;
}



// Growing length is right only while the piece is the last thing in its buffer. That holds in
// tag_buffer_ because the tag name, then each attribute's name and value, are finished one after
// the other. For example, text "a" followed by a three-byte U+FFFD is first copied to the buffer
// with length 1, then becomes length 4.
void Tokenizer::append_bytes(Piece& piece, std::string& buffer, std::string_view bytes)
{
    to_buffer(piece, buffer);
    buffer.append(bytes);
    piece.length += bytes.size();
}



// Only extends the pending text and queues nothing, so run() goes on and the replacement becomes
// part of the surrounding run.
void Tokenizer::emit_replacement() { append_bytes(text_, text_buffer_, kReplacement); }

// Remembers where the NUL is and queues it as a result of its own, which also ends the current
// run().
void Tokenizer::emit_nul()
{
    nul_at_ = at_;
    push(Ready::Nul);
}

// There is one pending tag, reused for every tag. Overwriting it is sound because run() starts
// only with an empty queue and each emitted tag ends the run. Clearing tag_buffer_ is also why
// emit_tag() must copy a name that lives there.
void Tokenizer::create_tag(bool end_tag)
{
    tag_is_end_ = end_tag;
    self_closing_ = false;
    tag_name_ = {};
    tag_buffer_.clear();
    attributes_.clear();
    attribute_dropped_ = false;
    // Old slots hold indices into the previous tag's attributes and must not survive. Clearing
    // leaves a size of zero, which makes the next insert_attribute_name() allocate a fresh zeroed
    // table. Tags that never used the table skip this.
    if (hashed_attributes_ > 0) {
        attribute_slots_.clear();
        hashed_attributes_ = 0;
    }
}

// Takes an int because the states pass on what consume() returned. Callers have ruled out kEof
// before, as it would otherwise be cut down to a char.
void Tokenizer::append_tag_name(int c)
{
    if (c == 0)
        append_bytes(tag_name_, tag_buffer_, kReplacement);
    else
        append_char(tag_name_, tag_buffer_, to_lower(c), at_);
}

// A duplicate stays in the list until now so that its value has somewhere to go. In <a x=1 x=2 y>
// the second x still collects "2" and is removed when y starts.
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
    // The name just finished is the last element, so this is both the number of attributes before
    // it and its own index.
    const std::size_t earlier = attributes_.size() - 1;
    // With few attributes comparing against each is enough. From kLinearAttributeCheck earlier
    // ones on, the hash table takes over, so that a tag with very many attributes doesn't cost
    // quadratic time.
    if (earlier < kLinearAttributeCheck) {
        for (std::size_t i = 0; i < earlier; ++i) {
            if (view(attributes_[i].name, tag_buffer_) == name) {
                attribute_dropped_ = true;
                return;
            }
        }
        return;
    }
    // The first time the limit is reached, the attributes that were only compared linearly have to
    // be entered. They are already distinct, so the results needn't be looked at.
    if (hashed_attributes_ == 0) {
        for (std::size_t i = 0; i < earlier; ++i)
            insert_attribute_name(static_cast<std::uint32_t>(i));
    }
    // A duplicate isn't stored in the table, so removing it from attributes_ later leaves no slot
    // pointing at a missing index. The next attribute can then take the same index.
    attribute_dropped_ = !insert_attribute_name(static_cast<std::uint32_t>(earlier));
}

// Open addressing with linear probing. A slot holds the 32-bit hash in its upper half and the
// index plus one in its lower half, so zero can mean empty. Returns false, storing nothing, if the
// name is already there.
bool Tokenizer::insert_attribute_name(std::uint32_t index)
{
    // Kept at most half full, so that a probe run stays short; the stored hashes spare both
    // the rehash and most comparisons a visit to the attributes themselves.
    if (2 * (hashed_attributes_ + 1) > attribute_slots_.size()) {
        std::vector<std::uint64_t> old = std::move(attribute_slots_);
        // The size starts at 64 and doubles, so it stays a power of two, as the masks require. 32
        // names fit in 64 slots; for the 33rd, 2 * 33 = 66 exceeds 64 and the table grows to 128.
        attribute_slots_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
        const std::size_t mask = attribute_slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            // The start slot comes from the stored hash under the new mask. Entries are known to
            // be distinct, so finding an empty slot is enough and no names are compared.
            std::size_t at = static_cast<std::size_t>(slot >> 32) & mask;
            while (attribute_slots_[at] != 0)
                at = (at + 1) & mask;
            attribute_slots_[at] = slot;
        }
    }
    const std::string_view name = view(attributes_[index].name, tag_buffer_);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    // Index 0 is stored as 1. Otherwise a first attribute whose hash is 0 would look like an empty
    // slot.
    const std::uint64_t entry = (std::uint64_t{hash} << 32) | (std::uint64_t{index} + 1);
    const std::size_t mask = attribute_slots_.size() - 1;
    // Ends without a counter because at least one slot is free after the growth check. The mask
    // wraps the probe from the last slot to the first.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = attribute_slots_[at];
        if (slot == 0) {
            attribute_slots_[at] = entry;
            ++hashed_attributes_;
            return true;
        }
        // Equal hashes don't prove equal names, so the names decide; comparing hashes first avoids
        // most of those comparisons. Subtracting one undoes the offset in the entry.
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

// Unlike names, values keep their case. A dropped duplicate gets its value appended too, because
// it is still the last attribute.
void Tokenizer::append_attribute_value(int c)
{
    Piece& value = attributes_.back().value;
    if (c == 0)
        append_bytes(value, tag_buffer_, kReplacement);
    else
        append_char(value, tag_buffer_, static_cast<char>(c), at_);
}

// Queues the pending tag once it is complete. A duplicate that was the tag's last attribute is
// removed here, as no later start_attribute() will do it.
void Tokenizer::emit_tag()
{
    if (attribute_dropped_) {
        attributes_.pop_back();
        attribute_dropped_ = false;
    }
    // A name in tag_buffer_ must be copied before the next create_tag() clears that buffer. A name
    // still in the input can be viewed directly, which spares a copy for each such tag. End tags
    // leave the last start tag unchanged.
    if (!tag_is_end_ && tag_name_.in_buffer) {
        last_start_tag_copy_.assign(view(tag_name_, tag_buffer_));
        last_start_tag_ = last_start_tag_copy_;
    } else if (!tag_is_end_) {
        last_start_tag_ = view(tag_name_, tag_buffer_);
    }
    push(Ready::Tag);
}

// Decides whether an end tag may close the current text. After <title>, "</title>" matches, while
// "</b>" doesn't and stays text.
bool Tokenizer::appropriate_end_tag() const
{
    return !last_start_tag_.empty() && view(tag_name_, tag_buffer_) == last_start_tag_;
}

// Shared by the end tag name states of RCDATA, RAWTEXT and script data; text_state is where to
// return if this is no matching end tag. The name is compared only at a delimiter, when it is
// complete, so "</titles>" doesn't close a title.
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
        // The lower-cased name is only for the comparison. If it fails, the original bytes are
        // emitted from the input, so their case is kept.
        append_tag_name(c);
    } else {
        // "</" and the temporary buffer are exactly the input from the '<' to here.
        emit_input(markup_begin_, at_);
        // The character that broke the name may itself open markup. In "</tit</title>" the second
        // '<', at offset 5, ends the first attempt with "</tit" as text and is then read again as
        // the start of the real end tag.
        reconsume();
        state_ = text_state;
    }
}








// The states that follow each other in every tag jump straight to the next one: a return to
// the one switch at the top made its indirect jump the slowest instruction of the loop.
void Tokenizer::run()
{
    const std::string_view in = input_;
    // Checked after each step that returns to the switch. A step that queues nothing, such as one
    // for a character reference or "</>", simply leads to the next.
    while (ready_count_ == 0) {
        switch (state_) {
        case State::Data: {
            const std::size_t stop = find_data_stop(in, pos_, '<', '&');
            // The stretch up to the stop is taken in one piece; only the character there goes
            // through the branches below. The last branch covers a stop at a character that has no
            // branch of its own.
            emit_input(pos_, stop);
            pos_ = stop;
            const int c = consume();
            if (c == '&') {
                // The character reference states serve text and attribute values alike, so the
                // state to come back to and the position of the '&' are noted first.
                return_state_ = State::Data;
                reference_begin_ = at_;
                state_ = State::CharacterReference;
            } else if (c == '<') {
                // Nothing is emitted for the '<' yet. If no markup follows, later states emit it
                // as text from this position, so the characters read meanwhile need no buffer.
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
            // '<' is given twice because '&' has no meaning in these states: character references
            // stay as written.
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
        // No branch leaves this state, so '<' and '&' are plain text up to the end of the input.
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
                // The letter is read again in the tag name state, so that the first letter is
                // scanned and lower-cased like the rest.
                reconsume();
                state_ = State::TagName;
                goto tag_name;
            } else if (c == '?') {
                // If this returns false, the '?' is read again and so becomes the first character
                // of the bogus comment.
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
                // In "a < b" the '<' turns out to be text, and the space after it is read again in
                // the data state.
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
                // "</>" produces no token at all.
                state_ = State::Data;
            } else if (c == kEof) {
                emit_input(markup_begin_, markup_begin_ + 2);
                emit_eof();
            } else {
                // Anything else after "</", such as the digit in "</3>", starts a bogus comment
                // that includes that character.
                create_comment();
                reconsume();
                state_ = State::BogusComment;
            }
            break;
        }
        case State::TagName:
        tag_name: {
            // Tag names have only two stop characters, so '>' is repeated to fill the third place.
            // Both name scans pass true and go on to appends that lower-case; the scan of unquoted
            // values passes false and keeps the case.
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
                // When the input ends inside a tag, the unfinished tag is discarded: for "<div
                // cla" neither a tag nor its text is emitted. The attribute states do the same.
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
            // The initial values serve RCDATA; the other three states replace both, so that a
            // failed attempt returns to the kind of text it came from.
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
                // pos_ is already past the '!', so this emits "<!". The text is certain now,
                // whatever follows.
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
                // The second dash leads straight to the dash-dash state, so the dashes of "<!--"
                // also count towards a closing "-->". In "<!-->" the '>' therefore returns to
                // plain script data at once.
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
                // Further dashes stay in this state, so "--->" closes the escaped part as "-->"
                // does.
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
        // Inside "<!--" a slash may begin the end tag that closes the script, while a letter may
        // begin a nested "<script". In the second case the '<' is text either way and is emitted
        // at once.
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
        // Entering and leaving the double escaped part both depend on whether the word just read
        // is "script". In "<!--<script>" the word switches to double escaped; a following
        // "</script>" switches back to escaped, and only another "</script>" can end the element.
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
                // In "<script-" the word is cut off by the dash, so the state goes back to where
                // it came from. Reading the dash again lets it count towards a closing "-->".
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
                // The '<' is emitted directly and markup_begin_ isn't set, because no tag can
                // start here: even "</script>" is text in this state.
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
                // "-->" leaves both levels at once, going to plain script data and not to the
                // escaped state.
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
                // No attribute is started for these three, so "<a >" gets no empty attribute. The
                // after-name state already knows how to finish the tag.
                reconsume();
                state_ = State::AfterAttributeName;
            } else if (c == '=') {
                // An '=' in this place belongs to the name, so <a =x> has an attribute named "=x".
                // Read again in the name state, it would end an empty name instead.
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
                // Must come before the state moves on: the check looks at the last attribute,
                // which the next start_attribute() would replace.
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
                // Handles a space before the equals sign, as in "a = b"; the value goes to the
                // last attribute. There is one, because the state before a name passes on only
                // '/', '>' and the end of input.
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
                // state_ has to be set before jumping, since the shared code for quoted values
                // reads it to know which quote closes the value.
                state_ = State::AttributeValueDoubleQuoted;
                goto attribute_value_quoted;
            } else if (c == '\'') {
                state_ = State::AttributeValueSingleQuoted;
                goto attribute_value_quoted;
            } else if (c == '>') {
                // In <a x=> the attribute is kept with an empty value.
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
                // Storing state_ itself preserves which kind of quote is open while the reference
                // is read.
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
            // '/' is not a stop character here, so in <a href=x/> the value is "x/" and the tag
            // isn't self-closing.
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
                // Missing space between attributes is tolerated: in a="1"b="2" the b is read again
                // as the start of a new attribute.
                reconsume();
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        case State::SelfClosingStartTag: {
            const int c = consume();
            if (c == '>') {
                // Only a '/' directly followed by '>' sets the flag. In <br/x> the slash is
                // skipped and x is read again as an attribute.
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
        // The states of markup declarations (comments, DOCTYPEs, CDATA sections) and of
        // character references are taken a step at a time by their own functions: they are
        // rarer than tags and text, and each step ends with a return to this switch anyway.
        case State::BogusComment: case State::MarkupDeclarationOpen:
        case State::CommentStart: case State::CommentStartDash: case State::Comment: case State::CommentLessThanSign:
        case State::CommentLessThanSignBang: case State::CommentLessThanSignBangDash:
        case State::CommentLessThanSignBangDashDash: case State::CommentEndDash: case State::CommentEnd:
        case State::CommentEndBang:
        case State::CDATASection: case State::CDATASectionBracket: case State::CDATASectionEnd:
            // BogusComment is entered from the cases above only after create_comment(), so that
            // the comment of an earlier token isn't continued.
            comment_step();
            break;
        case State::DOCTYPE: case State::BeforeDOCTYPEName: case State::DOCTYPEName: case State::AfterDOCTYPEName:
        case State::AfterDOCTYPEPublicKeyword: case State::BeforeDOCTYPEPublicIdentifier:
        case State::DOCTYPEPublicIdentifierDoubleQuoted: case State::DOCTYPEPublicIdentifierSingleQuoted:
        case State::AfterDOCTYPEPublicIdentifier: case State::BetweenDOCTYPEPublicAndSystemIdentifiers:
        case State::AfterDOCTYPESystemKeyword: case State::BeforeDOCTYPESystemIdentifier:
        case State::DOCTYPESystemIdentifierDoubleQuoted: case State::DOCTYPESystemIdentifierSingleQuoted:
        case State::AfterDOCTYPESystemIdentifier: case State::BogusDOCTYPE:
            doctype_step();
            break;
        case State::CharacterReference: case State::NamedCharacterReference: case State::AmbiguousAmpersand:
        case State::NumericCharacterReference: case State::HexadecimalCharacterReferenceStart:
        case State::DecimalCharacterReferenceStart: case State::HexadecimalCharacterReference:
        case State::DecimalCharacterReference: case State::NumericCharacterReferenceEnd:
            // Each case that meets an '&' sets return_state_ and reference_begin_ before coming
            // here, and a new one has to do the same.
            character_reference_step();
            break;
        }
    }
}

}  // namespace zimbrel::html
