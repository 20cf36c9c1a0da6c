#pragma once
#include "engine/html/token.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zimbrel::html {

// The tokenization chapter of the HTML standard over a whole UTF-8 document held in memory.
class Tokenizer {
public:
    // input: the whole document as UTF-8 (may be invalid UTF-8 in fuzzing: never crash, read bytes
    // as they come). The tokenizer does the input-stream preprocessing itself (CR LF and lone CR become LF).
    // The input must outlive the tokenizer; the views in a Token are valid until the next call of next().
    explicit Tokenizer(std::string_view input);
    // Fills token with the next token; returns false after EndOfFile was delivered once.
    bool next(Token& token);
    // Called by the tree builder between tokens.
    void set_state(TokenizerState state);
    // Whether a <![CDATA[ section is recognised: true when the adjusted current node is an element
    // that is not in the HTML namespace. The tree builder sets it before each call of next().
    void set_cdata_allowed(bool allowed);
    // The "appropriate end tag" test uses the name of the last start tag this tokenizer emitted;
    // the tree builder may also set it (fragment parsing is not needed in this program).
    void set_last_start_tag(std::string_view lower_name);
    // Bytes consumed so far, for progress and stop checks.
    std::size_t position() const;

private:
    // The states of the HTML standard's tokenization chapter, by its names.
    enum class State : std::uint8_t {
        Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT,
        TagOpen, EndTagOpen, TagName,
        RCDATALessThanSign, RCDATAEndTagOpen, RCDATAEndTagName,
        RAWTEXTLessThanSign, RAWTEXTEndTagOpen, RAWTEXTEndTagName,
        ScriptDataLessThanSign, ScriptDataEndTagOpen, ScriptDataEndTagName,
        ScriptDataEscapeStart, ScriptDataEscapeStartDash,
        ScriptDataEscaped, ScriptDataEscapedDash, ScriptDataEscapedDashDash,
        ScriptDataEscapedLessThanSign, ScriptDataEscapedEndTagOpen, ScriptDataEscapedEndTagName,
        ScriptDataDoubleEscapeStart, ScriptDataDoubleEscaped, ScriptDataDoubleEscapedDash,
        ScriptDataDoubleEscapedDashDash, ScriptDataDoubleEscapedLessThanSign, ScriptDataDoubleEscapeEnd,
        BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
        AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
        AfterAttributeValueQuoted, SelfClosingStartTag,
        BogusComment, MarkupDeclarationOpen,
        CommentStart, CommentStartDash, Comment, CommentLessThanSign, CommentLessThanSignBang,
        CommentLessThanSignBangDash, CommentLessThanSignBangDashDash, CommentEndDash, CommentEnd,
        CommentEndBang,
        DOCTYPE, BeforeDOCTYPEName, DOCTYPEName, AfterDOCTYPEName,
        AfterDOCTYPEPublicKeyword, BeforeDOCTYPEPublicIdentifier,
        DOCTYPEPublicIdentifierDoubleQuoted, DOCTYPEPublicIdentifierSingleQuoted,
        AfterDOCTYPEPublicIdentifier, BetweenDOCTYPEPublicAndSystemIdentifiers,
        AfterDOCTYPESystemKeyword, BeforeDOCTYPESystemIdentifier,
        DOCTYPESystemIdentifierDoubleQuoted, DOCTYPESystemIdentifierSingleQuoted,
        AfterDOCTYPESystemIdentifier, BogusDOCTYPE,
        CDATASection, CDATASectionBracket, CDATASectionEnd,
        CharacterReference, NamedCharacterReference, AmbiguousAmpersand,
        NumericCharacterReference, HexadecimalCharacterReferenceStart,
        DecimalCharacterReferenceStart, HexadecimalCharacterReference,
        DecimalCharacterReference, NumericCharacterReferenceEnd,
    };

    // A string under construction: a view into the input while it equals a contiguous stretch
    // of it, else the tail of a buffer that the tokenizer owns (one piece is open per buffer).
    struct Piece {
        std::size_t begin = 0, length = 0;
        bool in_buffer = false;
    };
    struct PendingAttribute {
        Piece name, value;
    };
    enum class Ready : std::uint8_t { Text, Tag, Comment, ProcessingInstruction, Doctype, Nul, EndOfFile };

