// The form pseudo-classes, decided from the markup as a browser decides them for a page
// nobody has touched: checked from the checked and selected attributes (the last checked
// radio of a group, the option a single-choice select shows without one), disabled with
// the fieldset and optgroup rules, read-write for editable text controls and
// contenteditable content, validity from the constraints the attributes set (a value no
// user has edited is never too long or too short), as Chromium 156 decides them.
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/css/ascii.h"
#include "engine/css/match_context.h"
#include "engine/css/simple_selectors.h"
#include "engine/html/element_markup.h"

namespace zimbrel::css {

using html::kNoElement;
using html::ElementRecord;

namespace {

// Presence is all that counts, so checked="false" and a bare checked give the same answer. Callers
// that need the text of an attribute ask the context for it themselves.
bool has_attribute(const MatchContext& context, const ElementRecord& record, std::string_view name) {
    return context.attribute(record, name).has_value();
}

// The value of type in lower case; "text" when missing, as for an input without one.
std::string input_type(const MatchContext& context, const ElementRecord& record) {
    const std::optional<html::Attribute> type = context.attribute(record, "type");
    // The result is neither trimmed nor compared with the known types: type="FOO" gives "foo" and
    // an empty attribute gives an empty string. Use control_type where an unknown type has to
    // behave as text.
    return type ? ascii_lowered(type->value) : std::string("text");
}

// Looks at the tag alone, so hidden inputs count as well. The is_html() test comes first so that
// an element from another namespace is refused before its tag is considered.
bool is_form_control(const ElementRecord& record) {
    if (!record.is_html()) return false;
    switch (record.tag) {
    case html::Tag::Button: case html::Tag::Input: case html::Tag::Select: case html::Tag::Textarea:
        return true;
    default:
        return false;
    }
}

// Gates both Disabled and Enabled in FormPseudoClass::matches, so that a div, for which
// is_disabled answers false, does not come out as enabled.
bool can_be_disabled(const ElementRecord& record) {
    return is_form_control(record) || record.is_html(html::Tag::Optgroup) || record.is_html(html::Tag::Option) ||
           record.is_html(html::Tag::Fieldset);
}

// Inside a disabled fieldset, except within that fieldset's first legend child.
bool in_disabled_fieldset(MatchContext& context, std::uint32_t element) {
    // Trails one step behind `up` in the walk, so it is the child of `up` whose subtree holds the
    // element (or is the element). That child is what gets compared with the legend.
    std::uint32_t below = element;
    for (std::uint32_t up = context[element].parent; up != kNoElement; below = up, up = context[up].parent) {
        const ElementRecord& fieldset = context[up];
        // A fieldset that is not disabled has no say, but the walk goes on, since one further out
        // may still disable the element.
        if (!fieldset.is_html(html::Tag::Fieldset) || !has_attribute(context, fieldset, "disabled")) continue;
        // Elements are numbered in tree order, so the first child, if there is one, is at up + 1;
        // a subtree_end of up + 1 means no children. The search then moves along siblings, so a
        // legend nested deeper is not found.
        std::uint32_t legend = up + 1 < fieldset.subtree_end ? up + 1 : kNoElement;
        while (legend != kNoElement && !context[legend].is_html(html::Tag::Legend)) legend = context.next_sibling(legend);
        // With no legend at all this compares kNoElement with a real element and the fieldset
        // disables its content. When the element does sit in the first legend, only this fieldset
        // is excused and the loop continues with its ancestors.
        if (legend != below) return true;
    }
    return false;
}

// Each kind of element has its own rule: an optgroup looks at itself, an option at itself and a
// parent optgroup, and controls and fieldsets at themselves and the fieldsets around them. An
// option does not take the state of its select here.
bool is_disabled(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Optgroup)) return has_attribute(context, record, "disabled");
    if (record.is_html(html::Tag::Option)) {
        if (has_attribute(context, record, "disabled")) return true;
        const std::uint32_t parent = record.parent;
        return parent != kNoElement && context[parent].is_html(html::Tag::Optgroup) &&
               has_attribute(context, context[parent], "disabled");
    }
    if (is_form_control(record) || record.is_html(html::Tag::Fieldset))
        return has_attribute(context, record, "disabled") || in_disabled_fieldset(context, element);
    // Reached for elements that have no disabled state, which is why can_be_disabled has to be
    // asked before a false is read as "enabled".
    return false;
}

// The select that owns an option: its parent, or the parent of its optgroup.
std::uint32_t owning_select(MatchContext& context, std::uint32_t option) {
    // Climbs through one optgroup at most. An option wrapped in some other element, or in two
    // nested optgroups, has no owning select, and option_selected then goes by its own attribute.
    std::uint32_t up = context[option].parent;
    if (up != kNoElement && context[up].is_html(html::Tag::Optgroup)) up = context[up].parent;
    return up != kNoElement && context[up].is_html(html::Tag::Select) ? up : kNoElement;
}

