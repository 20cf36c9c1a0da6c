// Type, id, class and attribute selectors.
#include "engine/css/simple_selectors.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/css/ascii.h"
#include "engine/css/match_context.h"

namespace zimbrel::css {

namespace {

// Attributes whose values HTML compares without ASCII case in selectors.
constexpr std::string_view kCaseInsensitiveAttributes[] = {
    "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear",
    "codetype", "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype",
    "face", "frame", "hreflang", "http-equiv", "lang", "language", "link", "media", "method",
    "multiple", "nohref", "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules",
    "scope", "scrolling", "selected", "shape", "target", "text", "type", "valign", "valuetype",
    "vlink",
};

bool equal_text(std::string_view a, std::string_view b, bool ignore_case) {
    return ignore_case ? equals_ignoring_ascii_case(a, b) : a == b;
}

// The size test comes first, so a text shorter than the prefix fails before anything is compared.
bool starts_with(std::string_view text, std::string_view prefix, bool ignore_case) {
    return text.size() >= prefix.size() && equal_text(text.substr(0, prefix.size()), prefix, ignore_case);
}

bool ends_with(std::string_view text, std::string_view suffix, bool ignore_case) {
    return text.size() >= suffix.size() &&
           equal_text(text.substr(text.size() - suffix.size()), suffix, ignore_case);
}

bool contains(std::string_view text, std::string_view part, bool ignore_case) {
    // An empty part is found in any text, on both paths; value_matches rules it out before
    // calling.
    if (!ignore_case) return text.find(part) != std::string_view::npos;
    if (part.size() > text.size()) return false;
    // Tries each start where the part still fits. Adding to i, rather than subtracting the sizes,
    // keeps the unsigned arithmetic from wrapping.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (equals_ignoring_ascii_case(text.substr(i, part.size()), part)) return true;
    }
    return false;
}

// Whether a white-space separated list holds the word.
bool has_word(std::string_view list, std::string_view word, bool ignore_case) {
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && is_ascii_space(list[at])) ++at;
        std::size_t end = at;
        while (end < list.size() && !is_ascii_space(list[end])) ++end;
        // Trailing white space leaves end equal to at; the test keeps that empty stretch from
        // counting as a word. Whole words are compared, so "nav" is not found in "navbar main".
        if (end > at && equal_text(list.substr(at, end - at), word, ignore_case)) return true;
        at = end;
    }
    return false;
}

}  // namespace

// The tag is looked up from lower_, which works because lower_ is declared before tag_ and so is
// initialized first.
TypeSelector::TypeSelector(const std::string& name)
    : lower_(ascii_lowered(name)), tag_(html::tag_from_name(lower_)) {}

// A known HTML element never matches a selector whose name has no tag id, because tag_ is then
// Tag::Unknown.
bool TypeSelector::matches(MatchContext& context, std::uint32_t element) const {
    const html::ElementRecord& record = context[element];
    // Known HTML elements compare by tag id; foreign names such as clipPath, and custom
    // elements, by text.
    if (record.is_html() && record.tag != html::Tag::Unknown) return record.tag == tag_;
    return equals_ignoring_ascii_case(context.name(record), lower_);
}

// An element without an id never matches. In quirks mode the ids compare without ASCII case.
bool IdSelector::matches(MatchContext& context, std::uint32_t element) const {
    const std::optional<html::Attribute> id = context.attribute(context[element], "id");
    return id && equal_text(id->value, id_, context.quirks());
}

// One class is tested against the whole class list, with case ignored in quirks mode as for ids.
bool ClassSelector::matches(MatchContext& context, std::uint32_t element) const {
    const std::optional<html::Attribute> list = context.class_attribute(context[element]);
    return list && has_word(list->value, name_, context.quirks());
}

// The table holds lower-case names, so the lookup uses name_ after it is lowered, relying on name_
// being declared first. It runs once here and matches reads the stored answer.
AttributeMatcher::AttributeMatcher(std::string name, AttributeOperator op, std::string value,
                                   AttributeCase value_case)
    : name_(ascii_lowered(name)), op_(op), value_(std::move(value)), case_(value_case),
      html_case_insensitive_(std::find(std::begin(kCaseInsensitiveAttributes), std::end(kCaseInsensitiveAttributes),
                                       name_) != std::end(kCaseInsensitiveAttributes)) {}

// A missing attribute fails under every operator. Exists is settled before the case rules, as it
// compares no value.
bool AttributeMatcher::matches(MatchContext& context, std::uint32_t element) const {
    const html::ElementRecord& record = context[element];
    const std::optional<html::Attribute> attribute = context.attribute(record, name_);
    if (!attribute) return false;
    if (op_ == AttributeOperator::Exists) return true;
    // An explicit Insensitive or Sensitive decides alone. Default ignores case only for a listed
    // attribute on an HTML element, so type compares exactly on an SVG element.
    bool ignore_case = case_ == AttributeCase::Insensitive;
    if (case_ == AttributeCase::Default)
        ignore_case = html_case_insensitive_ && record.is_html();
    return value_matches(attribute->value, ignore_case);
}

// The operators differ in how they treat an empty value_: Equals and DashMatch can still match
// with it, while Includes, Prefix, Suffix and Substring match nothing.
bool AttributeMatcher::value_matches(std::string_view actual, bool ignore_case) const {
    switch (op_) {
    case AttributeOperator::Exists: return true;
    case AttributeOperator::Equals: return equal_text(actual, value_, ignore_case);
    case AttributeOperator::Includes:
        // An empty word or one with white space in it is in no list.
        if (value_.empty() || std::any_of(value_.begin(), value_.end(), is_ascii_space)) return false;
        return has_word(actual, value_, ignore_case);
    case AttributeOperator::DashMatch:
        // Matches the value itself or the value followed by a dash: "en" accepts "en" and "en-US",
        // where the character at index 2 is the dash, but not "english". The size test guards that
        // index.
        return equal_text(actual, value_, ignore_case) ||
               (actual.size() > value_.size() && actual[value_.size()] == '-' &&
                starts_with(actual, value_, ignore_case));
    // Every text starts with the empty string, so without the empty test this would accept any
    // element that has the attribute. The same holds for the two cases below.
    case AttributeOperator::Prefix: return !value_.empty() && starts_with(actual, value_, ignore_case);
    case AttributeOperator::Suffix: return !value_.empty() && ends_with(actual, value_, ignore_case);
    case AttributeOperator::Substring: return !value_.empty() && contains(actual, value_, ignore_case);
    }
    return false;
}

}  // namespace zimbrel::css
