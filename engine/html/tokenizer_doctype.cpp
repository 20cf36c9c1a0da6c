// The tokenizer's DOCTYPE states.
#include <string_view>

#include "engine/html/tokenizer.h"
#include "engine/html/tokenizer_steps.h"

namespace zimbrel::html {

using namespace tokenizer_steps;

// Reads a DOCTYPE from just after its keyword to the closing '>' and collects its name, its public
// and system identifiers and the force-quirks flag. doctype_step handles one state per call, and
// everything it gathers sits in members until emit_doctype queues the token. create_doctype resets
// them and must run before the first emit or append, or values of an earlier DOCTYPE would leak
// into this one. Malformed input never stops the tokenizer: it sets force-quirks or moves to
// BogusDOCTYPE, which skips to the '>'.
void Tokenizer::create_doctype()
{
    doctype_name_.clear();
    public_id_.clear();
    system_id_.clear();
    force_quirks_ = has_public_id_ = has_system_id_ = false;
}

// Needs a DOCTYPE already begun by create_doctype. Whatever name and identifiers were read before
// the input ended stay in the token.
void Tokenizer::doctype_eof()
{
    force_quirks_ = true;
    emit_doctype();
    emit_eof();
}

void Tokenizer::doctype_step()
{
    const std::string_view in = input_;
    switch (state_) {
    case State::DOCTYPE: {
        const int c = consume();
        if (is_whitespace(c)) {
            state_ = State::BeforeDOCTYPEName;
        } else if (c == kEof) {
            // No DOCTYPE has been started in this state, so one is created just to be emitted with
            // an empty name.
            create_doctype();
            doctype_eof();
        } else {
            // White space after the keyword is optional: "<!DOCTYPEhtml>" reads the name "html" as
            // well.
            reconsume();
            state_ = State::BeforeDOCTYPEName;
        }
        break;
    }
    case State::BeforeDOCTYPEName: {
        int c = consume();
        while (is_whitespace(c))
            c = consume();
        // Runs once the white space is skipped and before any branch, since all three of them fill
        // or emit the DOCTYPE.
        create_doctype();
        if (c == '>') {
            // "<!DOCTYPE>" has no name at all, which forces quirks mode.
            force_quirks_ = true;
            state_ = State::Data;
            emit_doctype();
        } else if (c == kEof) {
            doctype_eof();
        } else {
            // The first character of the name follows the same rules as the later ones: NUL is
            // replaced and letters are lowered, so "HTML" arrives as "html".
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
            // The first letter of the keyword is already consumed, so the match starts at at_ and
            // the new position is counted from there too. Both keywords have six letters.
            pos_ = at_ + 6;
            state_ = State::AfterDOCTYPEPublicKeyword;
        } else if (starts_with_ignoring_case(in, at_, "SYSTEM")) {
            pos_ = at_ + 6;
            state_ = State::AfterDOCTYPESystemKeyword;
        } else {
            // Anything else after the name, such as "foo" in "<!DOCTYPE html foo>", is dropped,
            // but the name read so far is kept.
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
            // The "before" states simply stay where they are on further white space.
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
            // The keyword came without an identifier, as in "<!DOCTYPE html PUBLIC>", so the has_
            // flag stays false.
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
        // Only the quote that opened the identifier closes it; the other kind is ordinary data.
        // Unlike the name, an identifier keeps its case.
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
            // A '>' ends the DOCTYPE even inside the quotes, which limits the damage of a missing
            // quote. PUBLIC "ab> gives the public identifier "ab" with force-quirks set.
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
            // The two states share their code because white space between the identifiers is
            // optional: "a""b" is read like "a" "b".
            state_ = State::BetweenDOCTYPEPublicAndSystemIdentifiers;
        } else if (c == '>') {
            // A public identifier alone is complete: force-quirks is not set here and
            // has_system_id_ stays false.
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
            // A second identifier has to be quoted; an unquoted one is discarded along with the
            // rest up to the '>'.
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
        // Other characters, NUL and quotes included, are consumed and dropped, so a '>' inside
        // quotes ends the DOCTYPE here too.
        const int c = consume();
        if (c == '>') {
            state_ = State::Data;
            emit_doctype();
        } else if (c == kEof) {
            // doctype_eof is not used here because it would set force-quirks. The flag has to keep
            // the value it had on entry, which is false after junk behind a system identifier.
            emit_doctype();
            emit_eof();
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace zimbrel::html