// A select shown as a drop-down (one choice, one row) always has a selected option: the
// last one marked selected, or else the first that is not disabled.
bool option_selected(MatchContext& context, std::uint32_t option) {
    // The cases that go by the option's own attribute return early: no owning select, a multiple
    // select, and a size above one. What remains is the drop-down, where the answer depends on the
    // other options too.
    const ElementRecord& record = context[option];
    const std::uint32_t select = owning_select(context, option);
    if (select == kNoElement) return has_attribute(context, record, "selected");
    const ElementRecord& owner = context[select];
    if (has_attribute(context, owner, "multiple")) return has_attribute(context, record, "selected");
    if (const std::optional<html::Attribute> size = context.attribute(owner, "size")) {
        const std::string_view text = size->value;
        // Reads the leading digits of size after any white space and ignores what follows, so "4
        // rows" is 4. A size without digits, or of 0 or 1, leaves the select a drop-down.
        std::size_t i = 0;
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        unsigned long rows = 0;
        bool digits = false;
        // The bound on rows stops the reading once the value has reached 100000, so a very long
        // run of digits cannot overflow; by then it is known to be more than one.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && rows < 100000) {
            rows = rows * 10 + unsigned(text[i++] - '0');
            digits = true;
        }
        if (digits && rows > 1) return has_attribute(context, record, "selected");
    }
    // Both candidates are gathered in one pass. For options A (disabled), B and C with none
    // marked, first_enabled is B; if A and C are marked selected, chosen ends as C. A marked
    // option is chosen even when it is disabled.
    std::uint32_t chosen = kNoElement;
    std::uint32_t first_enabled = kNoElement;
    for (std::uint32_t e = select + 1; e < owner.subtree_end; ++e) {
        // The subtree range also covers options that this select does not own, such as those
        // inside another wrapper element; they must not compete for the selection.
        if (!context[e].is_html(html::Tag::Option) || owning_select(context, e) != select) continue;
        if (has_attribute(context, context[e], "selected")) chosen = e;
        if (first_enabled == kNoElement && !is_disabled(context, e)) first_enabled = e;
    }
    // When every option is disabled and none is marked, the right-hand side is kNoElement, which
    // equals no real option, so nothing is selected.
    return option == (chosen != kNoElement ? chosen : first_enabled);
}

// ---- Form owners and radio groups ----

bool is_input(const ElementRecord& record, const MatchContext& context, std::string_view type) {
    // Compares with the type as written in lower case, before unknown types fall back to text.
    // Asking for "text" would therefore miss an input whose type is unknown; asking for "radio" is
    // exact.
    return record.is_html(html::Tag::Input) && input_type(context, record) == type;
}

// The form that the form attribute names (the first element of that id, when it is a
// form), else the nearest form around the element.
std::uint32_t form_owner(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    // A form attribute settles the owner by itself. If it names an id that no element has, or one
    // whose first bearer is not a form, the control has no owner, even when it stands inside a
    // form.
    if (const std::optional<html::Attribute> form = context.attribute(record, "form")) {
        for (std::uint32_t e = 0; e < context.size(); ++e) {
            const std::optional<html::Attribute> id = context.attribute(context[e], "id");
            if (id && id->value == form->value) return context[e].is_html(html::Tag::Form) ? e : kNoElement;
        }
        return kNoElement;
    }
    // The parent is the starting point, so a form is not its own owner.
    for (std::uint32_t up = record.parent; up != kNoElement; up = context[up].parent)
        if (context[up].is_html(html::Tag::Form)) return up;
    return kNoElement;
}

// Bits of a radio_states entry. The first is about the button itself; the other two are about its
// group and are equal for all its members, so that a caller can judge the group from one entry.
constexpr std::uint32_t kRadioChecked = 1, kGroupHasChecked = 2, kGroupRequired = 4;

