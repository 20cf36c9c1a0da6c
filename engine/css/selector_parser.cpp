// The selector grammar, one function per rule:
//
//   selector-list     = complex-selector [ "," complex-selector ]*
//   complex-selector  = compound-selector [ combinator? compound-selector ]*
//   relative-selector = combinator? complex-selector
//   compound-selector = [ type-selector ] [ subclass-selector ]*
//   subclass-selector = id-selector | class-selector | attribute-selector | pseudo-class
//   combinator        = ">" | "+" | "~" | white space
//
// Identifiers, strings and escapes follow CSS Syntax. Positions in failure texts count
// characters from 0.
#include <QString>
#include <optional>

#include "engine/css/ascii.h"
#include "engine/css/selector_compiled.h"
#include "engine/css/simple_selectors.h"

namespace zimbrel::css {

namespace {

bool is_space(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}
bool is_hex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
char32_t hex_value(char16_t c) {
    if (c <= u'9') return char32_t(c - u'0');
    return char32_t((c | 0x20) - u'a' + 10);
}
bool is_name_start(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}
bool is_name_char(char16_t c) { return is_name_start(c) || (c >= u'0' && c <= u'9') || c == u'-'; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Pseudo-classes that depend on what a user or a live page does.
constexpr std::string_view kLivePseudoClasses[] = {
    "hover", "active", "focus", "focus-within", "focus-visible", "visited", "target", "target-within",
    "current", "past", "future", "playing", "paused", "local-link", "user-invalid", "user-valid",
    "autofill", "modal", "fullscreen", "picture-in-picture", "popover-open", "open", "closed",
    "placeholder-shown", "valid", "invalid", "in-range", "out-of-range", "indeterminate", "default",
    "blank", "seeking", "stalled", "buffering", "muted", "volume-locked", "defined", "host", "state",
};

// The old single-colon spellings of pseudo-elements.
constexpr std::string_view kLegacyPseudoElements[] = {"before", "after", "first-line", "first-letter"};

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    for (const std::string_view entry : list) {
        if (entry == name) return true;
    }
    return false;
}

class Parser {
public:
    explicit Parser(QStringView source) : s_(source) {}

    SelectorList parse() {
        skip_space();
        if (at_end()) fail(QStringLiteral("empty selector"), 0);
        SelectorList list = selector_list();
        if (!at_end()) fail(unexpected(), pos_);
        return list;
    }

private:
    // --- grammar ---------------------------------------------------------------------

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

    // A combinator between two compounds, with the white space around it; nothing when
    // the complex selector ends here.
    std::optional<Combinator> combinator() {
        const bool spaced = skip_space();
        if (const std::optional<Combinator> found = explicit_combinator()) {
            const QChar sign = s_[pos_ - 1];
            skip_space();
            if (at_end() || peek() == u',' || peek() == u')')
                fail(QStringLiteral("expected a selector after '%1'").arg(sign), pos_);
            return found;
        }
        if (spaced && !at_end() && peek() != u',' && peek() != u')') return Combinator::Descendant;
        return std::nullopt;
    }

    std::optional<Combinator> explicit_combinator() {
        if (consume(u'>')) return Combinator::Child;
        if (consume(u'+')) return Combinator::NextSibling;
        if (consume(u'~')) return Combinator::SubsequentSibling;
        return std::nullopt;
    }

    CompoundSelector compound_selector() {
        CompoundSelector compound;
        std::vector<std::unique_ptr<SimpleSelector>> cheap;   // id, class, attribute
        std::vector<std::unique_ptr<SimpleSelector>> costly;  // pseudo-classes
        if (auto type = type_selector()) compound.parts.push_back(std::move(type));
        const bool had_type = type_seen_;
        for (;;) {
            if (at_end()) break;
            const QChar c = peek();
            if (c == u'#') {
                cheap.push_back(id_selector());
            } else if (c == u'.') {
                cheap.push_back(class_selector());
            } else if (c == u'[') {
                cheap.push_back(attribute_selector());
            } else if (c == u':') {
                costly.push_back(pseudo_class());
            } else if (c == u'*' || c == u'|' || at_ident_start()) {
                fail(QStringLiteral("a type selector must come first in a compound selector"), pos_);
            } else {
                break;
            }
        }
        if (!had_type && cheap.empty() && costly.empty()) fail(unexpected(), pos_);
        for (auto& part : cheap) compound.parts.push_back(std::move(part));
        for (auto& part : costly) compound.parts.push_back(std::move(part));
        return compound;
    }