    void run();
    // One step of the states of comments and other markup declarations, of DOCTYPEs, and of
    // character references, each in a file of its own.
    void comment_step();
    void doctype_step();
    void character_reference_step();
    void deliver(Ready what, Token& token);

    int consume();
    void reconsume() { pos_ = at_; }
    void to_buffer(Piece& piece, std::string& buffer);
    void append_input(Piece& piece, std::string& buffer, std::size_t from, std::size_t to);
    void append_char(Piece& piece, std::string& buffer, char c, std::size_t anchor);
    void append_bytes(Piece& piece, std::string& buffer, std::string_view bytes);
    std::string_view view(const Piece& piece, const std::string& buffer) const;

    void push(Ready what);
    void emit_char(char c) { append_char(text_, text_buffer_, c, at_); }
    void emit_input(std::size_t from, std::size_t to) { append_input(text_, text_buffer_, from, to); }
    void emit_replacement();
    void emit_nul();
    void emit_eof() { push(Ready::EndOfFile); }

    void create_tag(bool end_tag);
    void append_tag_name(int c);
    void start_attribute();
    void leave_attribute_name();
    // Adds attribute index to the table unless an attribute of the same name is there.
    bool insert_attribute_name(std::uint32_t index);
    void append_attribute_name(int c);
    void append_attribute_value(int c);
    void emit_tag();
    bool appropriate_end_tag() const;
    // The end tag name states of RCDATA, RAWTEXT and script data differ only in where they return.
    void text_end_tag_name(State text_state);

    void create_comment();
    void append_comment(int c) { append_char(comment_, comment_buffer_, static_cast<char>(c), at_); }
    void emit_comment() { push(Ready::Comment); }

    // At "<?": a processing instruction, or the end of the input after an unfinished one
    // (both dropped); false when the markup is a bogus comment instead.
    bool processing_instruction();

    void create_doctype();
    void emit_doctype() { push(Ready::Doctype); }
    // Sets force-quirks, emits the DOCTYPE and the end of the file.
    void doctype_eof();

    bool consumed_as_part_of_attribute() const;
    void flush_reference_input(std::size_t from, std::size_t to);
    void flush_reference_bytes(std::string_view bytes);

    std::string_view input_;
    std::size_t pos_ = 0;
    std::size_t at_ = 0;  // where the current input character starts
    State state_ = State::Data;
    State return_state_ = State::Data;
    bool cdata_allowed_ = false;
    bool eof_delivered_ = false;

    Ready ready_[3] = {};
    int ready_count_ = 0;
    int ready_index_ = 0;

    Piece text_;
    std::string text_buffer_;
    std::size_t nul_at_ = 0;

    bool tag_is_end_ = false;
    bool self_closing_ = false;
    Piece tag_name_;
    std::string tag_buffer_;  // tag name and attributes
    std::vector<PendingAttribute> attributes_;
    bool attribute_dropped_ = false;
    // Open addressing over the attributes' names, only for tags with many attributes: each
    // slot holds the name's hash in its high half and an index into attributes_ plus one in
    // its low half, 0 when empty.
    std::vector<std::uint64_t> attribute_slots_;
    std::size_t hashed_attributes_ = 0;
    // A view into the input when the name stands there as it is, else into the string.
    std::string_view last_start_tag_;
    std::string last_start_tag_copy_;
    std::string temporary_buffer_;
    std::size_t markup_begin_ = 0;     // the '<' that opened the current markup
    std::size_t reference_begin_ = 0;  // the '&' of the current character reference
    std::uint32_t character_reference_code_ = 0;

    Piece comment_;  // a comment's data, or a processing instruction's
    std::string comment_buffer_;
    std::string_view instruction_target_;  // always a view into the input

    std::string doctype_name_, public_id_, system_id_;
    bool force_quirks_ = false, has_public_id_ = false, has_system_id_ = false;
};

}  // namespace zimbrel::html
