// The selector grammar, one function per rule:
//
//   selector-list     = complex-selector [ "," complex-selector ]*
//   complex-selector  = compound-selector [ combinator? compound-selector ]*
//   relative-selector = combinator? complex-selector
//   compound-selector = [ type-selector ] [ subclass-selector ]*
//   subclass-selector = id-selector | class-selector | attribute-selector | pseudo-class
//   combinator        = ">" | "+" | "~" | white space
//
// Browsers accept a little more (namespace prefixes, strings left open at the end); a
// selector copied from their tools never needs that, so it is refused with a clear text.
#include <QString>
#include <optional>

#include "engine/css/ascii.h"
#include "engine/css/selector_compiled.h"
#include "engine/css/selector_reader.h"
#include "engine/css/simple_selectors.h"

namespace zimbrel::css {

namespace {

// Pseudo-classes about what a user does or what a live page plays or shows.
constexpr std::string_view kLivePseudoClasses[] = {
    "hover", "active", "focus", "focus-within", "focus-visible", "visited", "target", "target-within",
    "current", "past", "future", "playing", "paused", "seeking", "stalled", "buffering", "muted",
    "volume-locked", "local-link", "user-invalid", "user-valid", "autofill", "modal", "fullscreen",
    "picture-in-picture", "popover-open", "open", "closed", "placeholder-shown",
};

// Real pseudo-classes that this engine does not decide.
constexpr std::string_view kUnsupportedPseudoClasses[] = {
    "valid", "invalid", "in-range", "out-of-range", "indeterminate", "default", "blank", "defined",
    "host", "host-context", "state", "nth-col", "nth-last-col",
};

// The old single-colon spellings of pseudo-elements.
constexpr std::string_view kLegacyPseudoElements[] = {"before", "after", "first-line", "first-letter"};

constexpr std::string_view kPlainPseudoClasses[] = {
    "root", "scope", "empty", "first-child", "last-child", "only-child", "first-of-type", "last-of-type",
    "only-of-type", "link", "any-link", "checked", "disabled", "enabled", "required", "optional",
    "read-only", "read-write",
};

constexpr std::string_view kFunctionalPseudoClasses[] = {
    "nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type", "not", "is", "where", "matches",
    "-webkit-any", "has", "lang", "dir", "contains", "-soup-contains",
};

// How deep selectors may nest inside :is(), :not(), :where(), :has() and "of S". Real
// selectors nest a handful of levels; every level costs parsing and matching a few stack
// frames, and a worker thread on Windows has 1 MB of stack.
constexpr int kMaxNesting = 64;

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    for (const std::string_view entry : list) {
        if (entry == name) return true;
    }
    return false;
}

class Parser : private SelectorReader {
public:
    using SelectorReader::SelectorReader;

    SelectorList parse() {
        skip_space();
        if (at_end()) fail(QStringLiteral("empty selector"), 0);
        SelectorList list = selector_list();
        if (!at_end()) fail(unexpected(), position());
        return list;
    }

private:
    SelectorList selector_list() {
        SelectorList list;
        for (;;) {
            skip_space();
            list.selectors.push_back(complex_selector());
            skip_space();
            if (!consume(u',')) return list;
        }
    }

    std::vector<RelativeSelector> relative_selector_list() {
        std::vector<RelativeSelector> list;
        for (;;) {
            skip_space();
            list.push_back(relative_selector());
            skip_space();
            if (!consume(u',')) return list;
        }
    }

    RelativeSelector relative_selector() {
        RelativeSelector relative;
        if (const std::optional<Combinator> leading = explicit_combinator()) {
            relative.leading = *leading;
            skip_space();
        }
        relative.complex = complex_selector();
        return relative;
    }

    ComplexSelector complex_selector() {
        ComplexSelector complex;
        complex.compounds.push_back(compound_selector());
        while (const std::optional<Combinator> next = combinator()) {
            complex.combinators.push_back(*next);
            complex.compounds.push_back(compound_selector());
        }
        return complex;
    }

    bool at_list_end() const { return at_end() || peek_is(u',') || peek_is(u')'); }

    // A combinator between two compounds, with the white space around it; nothing when
    // the complex selector ends here.
    std::optional<Combinator> combinator() {
        const bool spaced = skip_space();
        if (const std::optional<Combinator> found = explicit_combinator()) {
            const QChar sign = previous();
            skip_space();
            if (at_list_end()) fail(QStringLiteral("expected a selector after '%1'").arg(sign), position());
            return found;
        }
        if (spaced && !at_list_end()) return Combinator::Descendant;
        return std::nullopt;
    }