// Per radio button, worked out once per selection: a group is the radios of one form owner
// and one name (compared exactly; a radio without a name is a group of its own), and of its
// checked ones only the last the parser inserted stays checked.
const std::vector<std::uint32_t>& radio_states(MatchContext& context) {
    // Only the address of this static matters: it identifies the radio table within the context's
    // storage. Its value is not used.
    static const char key = 0;
    std::vector<std::uint32_t>& states = context.storage(&key);
    // A non-empty table is taken as complete and is returned as it is, so everything below runs
    // only on the first request.
    if (!states.empty()) return states;
    states.assign(context.size() + 1, 0);  // one more, so that the table is never empty once made
    struct Group {
        std::uint32_t last_checked = kNoElement;
        bool required = false;
        std::vector<std::uint32_t> members;
    };
    // Keyed by form owner and name. Radios without an owner share kNoElement in the first half, so
    // those of the same name form one group across the document.
    std::map<std::pair<std::uint32_t, std::string>, Group> groups;
    for (std::uint32_t e = 0; e < context.size(); ++e) {
        const ElementRecord& record = context[e];
        if (!is_input(record, context, "radio")) continue;
        const bool checked = has_attribute(context, record, "checked");
        const bool required = has_attribute(context, record, "required");
        const std::optional<html::Attribute> name = context.attribute(record, "name");
        if (!name || name->value.empty()) {
            // A nameless radio is its own group, so its entry is final at once: checked sets both
            // checked bits, and only its own required attribute counts.
            states[e] = (checked ? kRadioChecked | kGroupHasChecked : 0u) | (required ? kGroupRequired : 0u);
            continue;
        }
        Group& group = groups[{form_owner(context, e), std::string(name->value)}];
        group.members.push_back(e);
        // Elements are visited in ascending order, so a later checked radio replaces an earlier
        // one. With radios 5, 8 and 9 of one group and checked on 5 and 8, last_checked ends as 8.
        if (checked) group.last_checked = e;
        if (required) group.required = true;
    }
    // The group bits are known only after the whole document has been read, since a later radio
    // may be the required or the checked one. Hence the second pass over the members.
    for (const auto& [key_of_group, group] : groups) {
        for (const std::uint32_t m : group.members)
            states[m] = (m == group.last_checked ? kRadioChecked : 0u) |
                        (group.last_checked != kNoElement ? kGroupHasChecked : 0u) | (group.required ? kGroupRequired : 0u);
    }
    return states;
}

// A checkbox is decided by its attribute alone, but a radio or an option depends on its siblings
// and so goes through the group table or the select's choice.
bool is_checked(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Input)) {
        const std::string type = input_type(context, record);
        if (type == "radio") return radio_states(context)[element] & kRadioChecked;
        return type == "checkbox" && has_attribute(context, record, "checked");
    }
    if (record.is_html(html::Tag::Option)) return option_selected(context, element);
    return false;
}

// ---- Values as a browser keeps them ----

// The input types a browser knows; any other type attribute reads as text.
std::string control_type(const MatchContext& context, const ElementRecord& record) {
    // Types used only for comparison with the known names; the returned string is the known name
    // itself, so later code can compare it exactly without regard to case.
    std::string type = input_type(context, record);
    constexpr std::string_view kKnown[] = {"hidden", "text", "search", "tel", "url", "email", "password", "date",
                                           "month", "week", "time", "datetime-local", "number", "range", "color",
                                           "checkbox", "radio", "file", "submit", "image", "reset", "button"};
    for (const std::string_view known : kKnown)
        if (type == known) return type;
    return "text";
}

// The types whose value is free text. They are the ones that suffers checks against pattern, and
// email and url additionally against their own syntax; number is handled with the dates instead.
bool is_text_type(std::string_view type) {
    return type == "text" || type == "search" || type == "tel" || type == "url" || type == "email" ||
           type == "password";
}

// The types whose text parse_control_number turns into a point in time. A type added here needs a
// branch there, or input_value would empty every value it is given.
bool is_date_type(std::string_view type) {
    return type == "date" || type == "month" || type == "week" || type == "time" || type == "datetime-local";
}

std::string_view trim_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// The standard's valid floating-point number.
std::optional<double> parse_number(std::string_view s) {
    // Checks the grammar by hand and leaves only the conversion to strtod, which by itself would
    // also take forms such as "+5", " 5", "0x10" or "inf". All of these are refused here.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t whole = digits();
    // Digits are optional before the point but required after it: ".5" and "-.5" pass, "5." does
    // not. Without a point there must be at least one digit.
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return std::nullopt;
    } else if (whole == 0) {
        return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy. A
    // number too large for a double, such as "1e999", becomes infinite and is refused by the next
    // test.
    const double value = std::strtod(std::string(s).c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Days from 1970-01-01 to a date of the Gregorian calendar, negative before it. The year is
// counted from March, so the leap day falls at its end and the month lengths follow one formula.
// For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
// 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative year is
    // shifted by 399 first to round down, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March becomes month 0 and February month 11. Adding -3 to an unsigned month relies on
    // unsigned wrap-around, which gives the right small number for months 3 to 12.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// 2000 and 2024 are leap years, 1900 is not.
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Exactly n digits at i.
bool read_digits(std::string_view s, std::size_t& i, std::size_t n, std::int64_t& out) {
    // The length is tested before any character is read. On failure the position stays where it
    // was, though `out` may hold a partial number, so callers use `out` only after a true result.
    if (i + n > s.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (s[i + k] < '0' || s[i + k] > '9') return false;
        out = out * 10 + (s[i + k] - '0');
    }
    i += n;
    return true;
}

// Four or more digits, above zero.
bool read_year(std::string_view s, std::size_t& i, std::int64_t& year) {
    const std::size_t from = i;
    // At most nine digits are read, which keeps the year and the day and month arithmetic on it
    // well inside 64 bits. A tenth digit is left in place, where the callers expect a '-' and so
    // reject the text.
    year = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - from < 9) year = year * 10 + (s[i++] - '0');
    return i - from >= 4 && year > 0;
}

// The order of the chain matters: each test runs only if the previous one succeeded, and s[i++]
// both checks and consumes the dash. A true result guarantees a month from 1 to 12, which
// read_date relies on to index its table.
bool read_month(std::string_view s, std::size_t& i, std::int64_t& year, std::int64_t& month) {
    return read_year(s, i, year) && i < s.size() && s[i++] == '-' && read_digits(s, i, 2, month) && month >= 1 &&
           month <= 12;
}

bool read_date(std::string_view s, std::size_t& i, std::int64_t& days) {
    std::int64_t year, month, day;
    if (!read_month(s, i, year, month) || i >= s.size() || s[i++] != '-' || !read_digits(s, i, 2, day)) return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day is held against the real length of the month: 2024-02-29 is accepted, 2023-02-29 is
    // not.
    const int last = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (day < 1 || day > last) return false;
    days = days_from_civil(year, unsigned(month), unsigned(day));
    return true;
}

// Milliseconds since midnight.
bool read_time(std::string_view s, std::size_t& i, double& ms) {
    // Seconds are optional and stay 0 when left out, so "10:05" and "10:05:00" give the same
    // number.
    std::int64_t hour, minute, second = 0;
    if (!read_digits(s, i, 2, hour) || hour > 23 || i >= s.size() || s[i++] != ':' || !read_digits(s, i, 2, minute) ||
        minute > 59)
        return false;
    double fraction = 0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!read_digits(s, i, 2, second) || second > 59) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            const std::size_t from = i;
            double scale = 0.1;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                fraction += (s[i++] - '0') * scale;
                scale /= 10;
            }
            // The loop above takes every digit after the point and the count is judged here: one
            // to three are accepted. "10:05:30.5" gives 36330 seconds and a fraction of 0.5, so
            // 36330500 ms.
            if (i == from || i - from > 3) return false;
        }
    }
    ms = double(((hour * 60 + minute) * 60 + second) * 1000) + fraction * 1000;
    return true;
}

