// Structural and logical pseudo-classes.
#include "engine/css/match_context.h"
#include "engine/css/simple_selectors.h"

namespace zimbrel::css {

using html::kNoElement;

bool RootPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    return context[element].parent == kNoElement;
}

bool ScopePseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    if (const auto scope = context.scope()) return element == *scope;
    return context[element].parent == kNoElement;
}

bool EmptyPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    // A template's contents are not its children, so a template is always empty.
    const html::Document& document = context.document();
    for (html::NodeId child = document.node(context[element].node).first_child; child != html::kNoNode;
         child = document.node(child).next_sibling) {
        const html::NodeKind kind = document.node(child).kind;
        if (kind != html::NodeKind::Comment && kind != html::NodeKind::ProcessingInstruction) return false;
    }
    return true;
}

NthPseudoClass::NthPseudoClass(Nth nth, bool from_end, Counting counting, std::unique_ptr<SelectorList> of)
    : nth_(nth), from_end_(from_end), counting_(counting), of_(std::move(of)) {}

bool NthPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    const html::ElementRecord& record = context[element];
    std::int64_t position;
    if (of_) {
        position = position_among_of(context, element);
        if (position == 0) return false;
    } else if (counting_ == Counting::Children) {
        position = from_end_ ? record.sibling_count - record.position + 1 : record.position;
    } else {
        const std::uint32_t at = context.type_position(element);
        position = from_end_ ? context.type_count(element) - at + 1 : at;
    }
    return nth_.matches(position);
}

// Position among the siblings that match S, counted from the front or the end; 0 when
// the element itself does not match S. Worked out for the whole page on first use.
std::uint32_t NthPseudoClass::position_among_of(MatchContext& context, std::uint32_t element) const {
    std::vector<std::uint32_t>& positions = context.storage(this);
    if (positions.empty()) {
        const std::uint32_t n = context.size();
        std::vector<std::uint8_t> in_s(n);
        for (std::uint32_t e = 0; e < n && !context.stop_requested(); ++e) in_s[e] = matches_list(context, *of_, e) ? 1 : 0;
        std::vector<std::uint32_t> running(n, 0);
        const auto step = [&](std::uint32_t e, std::uint32_t neighbour) {
            running[e] = (neighbour == kNoElement ? 0 : running[neighbour]) + in_s[e];
        };
        if (from_end_) {
            for (std::uint32_t e = n; e-- > 0;) step(e, context.next_sibling(e));
        } else {
            for (std::uint32_t e = 0; e < n; ++e) step(e, context[e].previous_sibling);
        }
        positions.assign(n, 0);
        for (std::uint32_t e = 0; e < n; ++e) positions[e] = in_s[e] ? running[e] : 0;
        // Storage must stay non-empty once filled, even for an empty page.
        positions.push_back(0);
    }
    return positions[element];
}

bool OnlyPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    if (of_type_) return context.type_count(element) == 1;
    return context[element].sibling_count == 1;
}

bool ListPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    return matches_list(context, list_, element) != negated_;
}

bool HasPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    for (const RelativeSelector& selector : selectors_) {
        if (matches_relative(context, selector, element)) return true;
    }
    return false;
}

bool AnyLinkPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    const html::ElementRecord& record = context[element];
    if (record.is_html(html::Tag::A) || record.is_html(html::Tag::Area)) return context.attribute(record, "href").has_value();
    // An SVG a links with href or with XLink's href.
    if (record.ns != html::Namespace::Svg || record.tag != html::Tag::A) return false;
    for (const html::Attribute a : context.document().attributes(record.node)) {
        if (a.name == "href" && (a.ns == html::AttributeNamespace::None || a.ns == html::AttributeNamespace::XLink))
            return true;
    }
    return false;
}

namespace {

// A valid custom element name: a lower-case ASCII letter first, a hyphen somewhere, no
// upper-case ASCII letter, and none of the hyphenated names SVG and MathML already use.
bool is_custom_element_name(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z' || name.find('-') == std::string_view::npos) return false;
    for (const char c : name)
        if (c >= 'A' && c <= 'Z') return false;
    constexpr std::string_view kReserved[] = {"annotation-xml", "color-profile", "font-face", "font-face-src",
                                              "font-face-uri", "font-face-format", "font-face-name", "missing-glyph"};
    for (const std::string_view reserved : kReserved)
        if (name == reserved) return false;
    return true;
}

}  // namespace

bool DefinedPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    const html::ElementRecord& record = context[element];
    if (!record.is_html()) return true;
    if (record.tag == html::Tag::Unknown && is_custom_element_name(context.name(record))) return false;
    return !context.attribute(record, "is").has_value();
}

}  // namespace zimbrel::css
