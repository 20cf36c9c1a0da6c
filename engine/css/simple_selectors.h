#pragma once

// The matchers a compound is made of. Names, ids, classes and attribute values are held
// as UTF-8, as the tree holds them.

#include <memory>
#include <string>
#include <vector>

#include "engine/css/selector_model.h"
#include "engine/html/dom.h"

namespace zimbrel::css {

// Names compare without ASCII case for every element, SVG's clipPath too, as browsers
// compare them in an HTML document.
class TypeSelector final : public SimpleSelector {
public:
    explicit TypeSelector(const std::string& name);
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::string lower_;
    html::Tag tag_;  // Tag::Unknown for custom names
};

class IdSelector final : public SimpleSelector {
public:
    explicit IdSelector(std::string id) : id_(std::move(id)) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::string id_;
};

class ClassSelector final : public SimpleSelector {
public:
    explicit ClassSelector(std::string name) : name_(std::move(name)) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::string name_;
};

enum class AttributeOperator { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
// Default follows HTML: a few attributes such as type compare their values without case.
enum class AttributeCase { Default, Insensitive, Sensitive };

class AttributeMatcher final : public SimpleSelector {
public:
    AttributeMatcher(std::string name, AttributeOperator op, std::string value, AttributeCase value_case);
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    bool value_matches(std::string_view actual, bool ignore_case) const;

    std::string name_;  // lower case
    AttributeOperator op_;
    std::string value_;
    AttributeCase case_;
    bool html_case_insensitive_;  // the HTML standard lists this attribute's values as such
};

// :root and :scope (the document's root in a document query).
class RootPseudoClass final : public SimpleSelector {
public:
    bool matches(MatchContext& context, std::uint32_t element) const override;
};

// :scope: the element a scoped query starts from, the root in a document query.
class ScopePseudoClass final : public SimpleSelector {
public:
    bool matches(MatchContext& context, std::uint32_t element) const override;
};

class EmptyPseudoClass final : public SimpleSelector {
public:
    bool matches(MatchContext& context, std::uint32_t element) const override;
};

// :nth-child(), :nth-last-child(), :nth-of-type(), :nth-last-of-type() and the
// first/last forms, with an optional "of S" for the child forms.
class NthPseudoClass final : public SimpleSelector {
public:
    enum class Counting { Children, OfType };
    NthPseudoClass(Nth nth, bool from_end, Counting counting, std::unique_ptr<SelectorList> of = {});
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::uint32_t position_among_of(MatchContext& context, std::uint32_t element) const;

    Nth nth_;
    bool from_end_;
    Counting counting_;
    std::unique_ptr<SelectorList> of_;
};

// :only-child and :only-of-type.
class OnlyPseudoClass final : public SimpleSelector {
public:
    explicit OnlyPseudoClass(bool of_type) : of_type_(of_type) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    bool of_type_;
};

// :is() and :where() (which differ only in specificity), and :not().
class ListPseudoClass final : public SimpleSelector {
public:
    ListPseudoClass(SelectorList list, bool negated) : list_(std::move(list)), negated_(negated) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    SelectorList list_;
    bool negated_;
};

class HasPseudoClass final : public SimpleSelector {
public:
    explicit HasPseudoClass(std::vector<RelativeSelector> selectors) : selectors_(std::move(selectors)) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::vector<RelativeSelector> selectors_;
};

// :defined: every element but an autonomous custom element or a customized built-in one,
// since a fetched page defines none.
class DefinedPseudoClass final : public SimpleSelector {
public:
    bool matches(MatchContext& context, std::uint32_t element) const override;
};

// :link and :any-link: nothing counts as visited in a fetched page.
class AnyLinkPseudoClass final : public SimpleSelector {
public:
    bool matches(MatchContext& context, std::uint32_t element) const override;
};

// The form states that the markup decides.
class FormPseudoClass final : public SimpleSelector {
public:
    enum class State {
        Checked, Disabled, Enabled, Required, Optional, ReadOnly, ReadWrite,
        Default, Indeterminate, InRange, OutOfRange, Valid, Invalid, PlaceholderShown,
    };
    explicit FormPseudoClass(State state) : state_(state) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    State state_;
};

class LangPseudoClass final : public SimpleSelector {
public:
    explicit LangPseudoClass(std::vector<std::string> ranges) : ranges_(std::move(ranges)) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::vector<std::string> ranges_;
};

class DirPseudoClass final : public SimpleSelector {
public:
    enum class Wanted { Ltr, Rtl, Other };
    explicit DirPseudoClass(Wanted wanted) : wanted_(wanted) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    Wanted wanted_;
};

// :contains("text"), from jQuery: the text occurs in the element's text content.
class ContainsPseudoClass final : public SimpleSelector {
public:
    explicit ContainsPseudoClass(std::string text) : text_(std::move(text)) {}
    bool matches(MatchContext& context, std::uint32_t element) const override;

private:
    std::string text_;
};

}  // namespace zimbrel::css
