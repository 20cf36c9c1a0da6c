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

// For :has(): the element the relative selector hangs from. Every element that a
// relative selector's compounds match comes after it in document order.
struct Anchor {
    Combinator leading;
    std::uint32_t element;

    bool accepts(const MatchContext& context, std::uint32_t leftmost) const {
        const html::ElementRecord& a = context[element];
        switch (leading) {
        case Combinator::Descendant: return leftmost > element && leftmost < a.subtree_end;
        case Combinator::Child: return context[leftmost].parent == element;
        case Combinator::NextSibling: return context[leftmost].previous_sibling == element;
        case Combinator::SubsequentSibling:
            return leftmost > element && context[leftmost].parent == a.parent;
        }
        return false;
    }
};

// Why a match failed, so that the combinator loops can stop early: once the part to the
// left has failed for every ancestor of an element, trying a higher ancestor cannot help
// (its ancestors are fewer), and likewise for earlier siblings. Without this, a failing
// "section div div div span" on a deeply nested page tries every choice of ancestors.
enum class Outcome { Match, FailsHere, FailsAllSiblings, FailsCompletely };

Outcome match_from(MatchContext& context, const ComplexSelector& selector, std::size_t k, std::uint32_t element,
                   const Anchor* anchor) {
    if (!selector.compounds[k].matches(context, element)) return Outcome::FailsHere;
    if (k == 0) return !anchor || anchor->accepts(context, element) ? Outcome::Match : Outcome::FailsHere;
    const std::uint32_t floor = anchor ? anchor->element : kNoElement;
    const auto inside = [&](std::uint32_t candidate) {
        return candidate != kNoElement && (floor == kNoElement || candidate > floor);
    };
    const html::ElementRecord& record = context[element];
    switch (selector.combinators[k - 1]) {
    case Combinator::Child:
        if (!inside(record.parent)) return Outcome::FailsCompletely;
        return match_from(context, selector, k - 1, record.parent, anchor);
    case Combinator::Descendant:
        for (std::uint32_t up = record.parent; inside(up); up = context[up].parent) {
            const Outcome outcome = match_from(context, selector, k - 1, up, anchor);
            if (outcome == Outcome::Match || outcome == Outcome::FailsCompletely) return outcome;
        }
        return Outcome::FailsCompletely;
    case Combinator::NextSibling:
        if (!inside(record.previous_sibling)) return Outcome::FailsAllSiblings;
        return match_from(context, selector, k - 1, record.previous_sibling, anchor);
    case Combinator::SubsequentSibling:
        for (std::uint32_t left = record.previous_sibling; inside(left); left = context[left].previous_sibling) {
            const Outcome outcome = match_from(context, selector, k - 1, left, anchor);
            if (outcome != Outcome::FailsHere) return outcome;
        }
        return Outcome::FailsAllSiblings;
    }
    return Outcome::FailsCompletely;
}

// :has(compound) with the descendant combinator, the common form, answered from a
// running count of matches in document order: the subtree of e holds a match exactly
// when the count grows between e and the end of its subtree. The count is built only
// once scanning subtrees one by one would have cost more than a pass over the page.
bool has_descendant(MatchContext& context, const RelativeSelector& selector, std::uint32_t anchor) {
    const CompoundSelector& compound = selector.complex.compounds.front();
    std::vector<std::uint32_t>& counts = context.storage(&selector, 0);
    std::vector<std::uint32_t>& scanned = context.storage(&selector, 1);
    const html::ElementRecord& a = context[anchor];
    if (counts.empty()) {
        if (scanned.empty()) scanned.push_back(0);
        const std::uint32_t span = a.subtree_end - anchor - 1;
        if (scanned[0] + span <= context.size()) {
            scanned[0] += span;
            for (std::uint32_t e = anchor + 1; e < a.subtree_end; ++e) {
                if (compound.matches(context, e)) return true;
            }
            return false;
        }
        counts.assign(context.size() + 1, 0);
        for (std::uint32_t e = 0; e < context.size(); ++e)
            counts[e + 1] = counts[e] + (compound.matches(context, e) ? 1 : 0);
    }
    return counts[a.subtree_end] > counts[anchor + 1];
}

}  // namespace

bool matches_complex(MatchContext& context, const ComplexSelector& selector, std::uint32_t element) {
    return match_from(context, selector, selector.compounds.size() - 1, element, nullptr) == Outcome::Match;
}

bool matches_list(MatchContext& context, const SelectorList& list, std::uint32_t element) {
    for (const ComplexSelector& selector : list.selectors) {
        if (matches_complex(context, selector, element)) return true;
    }
    return false;
}

bool matches_relative(MatchContext& context, const RelativeSelector& selector, std::uint32_t anchor) {
    const ComplexSelector& complex = selector.complex;
    const Anchor hook{selector.leading, anchor};
    const std::size_t last = complex.compounds.size() - 1;
    const html::ElementRecord& a = context[anchor];
    const bool single = complex.compounds.size() == 1;
    switch (selector.leading) {
    case Combinator::Descendant:
        if (single) return has_descendant(context, selector, anchor);
        [[fallthrough]];
    case Combinator::Child:
        if (single && selector.leading == Combinator::Child) {
            const std::uint32_t first = anchor + 1 < a.subtree_end ? anchor + 1 : kNoElement;
            for (std::uint32_t child = first; child != kNoElement; child = context[child].next_sibling) {
                if (complex.compounds.front().matches(context, child)) return true;
            }
            return false;
        }
        for (std::uint32_t e = anchor + 1; e < a.subtree_end; ++e) {
            if (match_from(context, complex, last, e, &hook) == Outcome::Match) return true;
        }
        return false;
    case Combinator::NextSibling:
        if (single) return a.next_sibling != kNoElement && complex.compounds.front().matches(context, a.next_sibling);
        [[fallthrough]];
    case Combinator::SubsequentSibling: {
        if (single) {
            for (std::uint32_t right = a.next_sibling; right != kNoElement; right = context[right].next_sibling) {
                if (complex.compounds.front().matches(context, right)) return true;
            }
            return false;
        }
        // Later siblings and everything below them: up to the end of the parent's subtree.
        const std::uint32_t end = a.parent == kNoElement ? context.size() : context[a.parent].subtree_end;
        for (std::uint32_t e = a.subtree_end; e < end; ++e) {
            if (match_from(context, complex, last, e, &hook) == Outcome::Match) return true;
        }
        return false;
    }
    }
    return false;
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
        for (std::uint32_t child = first; child != kNoElement; child = table_[child].next_sibling) {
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

std::vector<std::uint32_t> select(const Selector& selector, const html::ElementTable& table) {
    MatchContext context(table);
    const SelectorList& list = selector.compiled().list;
    std::vector<std::uint32_t> found;
    // One pass in document order gives document order and each element once, also when
    // several selectors of the list match the same element.
    for (std::uint32_t e = 0; e < context.size(); ++e) {
        if (matches_list(context, list, e)) found.push_back(e);
    }
    return found;
}

}  // namespace zimbrel::css
