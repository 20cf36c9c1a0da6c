// The selector grammar, one function per rule:
//
//   selector-list     = complex-selector [ "," complex-selector ]*
//   complex-selector  = compound-selector [ combinator? compound-selector ]*
//   relative-selector = combinator? complex-selector
//   compound-selector = [ type-selector ] [ subclass-selector ]*
//   subclass-selector = id-selector | class-selector | attribute-selector | pseudo-class
//   combinator        = ">" | "+" | "~" | white space
//
// As CSS Syntax does, the end of the selector closes what is still open: "(", "[" and
// an An+B. Browsers accept a little more (namespace prefixes, strings left open at the
// end); a selector copied from their tools never needs that, so it is refused with a
// clear text.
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
    "picture-in-picture", "popover-open", "open", "closed",
};

// Real pseudo-classes that this engine does not decide.
constexpr std::string_view kUnsupportedPseudoClasses[] = {
    "blank", "host", "host-context", "state", "nth-col", "nth-last-col",
};

// The old single-colon spellings of pseudo-elements.
constexpr std::string_view kLegacyPseudoElements[] = {"before", "after", "first-line", "first-letter"};

// How deep selectors may nest inside :is(), :not(), :where(), :has() and "of S". Real
// selectors nest a handful of levels; every level costs parsing and matching a few stack
// frames, and a worker thread on Windows has 1 MB of stack.
constexpr int kMaxNesting = 64;

// Compares exactly, so the name must already be lower case like the tables above; pseudo_class()
// lowers it first. N is deduced from the array, so a table can grow without a count to update.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    for (const std::string_view entry : list) {
        if (entry == name) return true;
    }
    return false;
}

// Recursive descent over one text. The private base holds the reading position and the token
// helpers; a rule consumes its own part and leaves the position on the first character it does not
// own, for its caller to check. A fault goes to fail(), which ends the parse, so callers need no
// error results. Use one Parser per text, since the position, in_has_ and nesting_ carry on from
// call to call.
class Parser : private SelectorReader {
public:
    using SelectorReader::SelectorReader;

    SelectorList parse(const SelectorText& text) {
        // Checked before any reading: joined_at is negative unless a comment stood between two
        // names.
        if (text.joined_at >= 0) fail_at_source(QStringLiteral("a comment cannot join two names"), text.joined_at);
        skip_space();
        if (at_end()) fail(QStringLiteral("empty selector"), 0);
        SelectorList list = selector_list();
        // The list stops at the first character that cannot continue it, so text left over is a
        // fault: in "a)" the list ends after a and the unmatched parenthesis is reported.
        if (!at_end()) fail(unexpected(), position());
        return list;
    }

private:
    // Serves the whole text and the arguments of :is(), :not() and "of S", so it stops quietly at
    // a closing parenthesis and leaves that to the caller. The result holds at least one selector,
    // because compound_selector() fails where nothing stands: ":is()", "a," and "a,,b" are
    // refused.
    SelectorList selector_list() {
        SelectorList list;
        for (;;) {
            skip_space();
            list.selectors.push_back(complex_selector());
            skip_space();
            if (!consume(u',')) return list;
        }
    }