// Milliseconds in a day; a double, so that the products with day counts are made in floating point
// like the values they are compared with.
constexpr double kDay = 86400000.0;

// A date, time or number control's value as a number: milliseconds for dates, weeks and
// times, months since 1970 for months; nothing when the text is not one of its kind.
std::optional<double> parse_control_number(std::string_view type, std::string_view s) {
    // The branches move `i` over the part they understand, and the test at the end refuses
    // whatever is left over, so "2024-01-01x" is not a date. Numbers return at once because
    // parse_number checks its own end.
    std::size_t i = 0;
    double value = 0;
    if (type == "number" || type == "range") return parse_number(s);
    if (type == "date") {
        std::int64_t days;
        if (!read_date(s, i, days)) return std::nullopt;
        value = double(days) * kDay;
    } else if (type == "month") {
        std::int64_t year, month;
        if (!read_month(s, i, year, month)) return std::nullopt;
        // 1970-01 is 0 and 2024-03 is 54 * 12 + 2 = 650. Counting months rather than milliseconds
        // lets a step of one month be the same size everywhere.
        value = double((year - 1970) * 12 + month - 1);
    } else if (type == "week") {
        std::int64_t year, week;
        if (!read_year(s, i, year) || i + 2 > s.size() || s[i] != '-' || s[i + 1] != 'W') return std::nullopt;
        i += 2;
        if (!read_digits(s, i, 2, week)) return std::nullopt;
        const std::int64_t jan1 = days_from_civil(year, 1, 1);
        // The remainder takes the sign of the dividend, so years before 1970 need the added 7. Day
        // 0 was a Thursday, and (0 + 3) % 7 is 3 with Monday as 0.
        const std::int64_t jan1_weekday = (jan1 + 3) % 7 < 0 ? (jan1 + 3) % 7 + 7 : (jan1 + 3) % 7;  // Monday 0
        // An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
        // 2020 was a leap year that started on a Wednesday, so 2020-W53 is accepted, while
        // 2021-W53 is not.
        const int weeks = jan1_weekday == 3 || (jan1_weekday == 2 && leap(year)) ? 53 : 52;
        if (week < 1 || week > weeks) return std::nullopt;
        const std::int64_t jan4 = jan1 + 3;
        // January 4 lies in week 1 of its ISO year, so going back to its Monday gives the start of
        // that week. For 1970, jan4 is day 3, a Sunday, and the Monday is day -3; the value for
        // 1970-W01 is therefore -259200000.
        const std::int64_t monday = jan4 - ((jan4 + 3) % 7 + 7) % 7;
        value = double(monday + (week - 1) * 7) * kDay;
    } else if (type == "time") {
        if (!read_time(s, i, value)) return std::nullopt;
    } else if (type == "datetime-local") {
        std::int64_t days;
        double ms;
        // The date and the time may be joined by a 'T' or by one space.
        if (!read_date(s, i, days) || i >= s.size() || (s[i] != 'T' && s[i] != ' ')) return std::nullopt;
        ++i;
        if (!read_time(s, i, ms)) return std::nullopt;
        value = double(days) * kDay + ms;
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return value;
}

// The value an untouched input holds: its value attribute as the type sanitises it.
std::string input_value(const MatchContext& context, const ElementRecord& record, std::string_view type) {
    const std::optional<html::Attribute> attribute = context.attribute(record, "value");
    std::string value;
    if (attribute)
        for (const char c : attribute->value)
            if (c != '\r' && c != '\n') value.push_back(c);
    if (type == "email" || type == "url") return std::string(trim_space(value));
    // Text that does not parse becomes an empty value, so value="abc" on a number input counts as
    // missing if required and lets a placeholder show. It also means that a non-empty result
    // parses, and suffers and in_range dereference the parsed number on the strength of that.
    if (type == "number" || is_date_type(type)) return parse_control_number(type, value) ? value : std::string();
    return value;
}

std::string text_of(const MatchContext& context, const ElementRecord& record) {
    std::string text;
    // Gathers the text from the document through the record's node. For a textarea this is its
    // default value; for an option it is its label.
    html::append_text_content(context.document(), record.node, text);
    return text;
}

// ---- Constraints ----

bool valid_email(std::string_view s) {
    // Splits at the first '@'. A second one ends up in the domain, where the label test refuses
    // it.
    const std::size_t at = s.find('@');
    if (at == 0 || at == std::string_view::npos) return false;
    constexpr std::string_view kLocal = ".!#$%&'*+/=?^_`{|}~-";
    for (const char c : s.substr(0, at)) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && kLocal.find(c) == std::string_view::npos) return false;
    }
    std::string_view domain = s.substr(at + 1);
    if (domain.empty()) return false;
    // One label per turn. The domain needs no dot, so "a@b" passes, while "a@b." fails because the
    // label after the last dot is empty. A label has 1 to 63 characters and no hyphen at either
    // end.
    while (true) {
        const std::size_t dot = domain.find('.');
        const std::string_view label = domain.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum && c != '-') return false;
        }
        if (dot == std::string_view::npos) return true;
        domain.remove_prefix(dot + 1);
    }
}

