#pragma once
#include "token.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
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

private:
    struct PendingAttribute {
        std::uint32_t name_begin, name_end, value_begin, value_end;  // offsets into tag_buffer_
    };

    // Steps the state machine until a token is ready in pending_; returns its kind.
    void run();
    void emit_text(std::string_view run);
    void emit_pending(Token& token);
    void start_tag(bool end_tag);
    void start_attribute();
    void finish_attribute_name();
    void emit_tag();
    void emit_comment();
    void emit_doctype();
    void flush_code_point(std::uint32_t cp);
    void append_to_reference_target(std::string_view bytes);
    bool appropriate_end_tag() const;
    bool consumed_as_part_of_attribute() const;
    bool flush_text_buffer();

    std::string_view input_;
    std::size_t pos_ = 0;
    State state_ = State::Data;
    State return_state_ = State::Data;
    bool cdata_allowed_ = false;
    bool eof_emitted_ = false;

    // Tokens found during one step wait here; a step can produce a text run and a tag at once.
    enum class Ready : std::uint8_t { None, Text, Tag, Comment, Doctype, Nul, EndOfFile };
    Ready ready_[3] = {Ready::None, Ready::None, Ready::None};
    int ready_count_ = 0;
    int ready_index_ = 0;

    // Text: either a view into the input or the contents of text_buffer_.
    std::string_view text_view_;
    std::string text_buffer_;
    std::string emitted_text_;

    // Tag under construction: name and attribute bytes live in tag_buffer_.
    bool tag_is_end_ = false;
    bool self_closing_ = false;
    std::uint32_t tag_name_end_ = 0;
    std::string tag_buffer_;
    std::vector<PendingAttribute> attributes_;
    bool attribute_dropped_ = false;
    std::unordered_set<std::string_view> attribute_names_;
    std::string last_start_tag_;
    std::string temporary_buffer_;

    // Comment and DOCTYPE data.
    std::string comment_;
    std::string doctype_name_, public_id_, system_id_;
    bool force_quirks_ = false, has_public_id_ = false, has_system_id_ = false;

    std::uint32_t character_reference_code_ = 0;
};

}  // namespace zimbrel::html