    // The same loop for :has(), where an item may open with a sign: "> img, + p" gives one Child
    // and one NextSibling selector.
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
        // Calls explicit_combinator() and not combinator(), because white space before the first
        // compound is only padding here. Without a sign the default Descendant stays, so "img" is
        // sought at any depth and "> img" among the children.
        if (const std::optional<Combinator> leading = explicit_combinator()) {
            relative.leading = *leading;
            skip_space();
        }
        relative.complex = complex_selector();
        return relative;
    }

    // Keeps compounds one longer than combinators, as the indexing in ComplexSelector needs: "ul >
    // li a" gives three compounds with Child and Descendant between them. A combinator commits to
    // another compound, so "a > > b" fails in compound_selector() at the second sign.
    ComplexSelector complex_selector() {
        ComplexSelector complex;
        complex.compounds.push_back(compound_selector());
        while (const std::optional<Combinator> next = combinator()) {
            complex.combinators.push_back(*next);
            complex.compounds.push_back(compound_selector());
        }
        return complex;
    }

    // The places where a complex selector may end: the end of the text, the comma before the next
    // selector, or the parenthesis that closes the surrounding argument.
    bool at_list_end() const { return at_end() || peek_is(u',') || peek_is(u')'); }

    // A combinator between two compounds, with the white space around it; nothing when
    // the complex selector ends here.
    std::optional<Combinator> combinator() {
        // White space is consumed before its meaning is known. It counts as Descendant only if
        // neither a sign nor the end of the selector follows: "a b" is Descendant, "a > b" is
        // Child, and the space before the comma in "a , b" means nothing.
        const bool spaced = skip_space();
        if (const std::optional<Combinator> found = explicit_combinator()) {
            // Taken before the next skip_space(), after which the last character read could be a
            // space instead of the sign that the message names.
            const QChar sign = previous();
            skip_space();
            if (at_list_end()) fail(QStringLiteral("expected a selector after '%1'").arg(sign), position());
            return found;
        }
        if (spaced && !at_list_end()) return Combinator::Descendant;
        return std::nullopt;
    }

    // Reads the sign alone and leaves the white space around it to the callers, which treat it
    // differently.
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
        // This flag and any_subclass record that something was read while parts may still be
        // empty: "*" adds no test, and pseudo-classes wait in their own vector until the loop
        // ends. Without the flags, "*" and ":root" would fail the emptiness check below.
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
                // The type selector has had its turn by now, so a name or star found here follows
                // another part, as in "[href]a" or ":not(p)*".
                fail(QStringLiteral("a type selector must come first in a compound selector"), position());
            } else {
                break;
            }
            any_subclass = true;
        }
        if (compound.parts.empty() && !universal && !any_subclass) fail(unexpected(), position());
        // CompoundSelector::matches() stops at the first test that fails, so for ":has(img).card"
        // an element without the class never starts the :has() search.
        for (auto& part : pseudo_classes) compound.parts.push_back(std::move(part));
        return compound;
    }

    // Nothing for "*", which needs no test, and when there is no type selector.
    std::unique_ptr<SimpleSelector> type_selector(bool& universal) {
        if (peek_is(u'|')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        const qsizetype start = position();
        if (consume(u'*')) {
            // Reported at start, so that the message points at the prefix and not at the bar.
            if (peek_is(u'|')) fail(QStringLiteral("namespace prefixes are not supported"), start);
            universal = true;
            return nullptr;
        }
        if (!at_ident_start()) return nullptr;
        // The name goes to the matcher as ident() gives it; unlike pseudo-class names it is not
        // lowered here.
        std::string name = ident();
        if (peek_is(u'|') && !next_is(u'=')) fail(QStringLiteral("namespace prefixes are not supported"), start);
        return std::make_unique<TypeSelector>(std::move(name));
    }

    std::unique_ptr<SimpleSelector> id_selector() {
        advance();  // '#'
        // No white space is skipped after the sign, so "# main" is refused.
        if (!at_ident_start()) fail(QStringLiteral("expected a name after '#'"), position());
        return std::make_unique<IdSelector>(ident());
    }

    std::unique_ptr<SimpleSelector> class_selector() {
        advance();  // '.'
        if (!at_ident_start()) fail(QStringLiteral("expected a class name after '.'"), position());
        return std::make_unique<ClassSelector>(ident());
    }

    // Reads a name, then optionally an operator, a value and a flag, with white space allowed
    // between them. "[type=text i]" gives type, Equals, text and Insensitive.
    std::unique_ptr<SimpleSelector> attribute_selector() {
        advance();  // '['
        skip_space();
        if (peek_is(u'|') || peek_is(u'*')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        if (!at_ident_start()) fail(QStringLiteral("expected an attribute name"), position());
        std::string name = ident();
        // In "[lang|=en]" the bar belongs to the operator; only a bar without '=' after it marks a
        // prefix, as in "[xlink|href]".
        if (peek_is(u'|') && !next_is(u'=')) fail(QStringLiteral("namespace prefixes are not supported"), position());
        skip_space();
        // The end of the text stands in for the bracket, so "[href" means the same as "[href]".
        if (at_end() || consume(u']'))
            return std::make_unique<AttributeMatcher>(std::move(name), AttributeOperator::Exists, std::string(),
                                                      AttributeCase::Default);
        const AttributeOperator op = attribute_operator();
        skip_space();
        std::string value;
        // Once an operator is read a value is required, so "[href=]" fails here.
        if (at_string_start()) {
            value = string_token();
        } else if (at_ident_start()) {
            value = ident();
        } else {
            fail(QStringLiteral("expected an attribute value (an identifier or a quoted string)"), position());
        }
        skip_space();
        const AttributeCase value_case = attribute_flag();
        if (!at_end() && !consume(u']')) fail(unexpected(), position());
        return std::make_unique<AttributeMatcher>(std::move(name), op, std::move(value), value_case);
    }

    AttributeOperator attribute_operator() {
        if (consume(u'=')) return AttributeOperator::Equals;
        const QString expected = QStringLiteral("expected ']' or an attribute matcher (=, ~=, |=, ^=, $=, *=)");
        // The operators left are two characters ending in '=', so the second is tested first and
        // the switch can choose by the first alone. Nothing is consumed until advance(2), which
        // keeps the position on the operator for the messages.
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
        // Kept because ident() moves on, and the message has to point at the flag.
        const qsizetype at = position();
        const std::string flag = ascii_lowered(ident());
        skip_space();
        if (flag == "i") return AttributeCase::Insensitive;
        if (flag == "s") return AttributeCase::Sensitive;
        fail(QStringLiteral("unknown attribute flag '%1' (expected i or s)").arg(QString::fromStdString(flag)), at);
    }

    using Made = std::unique_ptr<SimpleSelector>;

    // The pseudo-classes this engine decides, each with the way it is built; a name that
    // is not here is refused. A builder of a functional pseudo-class reads the argument up
    // to, not including, the closing parenthesis.
    struct PseudoClassRule {
        // Lower case and without the colon, to equal the lowered name that pseudo_class() looks
        // up.
        std::string_view name;
        // Must agree with build: pseudo_class() demands or refuses the parenthesis by this flag,
        // and a builder that reads an argument starts just after it.
        bool takes_argument;
        // Here start is the place of the colon, for faults that concern the pseudo-class as a
        // whole; faults inside an argument are mostly reported where they stand.
        Made (Parser::*build)(qsizetype start);
    };

    // Returns a pointer into a static table, or null for a name it does not hold. A new row takes
    // effect only if its name is absent from the refusal tables, which pseudo_class() consults
    // first.
    static const PseudoClassRule* pseudo_class_rule(std::string_view name) {
        using State = FormPseudoClass::State;
        using Counting = NthPseudoClass::Counting;
        // The first and last rows use Nth{0, 1}: with a = 0 only position 1 matches, and the
        // boolean after it says whether to count from the end. So :last-child is tested just as
        // :nth-last-child(1) is.
        static constexpr PseudoClassRule rules[] = {
            {"root", false, &Parser::plain<RootPseudoClass>},
            {"scope", false, &Parser::plain<ScopePseudoClass>},
            {"empty", false, &Parser::plain<EmptyPseudoClass>},
            {"first-child", false, &Parser::plain<NthPseudoClass, Nth{0, 1}, false, Counting::Children>},
            {"last-child", false, &Parser::plain<NthPseudoClass, Nth{0, 1}, true, Counting::Children>},
            {"only-child", false, &Parser::plain<OnlyPseudoClass, false>},
            {"first-of-type", false, &Parser::plain<NthPseudoClass, Nth{0, 1}, false, Counting::OfType>},
            {"last-of-type", false, &Parser::plain<NthPseudoClass, Nth{0, 1}, true, Counting::OfType>},
            {"only-of-type", false, &Parser::plain<OnlyPseudoClass, true>},
            {"link", false, &Parser::plain<AnyLinkPseudoClass>},
            {"any-link", false, &Parser::plain<AnyLinkPseudoClass>},
            {"checked", false, &Parser::plain<FormPseudoClass, State::Checked>},
            {"disabled", false, &Parser::plain<FormPseudoClass, State::Disabled>},
            {"enabled", false, &Parser::plain<FormPseudoClass, State::Enabled>},
            {"required", false, &Parser::plain<FormPseudoClass, State::Required>},
            {"optional", false, &Parser::plain<FormPseudoClass, State::Optional>},
            {"read-only", false, &Parser::plain<FormPseudoClass, State::ReadOnly>},
            {"read-write", false, &Parser::plain<FormPseudoClass, State::ReadWrite>},
            {"default", false, &Parser::plain<FormPseudoClass, State::Default>},
            {"indeterminate", false, &Parser::plain<FormPseudoClass, State::Indeterminate>},
            {"in-range", false, &Parser::plain<FormPseudoClass, State::InRange>},
            {"out-of-range", false, &Parser::plain<FormPseudoClass, State::OutOfRange>},
            {"valid", false, &Parser::plain<FormPseudoClass, State::Valid>},
            {"invalid", false, &Parser::plain<FormPseudoClass, State::Invalid>},
            {"placeholder-shown", false, &Parser::plain<FormPseudoClass, State::PlaceholderShown>},
            {"defined", false, &Parser::plain<DefinedPseudoClass>},
            {"nth-child", true, &Parser::nth_argument<false, Counting::Children>},
            {"nth-last-child", true, &Parser::nth_argument<true, Counting::Children>},
            {"nth-of-type", true, &Parser::nth_argument<false, Counting::OfType>},
            {"nth-last-of-type", true, &Parser::nth_argument<true, Counting::OfType>},
            {"not", true, &Parser::list_argument<true>},
            {"is", true, &Parser::list_argument<false>},
            {"where", true, &Parser::list_argument<false>},
            {"matches", true, &Parser::list_argument<false>},
            {"-webkit-any", true, &Parser::list_argument<false>},
            {"has", true, &Parser::has_argument},
            {"lang", true, &Parser::lang_argument},
            {"dir", true, &Parser::dir_argument},
            {"contains", true, &Parser::contains_argument},
            {"-soup-contains", true, &Parser::contains_argument},
        };
        for (const PseudoClassRule& rule : rules) {
            if (rule.name == name) return &rule;
        }
        return nullptr;
    }

    // Refusals run from specific to general: pseudo-elements, live states and undecided names come
    // before the table lookup, so that a real name gets its own reason and not "unknown".
    Made pseudo_class() {
        const qsizetype start = position();
        advance();  // ':'
        if (consume(u':')) {
            // The double colon is refused whatever follows; the name is read only for the message
            // and may be empty.
            const QString name = at_ident_start() ? QString::fromStdString(ident()) : QString();
            fail(QStringLiteral("pseudo-element '::%1' is not supported: it selects no element of the page").arg(name),
                 start);
        }
        if (!at_ident_start()) fail(QStringLiteral("expected a pseudo-class name after ':'"), position());
        const std::string name = ascii_lowered(ident());
        const QString shown = QStringLiteral(":") + QString::fromStdString(name);
        // The parenthesis must touch the name: in ":not (p)" it is not consumed, so :not is
        // refused for want of an argument. It is read before the refusal tables are searched, so
        // "host" and "host(" get the same answer.
        const bool function = consume(u'(');
        if (listed(kLegacyPseudoElements, name))
            fail(QStringLiteral("pseudo-element '%1' is not supported: it selects no element of the page").arg(shown),
                 start);
        if (listed(kLivePseudoClasses, name))
            fail(QStringLiteral("'%1' depends on a live browser and is not supported").arg(shown), start);
        if (listed(kUnsupportedPseudoClasses, name))
            fail(QStringLiteral("unsupported pseudo-class '%1'").arg(shown), start);
        const PseudoClassRule* rule = pseudo_class_rule(name);
        if (!function) {
            if (!rule) fail(QStringLiteral("unknown pseudo-class '%1'").arg(shown), start);
            if (rule->takes_argument) fail(QStringLiteral("'%1' needs an argument in parentheses").arg(shown), start);
            return (this->*rule->build)(start);
        }
        if (!rule) fail(QStringLiteral("unknown pseudo-class '%1()'").arg(shown), start);
        if (!rule->takes_argument) fail(QStringLiteral("'%1' takes no argument").arg(shown), start);
        Made made = (this->*rule->build)(start);
        // Builders stop before the closing parenthesis, which is consumed here for all of them. It
        // may be missing at the end of the text, so ":not(.a" is accepted.
        skip_space();
        if (!at_end() && !consume(u')')) fail(unexpected(), position());
        return made;
    }

    // Builds a pseudo-class from constants in its table row: plain<OnlyPseudoClass, true> passes
    // true to the constructor. The unused parameter keeps the signature equal to that of the other
    // builders, so one member pointer type fits the whole table.
    template <typename Kind, auto... arguments>
    Made plain(qsizetype) {
        return std::make_unique<Kind>(arguments...);
    }

    // Counts one level of selectors inside selectors for as long as it lives.
    class Nesting {
    public:
        // The outermost list is not counted, so 64 nested levels pass and the 65th fails before
        // its list is read. Hold the guard in a named local declared before the recursive call; a
        // temporary would end at once and limit nothing.
        Nesting(Parser& parser, qsizetype start) : parser_(parser) {
            if (++parser_.nesting_ > kMaxNesting)
                parser_.fail(QStringLiteral("selectors nested more than %1 levels deep").arg(kMaxNesting), start);
        }
        // Lowering the count on the way out makes it a depth and not a total: ":is(a):is(b)" never
        // goes above one.
        ~Nesting() { --parser_.nesting_; }
        // A copy would lower the count a second time for a single increment.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    // For "2n+1 of .a", an_plus_b() reads up to the space after of, and selector_list() reads the
    // rest. Without "of", of_list stays null and NthPseudoClass counts by counting instead.
    template <bool from_end, NthPseudoClass::Counting counting>
    Made nth_argument(qsizetype start) {
        bool of = false;
        const Nth nth = an_plus_b(counting == NthPseudoClass::Counting::Children, of);
        std::unique_ptr<SelectorList> of_list;
        if (of) {
            const Nesting level(*this, start);
            of_list = std::make_unique<SelectorList>(selector_list());
        }
        return std::make_unique<NthPseudoClass>(nth, from_end, counting, std::move(of_list));
    }

    // :not(), :is() and its old names, :where()
    template <bool negated>
    Made list_argument(qsizetype start) {
        skip_space();
        // Lives until the return expression is done, so it covers the recursive call. One bad
        // selector rejects the whole text, also inside :is() and :where().
        const Nesting level(*this, start);
        return std::make_unique<ListPseudoClass>(selector_list(), negated);
    }

    Made has_argument(qsizetype start) {
        skip_space();
        // As in browsers: what :has() would mean inside :has() is left undefined.
        if (in_has_) fail(QStringLiteral("':has()' cannot be nested inside ':has()'"), start);
        // Stays set for the whole argument, so a deeper one such as ":has(:is(:has(a)))" is
        // refused too. It is cleared afterwards, which allows ":has(a):has(b)".
        in_has_ = true;
        const Nesting level(*this, start);
        auto has = std::make_unique<HasPseudoClass>(relative_selector_list());
        in_has_ = false;
        return has;
    }

    Made lang_argument(qsizetype) {
        skip_space();
        return std::make_unique<LangPseudoClass>(language_ranges());
    }

    // Any identifier, as browsers take it; one other than ltr and rtl matches nothing.
    Made dir_argument(qsizetype) {
        skip_space();
        if (!at_ident_start()) fail(QStringLiteral("':dir()' takes ltr or rtl"), position());
        const std::string value = ascii_lowered(ident());
        using Wanted = DirPseudoClass::Wanted;
        return std::make_unique<DirPseudoClass>(value == "rtl"   ? Wanted::Rtl
                                                : value == "ltr" ? Wanted::Ltr
                                                                 : Wanted::Other);
    }

    // Without quotes only a single identifier is taken: in ":contains(two words)" the second word
    // is left over and pseudo_class() refuses it.
    Made contains_argument(qsizetype) {
        skip_space();
        if (at_string_start()) return std::make_unique<ContainsPseudoClass>(string_token());
        if (at_ident_start()) return std::make_unique<ContainsPseudoClass>(ident());
        fail(QStringLiteral("':contains()' takes a quoted text"), position());
    }

    // True while the argument of a :has() is being read.
    bool in_has_ = false;
    // Current depth of selectors inside selectors, changed only by Nesting.
    int nesting_ = 0;

    // Needs at least one range and one after each comma, so ":lang()" and ":lang(en,)" fail.
    // Quoted and bare ranges may be mixed and keep their order.
    std::vector<std::string> language_ranges() {
        std::vector<std::string> ranges;
        for (;;) {
            skip_space();
            if (at_string_start()) {
                ranges.push_back(string_token());
            } else if (at_ident_start() || peek_is(u'*')) {
                // A range such as *-CH starts with a star, which is no identifier.
                std::string range = consume(u'*') ? "*" : "";
                // Completes the range after a star, so *-CH becomes one string; otherwise it reads
                // the whole code into the empty one.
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
        // Points at the start of the expression, whichever part of it was wrong.
        const auto invalid = [&]() { fail(QStringLiteral("invalid An+B expression"), start); };
        Nth nth;
        // Tried before the sign is read, so "+odd" is invalid: after the plus there are neither
        // digits nor an n.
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
            // Digits may be missing if n follows, since a bare n means 1n. "-n+3" gives a = -1 and
            // b = 3, which Nth::matches() accepts for positions 1 to 3: at 1, diff is -2 and -2 /
            // -1 = 2; at 4, diff is 1 and the quotient -1 is refused.
            const std::optional<std::int64_t> digits = integer();
            if (peek_is(u'n') || peek_is(u'N')) {
                advance();
                nth.a = sign * digits.value_or(1);
                // The space after n may lead to a signed B or to "of". If no sign follows, the
                // position returns here so that the later skip_space() still finds that space;
                // otherwise "2n of li" would be refused.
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
                // Without n, a stays 0 and the integer is the one position that matches, as in
                // "5".
                if (!digits) invalid();
                nth.b = sign * *digits;
            }
        }
        const bool spaced = skip_space();
        // The word needs white space on both sides. For the of-type forms it is left unread and
        // fails the check below.
        if (spaced && of_allowed && keyword("of")) {
            if (!skip_space()) invalid();
            of = true;
            return nth;
        }
        // The closing parenthesis is only looked at; pseudo_class() consumes it.
        if (!at_end() && !peek_is(u')')) invalid();
        return nth;
    }
};

}  // namespace

// The text is a named local because both the reader and parse() use it, and it outlives the
// temporary Parser. The returned list owns its matchers, so it does not depend on the Parser.
SelectorList parse_selector_list(QStringView source) {
    const SelectorText text(source);
    return Parser(text).parse(text);
}

}  // namespace zimbrel::css