    // Also takes "*", which needs no matcher. Sets type_seen_.
    std::unique_ptr<SimpleSelector> type_selector() {
        type_seen_ = false;
        if (!at_end() && peek() == u'|') fail(QStringLiteral("namespace prefixes are not supported"), pos_);
        if (consume(u'*')) {
            if (!at_end() && peek() == u'|') fail(QStringLiteral("namespace prefixes are not supported"), pos_ - 1);
            type_seen_ = true;
            return nullptr;
        }
        if (!at_ident_start()) return nullptr;
        const qsizetype start = pos_;
        std::string name = ident();
        if (!at_end() && peek() == u'|' && !(pos_ + 1 < s_.size() && s_[pos_ + 1] == u'='))
            fail(QStringLiteral("namespace prefixes are not supported"), start);
        type_seen_ = true;
        return std::make_unique<TypeSelector>(std::move(name));
    }

    std::unique_ptr<SimpleSelector> id_selector() {
        ++pos_;  // '#'
        if (!at_ident_start()) fail(QStringLiteral("expected a name after '#'"), pos_);
        return std::make_unique<IdSelector>(ident());
    }

    std::unique_ptr<SimpleSelector> class_selector() {
        ++pos_;  // '.'
        if (!at_ident_start()) fail(QStringLiteral("expected a class name after '.'"), pos_);
        return std::make_unique<ClassSelector>(ident());
    }

    std::unique_ptr<SimpleSelector> attribute_selector() {
        const qsizetype open = pos_++;
        skip_space();
        if (!at_end() && (peek() == u'|' || peek() == u'*'))
            fail(QStringLiteral("namespace prefixes are not supported"), pos_);
        if (!at_ident_start()) fail(QStringLiteral("expected an attribute name"), pos_);
        std::string name = ident();
        if (!at_end() && peek() == u'|' && !(pos_ + 1 < s_.size() && s_[pos_ + 1] == u'='))
            fail(QStringLiteral("namespace prefixes are not supported"), pos_);
        skip_space();
        if (at_end()) fail(QStringLiteral("unclosed '['"), open);
        if (consume(u']'))
            return std::make_unique<AttributeMatcher>(std::move(name), AttributeOperator::Exists, std::string(),
                                                      AttributeCase::Default);
        const AttributeOperator op = attribute_operator();
        skip_space();
        std::string value;
        if (!at_end() && (peek() == u'"' || peek() == u'\'')) {
            value = string_token();
        } else if (at_ident_start()) {
            value = ident();
        } else {
            fail(QStringLiteral("expected an attribute value (an identifier or a quoted string)"), pos_);
        }
        skip_space();
        AttributeCase value_case = AttributeCase::Default;
        if (at_ident_start()) {
            const qsizetype flag_at = pos_;
            const std::string flag = ascii_lowered(ident());
            if (flag == "i") {
                value_case = AttributeCase::Insensitive;
            } else if (flag == "s") {
                value_case = AttributeCase::Sensitive;
            } else {
                fail(QStringLiteral("unknown attribute flag '%1' (expected i or s)").arg(QString::fromStdString(flag)),
                     flag_at);
            }
            skip_space();
        }
        if (at_end()) fail(QStringLiteral("unclosed '['"), open);
        if (!consume(u']')) fail(unexpected(), pos_);
        return std::make_unique<AttributeMatcher>(std::move(name), op, std::move(value), value_case);
    }

