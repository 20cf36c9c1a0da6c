/*
 * Runs two cheaper workloads over the bytes a full parser would read, one searching for a single
 * character and one producing tokens that are counted and dropped.
 */
#include "floors.h"

#include <cstring>

#include "engine/html/token.h"
#include "engine/html/tokenizer.h"

namespace zimbrel::bench {

std::size_t bare_scan(std::string_view input) {
    std::size_t count = 0;
    const char* p = input.data();
    const char* const end = p + input.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++count;
        // The search resumes one byte past each hit. In a<b< the second hit is the last byte,
        // which ends the loop with a count of 2.
        if (++p == end) break;
    }
    return count;
}

std::size_t tokenize(std::string_view input) {
    using html::TokenizerState;
    using html::TokenType;
    html::Tokenizer tokenizer(input);
    html::Token token;
    std::size_t work = 0;
    while (tokenizer.next(token)) {
        work += token.data.size() + token.attributes.size();
        if (token.type != TokenType::StartTag) continue;
        const std::string_view n = token.name;
        // The switch must come before the next call to next(), because the element's content
        // follows directly; in ScriptData the '<' of a comparison stays text.
        if (n == "script")
            tokenizer.set_state(TokenizerState::ScriptData);
        else if (n == "style" || n == "xmp" || n == "iframe" || n == "noembed" || n == "noframes")
            tokenizer.set_state(TokenizerState::RAWTEXT);
        else if (n == "title" || n == "textarea")
            tokenizer.set_state(TokenizerState::RCDATA);
        else if (n == "plaintext")
            tokenizer.set_state(TokenizerState::PLAINTEXT);
    }
    return work;
}

}  // namespace zimbrel::bench