// An absolute URL: a scheme, and a host after it for the schemes that need one.
bool valid_url(std::string_view s) {
    const std::size_t colon = s.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string scheme = ascii_lowered(s.substr(0, colon));
    // The colon is not at the start, so the scheme has at least one character to look at. It must
    // be a letter; digits, '+', '-' and '.' are accepted only after it.
    if (scheme[0] < 'a' || scheme[0] > 'z') return false;
    for (const char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    for (const char c : s)
        if (c == ' ' || c == '\t') return false;
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        std::string_view rest = s.substr(colon + 1);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of("/\\?#");
        std::string_view host = rest.substr(0, end);
        if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
        if (const std::size_t port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
            host = host.substr(0, port);
        return !host.empty();
    }
    return true;
}

// The pattern attribute matches the whole value; a pattern that does not compile sets no
// constraint.
bool matches_pattern(std::string_view pattern, std::string_view value) {
    // The group makes the anchors apply to the whole pattern. With "a|b" and no group, the
    // expression would be "^a|b$", which also matches "ax". The sizes are passed because a
    // string_view need not be terminated.
    const QRegularExpression re(QStringLiteral("^(?:") + QString::fromUtf8(pattern.data(), qsizetype(pattern.size())) +
                                    QStringLiteral(")$"),
                                QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid()) return true;
    return re.match(QString::fromUtf8(value.data(), qsizetype(value.size()))).hasMatch();
}

bool in_datalist(MatchContext& context, std::uint32_t element) {
    // Any datalist ancestor counts, at whatever depth.
    for (std::uint32_t up = context[element].parent; up != kNoElement; up = context[up].parent)
        if (context[up].is_html(html::Tag::Datalist)) return true;
    return false;
}

bool is_submit_button(const MatchContext& context, const ElementRecord& record) {
    if (record.is_html(html::Tag::Input)) {
        const std::string type = control_type(context, record);
        return type == "submit" || type == "image";
    }
    if (!record.is_html(html::Tag::Button)) return false;
    const std::optional<html::Attribute> type = context.attribute(record, "type");
    // A button element submits unless it says otherwise, so a missing or unknown type counts as
    // submit. An input is the reverse: an unknown type reads as text and does not submit.
    return !type || (!equals_ignoring_ascii_case(type->value, "reset") && !equals_ignoring_ascii_case(type->value, "button"));
}

// A candidate for constraint validation: the controls that are not barred from it.
bool will_validate(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Input)) {
        const std::string type = control_type(context, record);
        if (type == "hidden" || type == "reset" || type == "button" || type == "image") return false;
        // Readonly bars only the types listed here; a checkbox, radio, file or range input with
        // the attribute still takes part in validation.
        if ((is_text_type(type) || type == "number" || is_date_type(type)) && has_attribute(context, record, "readonly"))
            return false;
    } else if (record.is_html(html::Tag::Button)) {
        if (!is_submit_button(context, record)) return false;
    } else if (record.is_html(html::Tag::Textarea)) {
        if (has_attribute(context, record, "readonly")) return false;
    } else if (!record.is_html(html::Tag::Select)) {
        return false;
    }
    // These two walk up the ancestors, so they come after the tests that need only the element
    // itself.
    return !is_disabled(context, element) && !in_datalist(context, element);
}