    AttributeOperator attribute_operator() {
        if (consume(u'=')) return AttributeOperator::Equals;
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'=') {
            const QChar c = peek();
            AttributeOperator op;
            if (c == u'~') op = AttributeOperator::Includes;
            else if (c == u'|') op = AttributeOperator::DashMatch;
            else if (c == u'^') op = AttributeOperator::Prefix;
            else if (c == u'$') op = AttributeOperator::Suffix;
            else if (c == u'*') op = AttributeOperator::Substring;
            else fail(QStringLiteral("expected ']' or an attribute matcher (=, ~=, |=, ^=, $=, *=)"), pos_);
            pos_ += 2;
            return op;
        }
        fail(QStringLiteral("expected ']' or an attribute matcher (=, ~=, |=, ^=, $=, *=)"), pos_);
    }

    std::unique_ptr<SimpleSelector> pseudo_class() {
        const qsizetype start = pos_++;  // ':'
        if (consume(u':')) {
            const QString name = at_ident_start() ? QString::fromStdString(ident()) : QString();
            fail(QStringLiteral("pseudo-element '::%1' is not supported: it selects no element of the page").arg(name),
                 start);
        }
        if (!at_ident_start()) fail(QStringLiteral("expected a pseudo-class name after ':'"), pos_);
        const std::string name = ascii_lowered(ident());
        const QString shown = QStringLiteral(":") + QString::fromStdString(name);
        const bool function = consume(u'(');
        if (listed(kLegacyPseudoElements, name))
            fail(QStringLiteral("pseudo-element '%1' is not supported: it selects no element of the page").arg(shown),
                 start);
        if (listed(kLivePseudoClasses, name))
            fail(QStringLiteral("'%1' depends on a live browser and is not supported").arg(shown), start);

        using State = FormPseudoClass::State;
        using Counting = NthPseudoClass::Counting;
        if (!function) {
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
            if (name == "read-write") return std::make_unique<FormPseudoClass>(State::ReadWrite);
            if (takes_argument(name))
                fail(QStringLiteral("'%1' needs an argument in parentheses").arg(shown), start);
            fail(QStringLiteral("unknown pseudo-class '%1'").arg(shown), start);
        }

        std::unique_ptr<SimpleSelector> made;
        if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
            const bool from_end = name.find("last") != std::string::npos;
            const bool of_type = name.find("of-type") != std::string::npos;
            const Nth nth = an_plus_b(!of_type);
            std::unique_ptr<SelectorList> of;
            if (of_seen_) {
                of = std::make_unique<SelectorList>(selector_list());
            }
            made = std::make_unique<NthPseudoClass>(nth, from_end, of_type ? Counting::OfType : Counting::Children,
                                                    std::move(of));
        } else if (name == "not" || name == "is" || name == "where" || name == "matches" ||
                   name == "-webkit-any") {
            skip_space();
            made = std::make_unique<ListPseudoClass>(selector_list(), name == "not");
        } else if (name == "has") {
            skip_space();
            made = std::make_unique<HasPseudoClass>(relative_selector_list());
        } else if (name == "lang") {
            made = std::make_unique<LangPseudoClass>(language_ranges());
        } else if (name == "dir") {
            skip_space();
            const qsizetype at = pos_;
            const std::string value = at_ident_start() ? ascii_lowered(ident()) : std::string();
            if (value != "ltr" && value != "rtl") fail(QStringLiteral("':dir()' takes ltr or rtl"), at);
            made = std::make_unique<DirPseudoClass>(value == "rtl");
        } else if (name == "contains" || name == "-soup-contains") {
            skip_space();
            std::string text;
            if (!at_end() && (peek() == u'"' || peek() == u'\'')) {
                text = string_token();
            } else if (at_ident_start()) {
                text = ident();
            } else {
                fail(QStringLiteral("':contains()' takes a quoted text"), pos_);
            }
            made = std::make_unique<ContainsPseudoClass>(std::move(text));
        } else if (is_plain(name)) {
            fail(QStringLiteral("'%1' takes no argument").arg(shown), start);
        } else {
            fail(QStringLiteral("unknown pseudo-class '%1()'").arg(shown), start);
        }
        skip_space();
        if (at_end()) fail(QStringLiteral("expected ')' to close '%1('").arg(shown), pos_);
        if (!consume(u')')) fail(unexpected(), pos_);
        return made;
    }

    static bool takes_argument(const std::string& name) {
        return name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
               name == "nth-last-of-type" || name == "not" || name == "is" || name == "where" ||
               name == "has" || name == "lang" || name == "dir" || name == "contains";
    }

