#pragma once

// The compiled form of a selector list: a tree of small matchers named as Selectors
// Level 4 names the parts of its grammar.

#include <cstdint>
#include <memory>
#include <vector>

namespace zimbrel::css {

class MatchContext;

enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

// A type selector, id, class, attribute selector or pseudo-class.
class SimpleSelector {
public:
    virtual ~SimpleSelector() = default;
    virtual bool matches(MatchContext& context, std::uint32_t element) const = 0;
};

struct CompoundSelector {
    // Cheap tests first, so that most elements are turned down by the first one.
    std::vector<std::unique_ptr<SimpleSelector>> parts;

    bool matches(MatchContext& context, std::uint32_t element) const {
        for (const auto& part : parts) {
            if (!part->matches(context, element)) return false;
        }
        return true;
    }
};

// Compounds from left to right; combinators[i] stands between compounds[i] and
// compounds[i + 1]. Matched from the right.
struct ComplexSelector {
    std::vector<CompoundSelector> compounds;
    std::vector<Combinator> combinators;
};

// A selector of :has(), relative to the element that :has() is tested on: that element
// stands left of the leading combinator.
struct RelativeSelector {
    Combinator leading = Combinator::Descendant;
    ComplexSelector complex;
};

struct SelectorList {
    std::vector<ComplexSelector> selectors;
};

// An+B: matches the positions a*n + b for some n >= 0 (positions count from 1).
struct Nth {
    std::int64_t a = 0;
    std::int64_t b = 0;

    bool matches(std::int64_t position) const {
        if (a == 0) return position == b;
        const std::int64_t diff = position - b;
        return diff % a == 0 && diff / a >= 0;
    }
};

}  // namespace zimbrel::css
