// The form pseudo-classes, decided from the markup as a browser decides them for a page
// nobody has touched: checked from the checked and selected attributes (and the option
// a single-choice select shows without one), disabled with the fieldset and optgroup
// rules, read-write for editable text controls and contenteditable content.
#include <string_view>

#include "engine/css/ascii.h"
#include "engine/css/match_context.h"
#include "engine/css/simple_selectors.h"

namespace zimbrel::css {

using html::kNoElement;
using html::ElementRecord;

namespace {

bool has_attribute(const ElementRecord& record, std::string_view name) {
    return html::find_attribute(record.element(), name) != nullptr;
}

// The value of type in lower case; "text" when missing, as for an input without one.
std::string input_type(const ElementRecord& record) {
    const GumboAttribute* type = html::find_attribute(record.element(), "type");
    return type ? ascii_lowered(type->value) : std::string("text");
}

bool is_form_control(const ElementRecord& record) {
    if (!record.is_html()) return false;
    switch (record.gumbo_tag()) {
    case GUMBO_TAG_BUTTON: case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA:
        return true;
    default:
        return false;
    }
}

bool can_be_disabled(const ElementRecord& record) {
    return is_form_control(record) || record.is_html(GUMBO_TAG_OPTGROUP) || record.is_html(GUMBO_TAG_OPTION) ||
           record.is_html(GUMBO_TAG_FIELDSET);
}

// Inside a disabled fieldset, except within that fieldset's first legend child.
bool in_disabled_fieldset(MatchContext& context, std::uint32_t element) {
    std::uint32_t below = element;
    for (std::uint32_t up = context[element].parent; up != kNoElement; below = up, up = context[up].parent) {
        const ElementRecord& fieldset = context[up];
        if (!fieldset.is_html(GUMBO_TAG_FIELDSET) || !has_attribute(fieldset, "disabled")) continue;
        std::uint32_t legend = up + 1 < fieldset.subtree_end ? up + 1 : kNoElement;
        while (legend != kNoElement && !context[legend].is_html(GUMBO_TAG_LEGEND)) legend = context[legend].next_sibling;
        if (legend != below) return true;
    }
    return false;
}

bool is_disabled(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(GUMBO_TAG_OPTGROUP)) return has_attribute(record, "disabled");
    if (record.is_html(GUMBO_TAG_OPTION)) {
        if (has_attribute(record, "disabled")) return true;
        const std::uint32_t parent = record.parent;
        return parent != kNoElement && context[parent].is_html(GUMBO_TAG_OPTGROUP) &&
               has_attribute(context[parent], "disabled");
    }
    if (is_form_control(record) || record.is_html(GUMBO_TAG_FIELDSET))
        return has_attribute(record, "disabled") || in_disabled_fieldset(context, element);
    return false;
}

// The select that owns an option: its parent, or the parent of its optgroup.
std::uint32_t owning_select(MatchContext& context, std::uint32_t option) {
    std::uint32_t up = context[option].parent;
    if (up != kNoElement && context[up].is_html(GUMBO_TAG_OPTGROUP)) up = context[up].parent;
    return up != kNoElement && context[up].is_html(GUMBO_TAG_SELECT) ? up : kNoElement;
}

// A select shown as a drop-down (one choice, one row) always has a selected option: the
// last one marked selected, or else the first that is not disabled.
bool option_selected(MatchContext& context, std::uint32_t option) {
    const ElementRecord& record = context[option];
    const std::uint32_t select = owning_select(context, option);
    if (select == kNoElement) return has_attribute(record, "selected");
    const ElementRecord& owner = context[select];
    if (has_attribute(owner, "multiple")) return has_attribute(record, "selected");
    if (const GumboAttribute* size = html::find_attribute(owner.element(), "size")) {
        const std::string_view text = size->value;
        std::size_t i = 0;
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        unsigned long rows = 0;
        bool digits = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && rows < 100000) {
            rows = rows * 10 + unsigned(text[i++] - '0');
            digits = true;
        }
        if (digits && rows > 1) return has_attribute(record, "selected");
    }
    std::uint32_t chosen = kNoElement;
    std::uint32_t first_enabled = kNoElement;
    for (std::uint32_t e = select + 1; e < owner.subtree_end; ++e) {
        if (!context[e].is_html(GUMBO_TAG_OPTION) || owning_select(context, e) != select) continue;
        if (has_attribute(context[e], "selected")) chosen = e;
        if (first_enabled == kNoElement && !is_disabled(context, e)) first_enabled = e;
    }
    return option == (chosen != kNoElement ? chosen : first_enabled);
}

bool is_checked(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(GUMBO_TAG_INPUT)) {
        const std::string type = input_type(record);
        return (type == "checkbox" || type == "radio") && has_attribute(record, "checked");
    }
    if (record.is_html(GUMBO_TAG_OPTION)) return option_selected(context, element);
    return false;
}

// contenteditable inherited from the nearest element that sets it.
bool is_editable_content(MatchContext& context, std::uint32_t element) {
    for (std::uint32_t e = element; e != kNoElement; e = context[e].parent) {
        const GumboAttribute* editable = html::find_attribute(context[e].element(), "contenteditable");
        if (!editable) continue;
        const std::string value = ascii_lowered(editable->value);
        if (value.empty() || value == "true" || value == "plaintext-only") return true;
        if (value == "false") return false;
    }
    return false;
}

bool is_read_write(MatchContext& context, std::uint32_t element) {
    const ElementRecord& record = context[element];
    if (record.is_html(GUMBO_TAG_INPUT)) {
        // The types that take no typed value; any other, unknown ones included (they
        // fall back to text), does.
        const std::string type = input_type(record);
        constexpr std::string_view kNoTyping[] = {"hidden", "checkbox", "radio", "file", "submit", "image",
                                                  "reset", "button", "range", "color"};
        for (const std::string_view t : kNoTyping) {
            if (t == type) return false;
        }
        return !has_attribute(record, "readonly") && !is_disabled(context, element);
    }
    if (record.is_html(GUMBO_TAG_TEXTAREA))
        return !has_attribute(record, "readonly") && !is_disabled(context, element);
    return is_editable_content(context, element);
}

bool takes_required(const ElementRecord& record) {
    return record.is_html(GUMBO_TAG_INPUT) || record.is_html(GUMBO_TAG_SELECT) ||
           record.is_html(GUMBO_TAG_TEXTAREA);
}

}  // namespace

bool FormPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    const ElementRecord& record = context[element];
    switch (state_) {
    case State::Checked: return is_checked(context, element);
    case State::Disabled: return can_be_disabled(record) && is_disabled(context, element);
    case State::Enabled: return can_be_disabled(record) && !is_disabled(context, element);
    case State::Required: return takes_required(record) && has_attribute(record, "required");
    // A button can never be required, and browsers count it among the optional controls.
    case State::Optional:
        return (takes_required(record) && !has_attribute(record, "required")) || record.is_html(GUMBO_TAG_BUTTON);
    case State::ReadWrite: return is_read_write(context, element);
    // Browsers decide read-only for HTML elements only; SVG and MathML ones are neither.
    case State::ReadOnly: return record.is_html() && !is_read_write(context, element);
    }
    return false;
}

}  // namespace zimbrel::css
