#pragma once

// The two floors the parse benchmarks measure a parser against, on the same input.

#include <cstddef>
#include <string_view>

namespace zimbrel::bench {

// Counts the '<' of the input with memchr: how fast the bytes can be read at all.
std::size_t bare_scan(std::string_view input);

// The tokenizer without a tree, its state switched for raw-text elements as the tree
// builder switches it, so that script and style bodies are tokenized as a real parse
// tokenizes them. Returns a count of the work done, so that none of it is optimised away.
std::size_t tokenize(std::string_view input);

}  // namespace zimbrel::bench