// Bounds in the unit that parse_control_number gives for the type, both inclusive. An empty member
// means that there is no bound on that side.
struct Limits {
    std::optional<double> min, max;
};

Limits range_limits(const MatchContext& context, const ElementRecord& record, std::string_view type) {
    Limits limits;
    // A min or max that does not parse for this type sets no bound, instead of acting as zero.
    if (const auto min = context.attribute(record, "min")) limits.min = parse_control_number(type, min->value);
    if (const auto max = context.attribute(record, "max")) limits.max = parse_control_number(type, max->value);
    return limits;
}

bool step_mismatch(const MatchContext& context, const ElementRecord& record, std::string_view type, double value) {
    // The step is in the unit an author writes (days, weeks, months, seconds or plain numbers) and
    // scale converts it to the unit of `value`. The base of a week control is the Monday of
    // 1970-W01, since the epoch itself fell on a Thursday.
    double step = 1, scale = 1, base = 0;
    if (type == "date") scale = kDay;
    if (type == "week") scale = 7 * kDay, base = -259200000.0;
    if (type == "time" || type == "datetime-local") step = 60, scale = 1000;
    if (const auto attribute = context.attribute(record, "step")) {
        if (equals_ignoring_ascii_case(trim_space(attribute->value), "any")) return false;
        // A step that is not a number, or is zero or negative, is ignored and the type's default
        // stays, which also keeps the division below from having a zero divisor.
        if (const std::optional<double> given = parse_number(attribute->value); given && *given > 0) step = *given;
    }
    // The step base: min, else the default value (the value attribute itself, untouched).
    if (const auto min = context.attribute(record, "min"); min && parse_control_number(type, min->value))
        base = *parse_control_number(type, min->value);
    else if (const auto initial = context.attribute(record, "value"); initial && parse_control_number(type, initial->value))
        base = *parse_control_number(type, initial->value);
    // For a time with min 09:00 and the default step, 09:30 is 1800000 / 60000 = 30 steps and
    // fits, while 09:00:30 is 0.5 steps and does not.
    const double steps = (value - base) / (step * scale);
    // Allows for rounding: 0.3 / 0.1 is slightly less than 3 in doubles and must still count as
    // whole. The tolerance grows with the number of steps because the rounding error does too.
    return std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, std::fabs(steps));
}

// The option a drop-down select shows, or the first one marked selected in a list box.
std::uint32_t selected_option_of(MatchContext& context, std::uint32_t select) {
    for (std::uint32_t e = select + 1; e < context[select].subtree_end; ++e)
        if (context[e].is_html(html::Tag::Option) && owning_select(context, e) == select && option_selected(context, e))
            return e;
    // Happens when the select has no option of its own, when a list box has none marked, or when a
    // drop-down has only disabled options and none marked.
    return kNoElement;
}

std::string option_value(const MatchContext& context, const ElementRecord& option) {
    // A value attribute wins even when it is empty, which is how a placeholder option such as
    // value="" with the text "Choose" has an empty value. Only without the attribute does the
    // trimmed text stand in.
    if (const auto value = context.attribute(option, "value")) return std::string(value->value);
    return std::string(trim_space(text_of(context, option)));
}

bool value_missing(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    // Every radio of a group misses a value when one of them is required and none checked.
    if (is_input(record, context, "radio")) {
        // Asked before the element's own required attribute, because the one that makes the group
        // required may be on another radio.
        const std::uint32_t state = radio_states(context)[element];
        return (state & kGroupRequired) && !(state & kGroupHasChecked);
    }
    if (!has_attribute(context, record, "required")) return false;
    if (record.is_html(html::Tag::Textarea)) return text_of(context, record).empty();
    if (record.is_html(html::Tag::Select)) {
        const std::uint32_t option = selected_option_of(context, element);
        // A required select with nothing selected misses its value, whatever its options are.
        if (option == kNoElement) return true;
        // The placeholder label option: a drop-down's first option, directly inside it, with
        // an empty value.
        const bool list_box = has_attribute(context, record, "multiple");
        // The search goes through the whole subtree, so the first option may sit in an optgroup.
        // Its parent is then not the select and it does not count as the placeholder.
        std::uint32_t first = element + 1;
        while (first < record.subtree_end && !context[first].is_html(html::Tag::Option)) ++first;
        return !list_box && option == first && context[first].parent == element &&
               option_value(context, context[first]).empty();
    }
    if (!record.is_html(html::Tag::Input)) return false;
    const std::string type = control_type(context, record);
    if (type == "checkbox") return !has_attribute(context, record, "checked");
    // Nobody has chosen a file on an untouched page, and the value attribute does not supply one,
    // so a required file input is missing its value.
    if (type == "file") return true;
    if (is_text_type(type) || type == "number" || is_date_type(type)) return input_value(context, record, type).empty();
    return false;
}