    std::optional<Combinator> explicit_combinator() {
        if (consume(u'>')) return Combinator::Child;
        if (consume(u'+')) return Combinator::NextSibling;
        if (consume(u'~')) return Combinator::SubsequentSibling;
        return std::nullopt;
    }

    // The type selector first, then ids, classes and attributes (cheap tests), then
    // pseudo-classes, whatever their order in the text: all must hold anyway.
    CompoundSelector compound_selector() {
        CompoundSelector compound;
        bool universal = false;
        if (auto type = type_selector(universal)) compound.parts.push_back(std::move(type));
        std::vector<std::unique_ptr<SimpleSelector>> pseudo_classes;
        bool any_subclass = false;
        while (!at_end()) {
            if (peek_is(u'#')) {
                compound.parts.push_back(id_selector());
            } else if (peek_is(u'.')) {
                compound.parts.push_back(class_selector());
            } else if (peek_is(u'[')) {
                compound.parts.push_back(attribute_selector());
            } else if (peek_is(u':')) {
                pseudo_classes.push_back(pseudo_class());
            } else if (peek_is(u'*') || peek_is(u'|') || at_ident_start()) {
                fail(QStringLiteral("a type selector must come first in a compound selector"), position());
            } else {
                break;
            }
            any_subclass = true;
        }
        if (compound.parts.empty() && !universal && !any_subclass) fail(unexpected(), position());
        for (auto& part : pseudo_classes) compound.parts.push_back(std::move(part));
        return compound;
    }

