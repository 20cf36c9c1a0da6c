// The form pseudo-classes, decided from the markup as a browser decides them for a page
// nobody has touched: checked from the checked and selected attributes (and the option
// a single-choice select shows without one), disabled with the fieldset and optgroup
// rules, read-write for editable text controls and contenteditable content.
#include <optional>
#include <string_view>

#include "engine/css/ascii.h"
#include "engine/css/match_context.h"
#include "engine/css/simple_selectors.h"

namespace zimbrel::css {

using html::kNoElement;
using html::ElementRecord;

namespace {

bool has_attribute(const MatchContext& context, const ElementRecord& record, std::string_view name) {
    return context.attribute(record, name).has_value();
}

// The value of type in lower case; "text" when missing, as for an input without one.
std::string input_type(const MatchContext& context, const ElementRecord& record) {
    const std::optional<html::Attribute> type = context.attribute(record, "type");
    return type ? ascii_lowered(type->value) : std::string("text");
}

bool is_form_control(const ElementRecord& record) {
    if (!record.is_html()) return false;
    switch (record.tag) {
    case html::Tag::Button: case html::Tag::Input: case html::Tag::Select: case html::Tag::Textarea:
        return true;
    default:
        return false;
    }
}

bool can_be_disabled(const ElementRecord& record) {
    return is_form_control(record) || record.is_html(html::Tag::Optgroup) || record.is_html(html::Tag::Option) ||
           record.is_html(html::Tag::Fieldset);
}

// Inside a disabled fieldset, except within that fieldset's first legend child.
bool in_disabled_fieldset(MatchContext& context, std::uint32_t element) {
    std::uint32_t below = element;
    for (std::uint32_t up = context[element].parent; up != kNoElement; below = up, up = context[up].parent) {
        const ElementRecord& fieldset = context[up];
        if (!fieldset.is_html(html::Tag::Fieldset) || !has_attribute(context, fieldset, "disabled")) continue;
        std::uint32_t legend = up + 1 < fieldset.subtree_end ? up + 1 : kNoElement;
        while (legend != kNoElement && !context[legend].is_html(html::Tag::Legend)) legend = context.next_sibling(legend);
        if (legend != below) return true;
    }
    return false;
}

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
    return false;
}

// The select that owns an option: its parent, or the parent of its optgroup.
std::uint32_t owning_select(MatchContext& context, std::uint32_t option) {
    std::uint32_t up = context[option].parent;
    if (up != kNoElement && context[up].is_html(html::Tag::Optgroup)) up = context[up].parent;
    return up != kNoElement && context[up].is_html(html::Tag::Select) ? up : kNoElement;
}

// A select shown as a drop-down (one choice, one row) always has a selected option: the
// last one marked selected, or else the first that is not disabled.
bool option_selected(MatchContext& context, std::uint32_t option) {
    const ElementRecord& record = context[option];
    const std::uint32_t select = owning_select(context, option);
    if (select == kNoElement) return has_attribute(context, record, "selected");
    const ElementRecord& owner = context[select];
    if (has_attribute(context, owner, "multiple")) return has_attribute(context, record, "selected");
    if (const std::optional<html::Attribute> size = context.attribute(owner, "size")) {
        const std::string_view text = size->value;
        std::size_t i = 0;
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        unsigned long rows = 0;
        bool digits = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && rows < 100000) {
            rows = rows * 10 + unsigned(text[i++] - '0');
            digits = true;
        }
        if (digits && rows > 1) return has_attribute(context, record, "selected");
    }
    std::uint32_t chosen = kNoElement;
    std::uint32_t first_enabled = kNoElement;
    for (std::uint32_t e = select + 1; e < owner.subtree_end; ++e) {
        if (!context[e].is_html(html::Tag::Option) || owning_select(context, e) != select) continue;
        if (has_attribute(context, context[e], "selected")) chosen = e;
        if (first_enabled == kNoElement && !is_disabled(context, e)) first_enabled = e;
    }
    return option == (chosen != kNoElement ? chosen : first_enabled);
}

bool is_checked(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(html::Tag::Input)) {
        const std::string type = input_type(context, record);
        return (type == "checkbox" || type == "radio") && has_attribute(context, record, "checked");
    }
    if (record.is_html(html::Tag::Option)) return option_selected(context, element);
    return false;
}

// contenteditable inherited from the nearest element that sets it.
bool is_editable_content(MatchContext& context, std::uint32_t element) {
    for (std::uint32_t e = element; e != kNoElement; e = context[e].parent) {
        const std::optional<html::Attribute> editable = context.attribute(context[e], "contenteditable");
        if (!editable) continue;
        const std::string value = ascii_lowered(editable->value);
        if (value.empty() || value == "true" || value == "plaintext-only") return true;
        if (value == "false") return false;
    }
    return false;
}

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
        return !has_attribute(context, record, "readonly") && !is_disabled(context, element);
    }
    if (record.is_html(html::Tag::Textarea))
        return !has_attribute(context, record, "readonly") && !is_disabled(context, element);
    return is_editable_content(context, element);
}

bool takes_required(const ElementRecord& record) {
    return record.is_html(html::Tag::Input) || record.is_html(html::Tag::Select) ||
           record.is_html(html::Tag::Textarea);
}

}  // namespace

bool FormPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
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
    }
    return false;
}

}  // namespace zimbrel::css