// Answers whether some constraint fails, without asking whether the element is validated at all;
// callers check will_validate first. A missing value decides at once, and beyond that only inputs
// have constraints to test.
bool suffers(MatchContext& context, std::uint32_t element) {
    if (value_missing(context, element)) return true;
    const ElementRecord& record = context[element];
    if (!record.is_html(html::Tag::Input)) return false;
    const std::string type = control_type(context, record);
    const std::string value = input_value(context, record, type);
    // An empty value that is not required satisfies the remaining constraints: an optional email
    // field left blank is valid, and so is one with a pattern.
    if (value.empty()) return false;
    if (is_text_type(type)) {
        // The views point into `value`, which therefore has to outlive this vector and must not be
        // changed while it is in use.
        std::vector<std::string_view> values{value};
        if (type == "email" && has_attribute(context, record, "multiple")) {
            values.clear();
            std::string_view rest = value;
            // Splits at commas and trims each address. "a@b, c@d" gives two addresses; "a@b,"
            // gives "a@b" and an empty one, which fails valid_email and makes the control invalid.
            while (true) {
                const std::size_t comma = rest.find(',');
                values.push_back(trim_space(rest.substr(0, comma)));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        const std::optional<html::Attribute> pattern = context.attribute(record, "pattern");
        for (const std::string_view v : values) {
            if (type == "email" && !valid_email(v)) return true;
            if (type == "url" && !valid_url(v)) return true;
            // The pattern is tried on each address of a multiple email input separately, not on
            // the list as a whole.
            if (pattern && !matches_pattern(pattern->value, v)) return true;
        }
        return false;
    }
    if (type == "number" || is_date_type(type)) {
        // The number is present because input_value empties what does not parse and the empty case
        // has returned above.
        const double number = *parse_control_number(type, value);
        const Limits limits = range_limits(context, record, type);
        if ((limits.min && number < *limits.min) || (limits.max && number > *limits.max)) return true;
        return step_mismatch(context, record, type, number);
    }
    return false;
}

bool is_listed_control(const ElementRecord& record) {
    return record.is_html(html::Tag::Input) || record.is_html(html::Tag::Select) ||
           record.is_html(html::Tag::Textarea) || record.is_html(html::Tag::Button);
}

// A barred control is not counted against its form or fieldset, even if its value breaks a
// constraint: a disabled required field leaves the form valid.
bool control_invalid(MatchContext& context, std::uint32_t element) {
    return will_validate(context, element) && suffers(context, element);
}

// Valid, invalid, or neither (nullopt) for an element barred from validation.
std::optional<bool> validity(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Fieldset)) {
        // A fieldset answers for the controls in its subtree, whichever form owns them. With none,
        // or only barred ones, it is valid.
        for (std::uint32_t e = element + 1; e < record.subtree_end; ++e)
            if (is_listed_control(context[e]) && control_invalid(context, e)) return false;
        return true;
    }
    if (record.is_html(html::Tag::Form)) {
        // A form is matched by ownership and not by position, so the whole document is searched: a
        // form attribute can tie in a control from outside the form, or take one inside it away.
        for (std::uint32_t e = 0; e < context.size(); ++e)
            if (is_listed_control(context[e]) && form_owner(context, e) == element && control_invalid(context, e))
                return false;
        return true;
    }
    if (!is_listed_control(record) || !will_validate(context, element)) return std::nullopt;
    return !suffers(context, element);
}

// In range or out of it (nullopt for neither): the number and date controls that take part
// in validation; an empty value is in range, a value outside of any min or max neither.
std::optional<bool> in_range(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (!record.is_html(html::Tag::Input)) return std::nullopt;
    const std::string type = control_type(context, record);
    // A range input is not compared with its limits here: if it takes part in validation it counts
    // as in range.
    if (type == "range") return will_validate(context, element) ? std::optional<bool>(true) : std::nullopt;
    if (type != "number" && !is_date_type(type)) return std::nullopt;
    if (!will_validate(context, element)) return std::nullopt;
    const std::string value = input_value(context, record, type);
    if (value.empty()) return true;
    const Limits limits = range_limits(context, record, type);
    // Without a usable min or max there is no range to be in or out of. The empty value has
    // already been answered as in range, limits or not.
    if (!limits.min && !limits.max) return std::nullopt;
    const double number = *parse_control_number(type, value);
    // With min 1 and max 5, the value 5 is in range and 7 is out of it.
    return !((limits.min && number < *limits.min) || (limits.max && number > *limits.max));
}