    static bool is_plain(const std::string& name) {
        return name == "root" || name == "scope" || name == "empty" || name == "first-child" ||
               name == "last-child" || name == "only-child" || name == "first-of-type" ||
               name == "last-of-type" || name == "only-of-type" || name == "link" || name == "any-link" ||
               name == "checked" || name == "disabled" || name == "enabled" || name == "required" ||
               name == "optional" || name == "read-only" || name == "read-write";
    }

    std::vector<std::string> language_ranges() {
        std::vector<std::string> ranges;
        for (;;) {
            skip_space();
            if (!at_end() && (peek() == u'"' || peek() == u'\'')) {
                ranges.push_back(string_token());
            } else if (at_ident_start() || (!at_end() && peek() == u'*')) {
                // A range such as *-CH starts with a star that is no identifier.
                std::string range;
                if (consume(u'*')) range = "*";
                if (at_ident_start() || (!at_end() && peek() == u'-')) range += ident_or_dashes();
                ranges.push_back(range);
            } else {
                fail(QStringLiteral("':lang()' takes language codes such as en or \"de-CH\""), pos_);
            }
            skip_space();
            if (!consume(u',')) return ranges;
        }
    }

    std::string ident_or_dashes() {
        std::string out;
        while (!at_end() && (is_name_char(peek().unicode()) || peek() == u'\\')) {
            if (peek() == u'\\') {
                ++pos_;
                append_utf8(out, escape());
            } else {
                append_code_point(out);
            }
        }
        return out;
    }

    // An+B as CSS Syntax allows it: odd, even, an integer, or A "n" with an optional
    // signed B, white space allowed around that sign but not inside the numbers. Sets
    // of_seen_ when "of" follows (allowed for the child forms only).
    Nth an_plus_b(bool of_allowed) {
        of_seen_ = false;
        skip_space();
        const qsizetype start = pos_;
        const auto bad = [&]() { fail(QStringLiteral("invalid An+B expression"), start); };
        Nth nth;
        const auto word = [&](const char* w) {
            qsizetype i = 0;
            for (; w[i]; ++i) {
                if (pos_ + i >= s_.size() || ascii_lower(char(s_[pos_ + i].unicode() & 0x7F)) != w[i] ||
                    s_[pos_ + i].unicode() > 0x7F)
                    return false;
            }
            if (pos_ + i < s_.size() && is_name_char(s_[pos_ + i].unicode())) return false;
            pos_ += i;
            return true;
        };
        if (word("odd")) {
            nth = {2, 1};
        } else if (word("even")) {
            nth = {2, 0};
        } else {
            std::int64_t sign = 1;
            if (consume(u'+')) {
                sign = 1;
            } else if (consume(u'-')) {
                sign = -1;
            }
            const std::optional<std::int64_t> digits = integer();
            if (!at_end() && (peek() == u'n' || peek() == u'N')) {
                ++pos_;
                nth.a = sign * digits.value_or(1);
                const qsizetype before_space = pos_;
                skip_space();
                if (!at_end() && (peek() == u'+' || peek() == u'-')) {
                    const std::int64_t b_sign = peek() == u'+' ? 1 : -1;
                    ++pos_;
                    skip_space();
                    const std::optional<std::int64_t> b = integer();
                    if (!b) bad();
                    nth.b = b_sign * *b;
                } else {
                    pos_ = before_space;
                }
            } else {
                if (!digits) bad();
                nth.b = sign * *digits;
            }
        }
        const bool spaced = skip_space();
        if (spaced && of_allowed && word("of")) {
            if (!skip_space()) bad();
            of_seen_ = true;
            return nth;
        }
        if (at_end() || peek() != u')') bad();
        return nth;
    }

    std::optional<std::int64_t> integer() {
        if (at_end() || peek() < u'0' || peek() > u'9') return std::nullopt;
        std::int64_t value = 0;
        while (!at_end() && peek() >= u'0' && peek() <= u'9') {
            // CSS clamps huge integers; no position on a page comes near this.
            if (value < 1000000000) value = value * 10 + (peek().unicode() - u'0');
            ++pos_;
        }
        return value;
    }

