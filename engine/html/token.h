#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace zimbrel::html {

// A tokenizer state that the tree builder switches to (after <title>, <script>, <plaintext>, ...).
enum class TokenizerState : std::uint8_t { Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT };

struct TokenAttribute {
    std::string_view name;   // lower-cased ASCII, as the tokenizer builds it
    std::string_view value;  // character references resolved; UTF-8
};

enum class TokenType : std::uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };

struct Token {
    TokenType type = TokenType::EndOfFile;
    // StartTag/EndTag: the tag name, lower-cased. Doctype: the name (lower-cased).
    std::string_view name;
    // Character: a run of characters (UTF-8, never empty). Comment: the comment's data, or
    // a processing instruction's.
    // A U+0000 that the Data state or the CDATA section state emits comes as a Character
    // token of its own whose data is exactly one NUL byte; other states already replaced it by U+FFFD.
    std::string_view data;
    // StartTag (and EndTag, where the standard still parses them; the tree builder ignores them there).
    // Duplicate attributes are already dropped (the first wins), in O(1) per attribute even for 100,000 attributes.
    std::vector<TokenAttribute> attributes;  // reused between tokens, cleared, not shrunk
    bool self_closing = false;
    // Comment only: a processing instruction (<?target data>), whose target is in name. It
    // comes as a comment because the tree builder inserts it wherever it inserts comments.
    bool processing_instruction = false;
    // Doctype only.
    bool force_quirks = false;
    bool has_public_id = false, has_system_id = false;
    std::string_view public_id, system_id;
};

}  // namespace zimbrel::html