bool is_default(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    // Options, checkboxes and radios go by the attribute as written. Several radios of one group
    // can therefore match here, though is_checked keeps only the last of them checked.
    if (record.is_html(html::Tag::Option)) return has_attribute(context, record, "selected");
    if (record.is_html(html::Tag::Input)) {
        const std::string type = control_type(context, record);
        if (type == "checkbox" || type == "radio") return has_attribute(context, record, "checked");
    }
    // A form's default button: its first submit button in tree order.
    if (!is_submit_button(context, record)) return false;
    const std::uint32_t form = form_owner(context, element);
    if (form == kNoElement) return false;
    // Looks for an earlier submit button with the same owner. Numbers follow tree order, so the
    // elements below `element` are the ones before it, and finding one means this is not the
    // default button.
    for (std::uint32_t e = 0; e < element; ++e)
        if (is_submit_button(context, context[e]) && form_owner(context, e) == form) return false;
    return true;
}

bool is_indeterminate(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Progress)) return !has_attribute(context, record, "value");
    // A radio is indeterminate while no member of its group is checked, so one checked radio ends
    // the state for the whole group.
    return is_input(record, context, "radio") && !(radio_states(context)[element] & kGroupHasChecked);
}

bool placeholder_shown(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (!has_attribute(context, record, "placeholder")) return false;
    if (record.is_html(html::Tag::Textarea)) return text_of(context, record).empty();
    if (!record.is_html(html::Tag::Input)) return false;
    const std::string type = control_type(context, record);
    // The value is the sanitised one, so a number input with value="abc" holds nothing and shows
    // its placeholder. Date controls and the other types do not show one.
    return (is_text_type(type) || type == "number") && input_value(context, record, type).empty();
}

// contenteditable inherited from the nearest element that sets it.
bool is_editable_content(MatchContext& context, std::uint32_t element) {
    for (std::uint32_t e = element; e != kNoElement; e = context[e].parent) {
        const std::optional<html::Attribute> editable = context.attribute(context[e], "contenteditable");
        if (!editable) continue;
        const std::string value = ascii_lowered(editable->value);
        if (value.empty() || value == "true" || value == "plaintext-only") return true;
        // Only "false" stops the search. An unknown value is treated as if the attribute were
        // absent and the walk continues to the parent.
        if (value == "false") return false;
    }
    return false;
}

// Inputs and textareas are decided by their own type and attributes, and an editable ancestor does
// not change the answer for them. Everything else depends on contenteditable alone.
bool is_read_write(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Input)) {
        // The types that take no typed value; any other, unknown ones included (they
        // fall back to text), does.
        const std::string type = input_type(context, record);
        constexpr std::string_view kNoTyping[] = {"hidden", "checkbox", "radio", "file", "submit", "image",
                                                  "reset", "button", "range", "color"};
        for (const std::string_view t : kNoTyping) {
            if (t == type) return false;
        }
        // A known typing type is still not editable when it is readonly or disabled, the latter
        // including a disabled fieldset around it.
        return !has_attribute(context, record, "readonly") && !is_disabled(context, element);
    }
    if (record.is_html(html::Tag::Textarea))
        return !has_attribute(context, record, "readonly") && !is_disabled(context, element);
    return is_editable_content(context, element);
}

// Goes by the tag only: an input counts whatever its type, so each one is either required or
// optional.
bool takes_required(const ElementRecord& record) {
    return record.is_html(html::Tag::Input) || record.is_html(html::Tag::Select) ||
           record.is_html(html::Tag::Textarea);
}

}  // namespace

bool FormPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    // Each state is handed to the helper that decides it. The helpers read the context and the
    // radio table it stores, so the order in which states are asked does not affect the result.
    const ElementRecord& record = context[element];
    switch (state_) {
    case State::Checked: return is_checked(context, element);
    case State::Disabled: return can_be_disabled(record) && is_disabled(context, element);
    case State::Enabled: return can_be_disabled(record) && !is_disabled(context, element);
    case State::Required: return takes_required(record) && has_attribute(context, record, "required");
    // A button can never be required, and browsers count it among the optional controls.
    case State::Optional:
        return (takes_required(record) && !has_attribute(context, record, "required")) || record.is_html(html::Tag::Button);
    case State::ReadWrite: return is_read_write(context, element);
    // Browsers decide read-only for HTML elements only; SVG and MathML ones are neither.
    case State::ReadOnly: return record.is_html() && !is_read_write(context, element);
    case State::Default: return is_default(context, element);
    case State::Indeterminate: return is_indeterminate(context, element);
    case State::InRange: return in_range(context, element) == std::optional<bool>(true);
    // Compared with a definite false, not negated: in_range and validity give nullopt for elements
    // the question does not apply to, and those must match neither pseudo-class of the pair.
    case State::OutOfRange: return in_range(context, element) == std::optional<bool>(false);
    case State::Valid: return validity(context, element) == std::optional<bool>(true);
    case State::Invalid: return validity(context, element) == std::optional<bool>(false);
    case State::PlaceholderShown: return placeholder_shown(context, element);
    }
    return false;
}

}  // namespace zimbrel::css
