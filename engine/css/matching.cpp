// Right-to-left matching of complex and relative selectors over the element table.
#include <algorithm>
#include <string_view>

#include "engine/css/match_context.h"
#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/css/selector_compiled.h"

namespace zimbrel::css {

using html::kNoElement;

namespace {

// Why a match failed, so that the combinator loops can stop early: once the part to the
// left has failed for every ancestor of an element, trying a higher ancestor cannot help
// (its ancestors are fewer), and likewise for earlier siblings. Without this, a failing
// "section div div div span" on a deeply nested page tries every choice of ancestors.
enum class Outcome { Match, FailsHere, FailsAllSiblings, FailsCompletely };

Outcome match_from(MatchContext& context, const ComplexSelector& selector, std::size_t k, std::uint32_t element);

// The outcome of the combinator loop that tries the compounds up to k at `first`, then at
// each element one step further (the parent, or the previous sibling), until one is
// decisive. That outcome depends only on `first`, and every element below or after it
// asks again: ":not(:has(p)) div" walks all ancestors of every div, the square of the
// depth. So it is kept per element, and a walk ends at the first element already known.
Outcome walk_from(MatchContext& context, const ComplexSelector& selector, std::size_t k, std::uint32_t first,
                  bool ancestors) {
    std::vector<std::uint8_t>& known = context.flags(&selector.compounds[k]);
    if (known.empty()) known.assign(context.size(), 0);
    const auto step = [&](std::uint32_t e) { return ancestors ? context[e].parent : context[e].previous_sibling; };
    const Outcome exhausted = ancestors ? Outcome::FailsCompletely : Outcome::FailsAllSiblings;
    const auto decisive = [&](Outcome outcome) {
        return ancestors ? outcome != Outcome::FailsHere && outcome != Outcome::FailsAllSiblings
                         : outcome != Outcome::FailsHere;
    };
    Outcome result = exhausted;
    std::uint32_t e = first;
    std::uint32_t stopped_at = kNoElement;
    for (; e != kNoElement; e = step(e)) {
        if (known[e]) {
            result = Outcome(known[e] - 1);
            stopped_at = e;
            break;
        }
        const Outcome here = match_from(context, selector, k, e);
        if (decisive(here)) {
            result = here;
            known[e] = std::uint8_t(std::uint8_t(here) + 1);
            stopped_at = e;
            break;
        }
    }
    // Every element passed on the way has the outcome that ended the walk.
    for (std::uint32_t passed = first; passed != stopped_at; passed = step(passed))
        known[passed] = std::uint8_t(std::uint8_t(result) + 1);
    return result;
}

Outcome match_from(MatchContext& context, const ComplexSelector& selector, std::size_t k, std::uint32_t element) {
    if (!selector.compounds[k].matches(context, element)) return Outcome::FailsHere;
    if (k == 0) return Outcome::Match;
    const html::ElementRecord& record = context[element];
    switch (selector.combinators[k - 1]) {
    case Combinator::Child:
        if (record.parent == kNoElement) return Outcome::FailsCompletely;
        return match_from(context, selector, k - 1, record.parent);
    case Combinator::Descendant:
        if (record.parent == kNoElement) return Outcome::FailsCompletely;
        return walk_from(context, selector, k - 1, record.parent, true);
    case Combinator::NextSibling:
        if (record.previous_sibling == kNoElement) return Outcome::FailsAllSiblings;
        return match_from(context, selector, k - 1, record.previous_sibling);
    case Combinator::SubsequentSibling:
        if (record.previous_sibling == kNoElement) return Outcome::FailsAllSiblings;
        return walk_from(context, selector, k - 1, record.previous_sibling, false);
    }
    return Outcome::FailsCompletely;
}

// Marks the elements that stand to the left of a marked-to-be element by the
// combinator: its parent, its ancestors, its previous sibling or all earlier siblings.
// A walk stops at an element marked before, whose own walk has marked the rest.
void mark_left_of(const MatchContext& context, Combinator combinator, std::uint32_t element,
                  std::vector<std::uint8_t>& marks) {
    const html::ElementRecord& record = context[element];
    switch (combinator) {
    case Combinator::Child:
        if (record.parent != kNoElement) marks[record.parent] = 1;
        return;
    case Combinator::Descendant:
        for (std::uint32_t up = record.parent; up != kNoElement && !marks[up]; up = context[up].parent) marks[up] = 1;
        return;
    case Combinator::NextSibling:
        if (record.previous_sibling != kNoElement) marks[record.previous_sibling] = 1;
        return;
    case Combinator::SubsequentSibling:
        for (std::uint32_t left = record.previous_sibling; left != kNoElement && !marks[left];
             left = context[left].previous_sibling)
            marks[left] = 1;
        return;
    }
}

// The answer of :has(selector) for every element of the page, as browsers cache them.
// Every element of a match lies inside the subtree of the leftmost one's parent, so
// whether an anchor has a match depends only on where the leftmost elements of matches
// are: matched left to right over the whole page, compound by compound, each step one
// pass. Testing each anchor's subtree instead costs the square of the page's depth per
// selection, and a selector such as ":not(:has(p ~ span)) div" tests every ancestor of
// every div.
const std::vector<std::uint8_t>& has_answers(MatchContext& context, const RelativeSelector& selector) {
    std::vector<std::uint8_t>& answers = context.flags(&selector);
    if (!answers.empty()) return answers;
    const std::uint32_t n = context.size();
    const ComplexSelector& complex = selector.complex;
    // Whether the compounds from k to the last match with the element at k.
    std::vector<std::uint8_t> chain(n, 0);
    std::vector<std::uint8_t> left(n, 0);
    std::size_t k = complex.compounds.size() - 1;
    for (std::uint32_t e = 0; e < n && !context.stop_requested(); ++e)
        chain[e] = complex.compounds[k].matches(context, e) ? 1 : 0;
    while (k-- > 0) {
        std::fill(left.begin(), left.end(), std::uint8_t(0));
        for (std::uint32_t e = 0; e < n; ++e) {
            if (chain[e]) mark_left_of(context, complex.combinators[k], e, left);
        }
        for (std::uint32_t e = 0; e < n && !context.stop_requested(); ++e)
            chain[e] = left[e] && complex.compounds[k].matches(context, e) ? 1 : 0;
    }
    // Now chain holds the leftmost elements of matches; the anchors are to their left by
    // the leading combinator. One more entry keeps the answers non-empty on an empty page.
    answers.assign(std::size_t(n) + 1, 0);
    for (std::uint32_t e = 0; e < n; ++e) {
        if (chain[e]) mark_left_of(context, selector.leading, e, answers);
    }
    return answers;
}

}  // namespace

bool matches_complex(MatchContext& context, const ComplexSelector& selector, std::uint32_t element) {
    return match_from(context, selector, selector.compounds.size() - 1, element) == Outcome::Match;
}

bool matches_list(MatchContext& context, const SelectorList& list, std::uint32_t element) {
    for (const ComplexSelector& selector : list.selectors) {
        if (matches_complex(context, selector, element)) return true;
    }
    return false;
}

bool matches_relative(MatchContext& context, const RelativeSelector& selector, std::uint32_t anchor) {
    const bool single = selector.complex.compounds.size() == 1;
    if (!single || selector.leading == Combinator::Descendant || selector.leading == Combinator::SubsequentSibling)
        return has_answers(context, selector)[anchor] != 0;
    // ":has(> img)" and ":has(+ p)" look at an anchor's children or its next sibling
    // only, which is cheaper than a pass over the page; each answer is kept, as a wide
    // parent may be asked for again by each of its children.
    std::vector<std::uint8_t>& known = context.flags(&selector);
    if (known.empty()) known.assign(context.size(), 0);
    enum : std::uint8_t { Unknown, No, Yes };
    if (known[anchor] != Unknown) return known[anchor] == Yes;
    const CompoundSelector& compound = selector.complex.compounds.front();
    const html::ElementRecord& a = context[anchor];
    bool found = false;
    if (selector.leading == Combinator::NextSibling) {
        const std::uint32_t next = context.next_sibling(anchor);
        found = next != kNoElement && compound.matches(context, next);
    } else {
        const std::uint32_t first = anchor + 1 < a.subtree_end ? anchor + 1 : kNoElement;
        for (std::uint32_t child = first; child != kNoElement && !found; child = context.next_sibling(child))
            found = compound.matches(context, child);
    }
    known[anchor] = found ? Yes : No;
    return found;
}

void MatchContext::count_types() {
    const std::uint32_t n = size();
    type_positions_.assign(n, 0);
    type_counts_.assign(n, 0);
    struct Seen {
        std::string_view name;
        html::Namespace ns;
        std::uint32_t count;
    };
    std::vector<Seen> seen;
    std::vector<std::uint32_t> children;
    // Each parent's element children, counted by type; the html element is the only
    // element child of the document.
    for (std::uint32_t parent = 0; parent <= n; ++parent) {
        seen.clear();
        children.clear();
        std::uint32_t first;
        if (parent == n) {
            first = n ? 0 : kNoElement;
        } else {
            first = parent + 1 < table_[parent].subtree_end ? parent + 1 : kNoElement;
        }
        for (std::uint32_t child = first; child != kNoElement; child = table_.next_sibling(child)) {
            const html::ElementRecord& record = table_[child];
            const std::string_view name = table_.name(record);
            const html::Namespace ns = record.ns;
            auto it = std::find_if(seen.begin(), seen.end(),
                                   [&](const Seen& s) { return s.ns == ns && s.name == name; });
            if (it == seen.end()) {
                seen.push_back({name, ns, 0});
                it = seen.end() - 1;
            }
            type_positions_[child] = ++it->count;
            children.push_back(child);
        }
        for (const std::uint32_t child : children) {
            const html::ElementRecord& record = table_[child];
            const std::string_view name = table_.name(record);
            const html::Namespace ns = record.ns;
            for (const Seen& s : seen) {
                if (s.ns == ns && s.name == name) {
                    type_counts_[child] = s.count;
                    break;
                }
            }
        }
    }
}

std::uint32_t MatchContext::type_position(std::uint32_t element) {
    if (type_positions_.empty()) count_types();
    return type_positions_[element];
}

std::uint32_t MatchContext::type_count(std::uint32_t element) {
    if (type_counts_.empty()) count_types();
    return type_counts_[element];
}

std::vector<std::uint32_t> select(const Selector& selector, const html::ElementTable& table,
                                  const StopRequested& stop_requested) {
    MatchContext context(table, stop_requested);
    const SelectorList& list = selector.compiled().list;
    std::vector<std::uint32_t> found;
    // One pass in document order gives document order and each element once, also when
    // several selectors of the list match the same element.
    for (std::uint32_t e = 0; e < context.size(); ++e) {
        if (context.stop_requested()) return {};
        if (matches_list(context, list, e)) found.push_back(e);
    }
    return found;
}

std::vector<std::uint32_t> select_within(const Selector& selector, const html::ElementTable& table,
                                         std::uint32_t scope, const StopRequested& stop_requested) {
    MatchContext context(table, stop_requested);
    context.set_scope(scope);
    const SelectorList& list = selector.compiled().list;
    std::vector<std::uint32_t> found;
    const std::uint32_t end = table[scope].subtree_end;
    for (std::uint32_t e = scope; e < end; ++e) {
        if (context.stop_requested()) return {};
        if (matches_list(context, list, e)) found.push_back(e);
    }
    return found;
}

}  // namespace zimbrel::css