    // Nothing for "*", which needs no test, and when there is no type selector.
    std::unique_ptr<SimpleSelector> type_selector(bool& universal) {
        if (peek_is(u'|')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        const qsizetype start = position();
        if (consume(u'*')) {
            if (peek_is(u'|')) fail(QStringLiteral("namespace prefixes are not supported"), start);
            universal = true;
            return nullptr;
        }
        if (!at_ident_start()) return nullptr;
        std::string name = ident();
        if (peek_is(u'|') && !next_is(u'=')) fail(QStringLiteral("namespace prefixes are not supported"), start);
        return std::make_unique<TypeSelector>(std::move(name));
    }

    std::unique_ptr<SimpleSelector> id_selector() {
        advance();  // '#'
        if (!at_ident_start()) fail(QStringLiteral("expected a name after '#'"), position());
        return std::make_unique<IdSelector>(ident());
    }

    std::unique_ptr<SimpleSelector> class_selector() {
        advance();  // '.'
        if (!at_ident_start()) fail(QStringLiteral("expected a class name after '.'"), position());
        return std::make_unique<ClassSelector>(ident());
    }

    std::unique_ptr<SimpleSelector> attribute_selector() {
        const qsizetype open = position();
        advance();  // '['
        skip_space();
        if (peek_is(u'|') || peek_is(u'*')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        if (!at_ident_start()) fail(QStringLiteral("expected an attribute name"), position());
        std::string name = ident();
        if (peek_is(u'|') && !next_is(u'=')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        skip_space();
        if (at_end()) fail(QStringLiteral("unclosed '['"), open);
        if (consume(u']'))
            return std::make_unique<AttributeMatcher>(std::move(name), AttributeOperator::Exists, std::string(),
                                                      AttributeCase::Default);
        const AttributeOperator op = attribute_operator();
        skip_space();
        std::string value;
        if (at_string_start()) {
            value = string_token();
        } else if (at_ident_start()) {
            value = ident();
        } else {
            fail(QStringLiteral("expected an attribute value (an identifier or a quoted string)"), position());
        }
        skip_space();
        const AttributeCase value_case = attribute_flag();
        if (at_end()) fail(QStringLiteral("unclosed '['"), open);
        if (!consume(u']')) fail(unexpected(), position());
        return std::make_unique<AttributeMatcher>(std::move(name), op, std::move(value), value_case);
    }

    AttributeOperator attribute_operator() {
        if (consume(u'=')) return AttributeOperator::Equals;
        const QString expected = QStringLiteral("expected ']' or an attribute matcher (=, ~=, |=, ^=, $=, *=)");
        if (!next_is(u'=')) fail(expected, position());
        AttributeOperator op;
        switch (peek().unicode()) {
        case u'~': op = AttributeOperator::Includes; break;
        case u'|': op = AttributeOperator::DashMatch; break;
        case u'^': op = AttributeOperator::Prefix; break;
        case u'$': op = AttributeOperator::Suffix; break;
        case u'*': op = AttributeOperator::Substring; break;
        default: fail(expected, position());
        }
        advance(2);
        return op;
    }

    AttributeCase attribute_flag() {
        if (!at_ident_start()) return AttributeCase::Default;
        const qsizetype at = position();
        const std::string flag = ascii_lowered(ident());
        skip_space();
        if (flag == "i") return AttributeCase::Insensitive;
        if (flag == "s") return AttributeCase::Sensitive;
        fail(QStringLiteral("unknown attribute flag '%1' (expected i or s)").arg(QString::fromStdString(flag)), at);
    }

    std::unique_ptr<SimpleSelector> pseudo_class() {
        const qsizetype start = position();
        advance();  // ':'
        if (consume(u':')) {
            const QString name = at_ident_start() ? QString::fromStdString(ident()) : QString();
            fail(QStringLiteral("pseudo-element '::%1' is not supported: it selects no element of the page").arg(name),
                 start);
        }
        if (!at_ident_start()) fail(QStringLiteral("expected a pseudo-class name after ':'"), position());
        const std::string name = ascii_lowered(ident());
        const QString shown = QStringLiteral(":") + QString::fromStdString(name);
        const bool function = consume(u'(');
        if (listed(kLegacyPseudoElements, name))
            fail(QStringLiteral("pseudo-element '%1' is not supported: it selects no element of the page").arg(shown),
                 start);
        if (listed(kLivePseudoClasses, name))
            fail(QStringLiteral("'%1' depends on a live browser and is not supported").arg(shown), start);
        if (listed(kUnsupportedPseudoClasses, name))
            fail(QStringLiteral("unsupported pseudo-class '%1'").arg(shown), start);
        if (!function) {
            if (listed(kFunctionalPseudoClasses, name))
                fail(QStringLiteral("'%1' needs an argument in parentheses").arg(shown), start);
            if (!listed(kPlainPseudoClasses, name)) fail(QStringLiteral("unknown pseudo-class '%1'").arg(shown), start);
            return plain_pseudo_class(name);
        }
        if (listed(kPlainPseudoClasses, name)) fail(QStringLiteral("'%1' takes no argument").arg(shown), start);
        if (!listed(kFunctionalPseudoClasses, name))
            fail(QStringLiteral("unknown pseudo-class '%1()'").arg(shown), start);
        std::unique_ptr<SimpleSelector> made = functional_pseudo_class(name, start);
        skip_space();
        if (at_end()) fail(QStringLiteral("expected ')' to close '%1('").arg(shown), position());
        if (!consume(u')')) fail(unexpected(), position());
        return made;
    }

    static std::unique_ptr<SimpleSelector> plain_pseudo_class(const std::string& name) {
        using State = FormPseudoClass::State;
        using Counting = NthPseudoClass::Counting;
        if (name == "root" || name == "scope") return std::make_unique<RootPseudoClass>();
        if (name == "empty") return std::make_unique<EmptyPseudoClass>();
        if (name == "first-child") return std::make_unique<NthPseudoClass>(Nth{0, 1}, false, Counting::Children);
        if (name == "last-child") return std::make_unique<NthPseudoClass>(Nth{0, 1}, true, Counting::Children);
        if (name == "only-child") return std::make_unique<OnlyPseudoClass>(false);
        if (name == "first-of-type") return std::make_unique<NthPseudoClass>(Nth{0, 1}, false, Counting::OfType);
        if (name == "last-of-type") return std::make_unique<NthPseudoClass>(Nth{0, 1}, true, Counting::OfType);
        if (name == "only-of-type") return std::make_unique<OnlyPseudoClass>(true);
        if (name == "link" || name == "any-link") return std::make_unique<AnyLinkPseudoClass>();
        if (name == "checked") return std::make_unique<FormPseudoClass>(State::Checked);
        if (name == "disabled") return std::make_unique<FormPseudoClass>(State::Disabled);
        if (name == "enabled") return std::make_unique<FormPseudoClass>(State::Enabled);
        if (name == "required") return std::make_unique<FormPseudoClass>(State::Required);
        if (name == "optional") return std::make_unique<FormPseudoClass>(State::Optional);
        if (name == "read-only") return std::make_unique<FormPseudoClass>(State::ReadOnly);
        return std::make_unique<FormPseudoClass>(State::ReadWrite);
    }

    // Counts one level of selectors inside selectors for as long as it lives.
    class Nesting {
    public:
        Nesting(Parser& parser, qsizetype start) : parser_(parser) {
            if (++parser_.nesting_ > kMaxNesting)
                parser_.fail(QStringLiteral("selectors nested more than %1 levels deep").arg(kMaxNesting), start);
        }
        ~Nesting() { --parser_.nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    // The argument of a functional pseudo-class, up to its closing parenthesis.
    std::unique_ptr<SimpleSelector> functional_pseudo_class(const std::string& name, qsizetype start) {
        if (name.compare(0, 4, "nth-") == 0) {
            const bool from_end = name.find("last") != std::string::npos;
            const bool of_type = name.find("of-type") != std::string::npos;
            bool of = false;
            const Nth nth = an_plus_b(!of_type, of);
            std::unique_ptr<SelectorList> of_list;
            if (of) {
                const Nesting level(*this, start);
                of_list = std::make_unique<SelectorList>(selector_list());
            }
            return std::make_unique<NthPseudoClass>(
                nth, from_end, of_type ? NthPseudoClass::Counting::OfType : NthPseudoClass::Counting::Children,
                std::move(of_list));
        }
        skip_space();
        if (name == "has") {
            // As in browsers: what :has() would mean inside :has() is left undefined.
            if (in_has_) fail(QStringLiteral("':has()' cannot be nested inside ':has()'"), start);
            in_has_ = true;
            const Nesting level(*this, start);
            auto has = std::make_unique<HasPseudoClass>(relative_selector_list());
            in_has_ = false;
            return has;
        }
        if (name == "lang") return std::make_unique<LangPseudoClass>(language_ranges());
        if (name == "dir") {
            const qsizetype at = position();
            const std::string value = at_ident_start() ? ascii_lowered(ident()) : std::string();
            if (value != "ltr" && value != "rtl") fail(QStringLiteral("':dir()' takes ltr or rtl"), at);
            return std::make_unique<DirPseudoClass>(value == "rtl");
        }
        if (name == "contains" || name == "-soup-contains") {
            if (at_string_start()) return std::make_unique<ContainsPseudoClass>(string_token());
            if (at_ident_start()) return std::make_unique<ContainsPseudoClass>(ident());
            fail(QStringLiteral("':contains()' takes a quoted text"), position());
        }
        // :not(), :is() and its old names, :where()
        const Nesting level(*this, start);
        return std::make_unique<ListPseudoClass>(selector_list(), name == "not");
    }

    bool in_has_ = false;
    int nesting_ = 0;

    std::vector<std::string> language_ranges() {
        std::vector<std::string> ranges;
        for (;;) {
            skip_space();
            if (at_string_start()) {
                ranges.push_back(string_token());
            } else if (at_ident_start() || peek_is(u'*')) {
                // A range such as *-CH starts with a star, which is no identifier.
                std::string range = consume(u'*') ? "*" : "";
                range += name_characters();
                ranges.push_back(range);
            } else {
                fail(QStringLiteral("':lang()' takes language codes such as en or \"de-CH\""), position());
            }
            skip_space();
            if (!consume(u',')) return ranges;
        }
    }

    // An+B as CSS Syntax allows it: odd, even, an integer, or A "n" with an optional
    // signed B, white space allowed around that sign but not inside the numbers. Sets
    // of when "of" follows, which only the child forms allow.
    Nth an_plus_b(bool of_allowed, bool& of) {
        skip_space();
        const qsizetype start = position();
        const auto invalid = [&]() { fail(QStringLiteral("invalid An+B expression"), start); };
        Nth nth;
        if (keyword("odd")) {
            nth = {2, 1};
        } else if (keyword("even")) {
            nth = {2, 0};
        } else {
            std::int64_t sign = 1;
            if (consume(u'-'))
                sign = -1;
            else
                consume(u'+');
            const std::optional<std::int64_t> digits = integer();
            if (peek_is(u'n') || peek_is(u'N')) {
                advance();
                nth.a = sign * digits.value_or(1);
                const qsizetype after_n = position();
                skip_space();
                if (peek_is(u'+') || peek_is(u'-')) {
                    const std::int64_t b_sign = peek_is(u'+') ? 1 : -1;
                    advance();
                    skip_space();
                    const std::optional<std::int64_t> b = integer();
                    if (!b) invalid();
                    nth.b = b_sign * *b;
                } else {
                    set_position(after_n);
                }
            } else {
                if (!digits) invalid();
                nth.b = sign * *digits;
            }
        }
        const bool spaced = skip_space();
        if (spaced && of_allowed && keyword("of")) {
            if (!skip_space()) invalid();
            of = true;
            return nth;
        }
        if (!peek_is(u')')) invalid();
        return nth;
    }
};

}  // namespace

SelectorList parse_selector_list(QStringView source) { return Parser(source).parse(); }

}  // namespace zimbrel::css