    // --- tokens ----------------------------------------------------------------------

    bool at_end() const { return pos_ >= s_.size(); }
    QChar peek() const { return s_[pos_]; }

    bool consume(char16_t c) {
        if (at_end() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool skip_space() {
        const qsizetype from = pos_;
        while (!at_end() && is_space(peek())) ++pos_;
        return pos_ > from;
    }

    bool valid_escape_at(qsizetype at) const {
        return at < s_.size() && s_[at] == u'\\' && !(at + 1 < s_.size() && (s_[at + 1] == u'\n' || s_[at + 1] == u'\r' || s_[at + 1] == u'\f'));
    }

    bool at_ident_start() const {
        if (at_end()) return false;
        const char16_t c = s_[pos_].unicode();
        if (is_name_start(c) || valid_escape_at(pos_)) return true;
        if (c != u'-' || pos_ + 1 >= s_.size()) return false;
        const char16_t next = s_[pos_ + 1].unicode();
        return is_name_start(next) || next == u'-' || valid_escape_at(pos_ + 1);
    }

    void append_code_point(std::string& out) {
        char32_t c = s_[pos_].unicode();
        if (QChar::isHighSurrogate(c) && pos_ + 1 < s_.size() && s_[pos_ + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), s_[pos_ + 1].unicode());
            ++pos_;
        }
        ++pos_;
        append_utf8(out, c);
    }

    // After the backslash: up to six hex digits and one white space, or any other
    // character as itself.
    char32_t escape() {
        if (at_end()) return 0xFFFD;
        if (is_hex(peek().unicode())) {
            char32_t value = 0;
            for (int i = 0; i < 6 && !at_end() && is_hex(peek().unicode()); ++i, ++pos_)
                value = value * 16 + hex_value(peek().unicode());
            if (!at_end() && is_space(peek())) {
                if (peek() == u'\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u'\n') ++pos_;
                ++pos_;
            }
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0xFFFD;
            return value;
        }
        char32_t c = peek().unicode();
        if (QChar::isHighSurrogate(c) && pos_ + 1 < s_.size() && s_[pos_ + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), s_[pos_ + 1].unicode());
            ++pos_;
        }
        ++pos_;
        return c;
    }

    std::string ident() {
        std::string out;
        while (!at_end()) {
            if (valid_escape_at(pos_)) {
                ++pos_;
                append_utf8(out, escape());
            } else if (is_name_char(peek().unicode())) {
                append_code_point(out);
            } else {
                break;
            }
        }
        return out;
    }

    std::string string_token() {
        const qsizetype open = pos_;
        const QChar quote = s_[pos_++];
        std::string out;
        for (;;) {
            if (at_end()) fail(QStringLiteral("unclosed string"), open);
            const QChar c = peek();
            if (c == quote) {
                ++pos_;
                return out;
            }
            if (c == u'\n' || c == u'\r' || c == u'\f') fail(QStringLiteral("line break inside a string"), pos_);
            if (c == u'\\') {
                ++pos_;
                if (at_end()) continue;
                if (peek() == u'\n' || peek() == u'\f') {
                    ++pos_;
                } else if (peek() == u'\r') {
                    ++pos_;
                    consume(u'\n');
                } else {
                    append_utf8(out, escape());
                }
                continue;
            }
            append_code_point(out);
        }
    }

    // --- failures ----------------------------------------------------------------------

    QString unexpected() const {
        if (at_end()) return QStringLiteral("unexpected end of selector");
        return QStringLiteral("unexpected '%1'").arg(s_[pos_]);
    }

    [[noreturn]] void fail(const QString& what, qsizetype at) const {
        // One arg() call, so that a % in the user's selector is never taken as a marker.
        throw SelectorError(QStringLiteral("Invalid selector: %1 at position %2 in '%3'")
                                .arg(what, QString::number(at), s_.toString()));
    }

    QStringView s_;
    qsizetype pos_ = 0;
    bool type_seen_ = false;
    bool of_seen_ = false;
};

}  // namespace

SelectorList parse_selector_list(QStringView source) { return Parser(source).parse(); }

}  // namespace zimbrel::css
