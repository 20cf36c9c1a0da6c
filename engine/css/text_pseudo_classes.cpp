// :lang(), :dir() and :contains(), which read attributes up the tree or the text below.
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/css/ascii.h"
#include "engine/css/match_context.h"
#include "engine/css/simple_selectors.h"
#include "engine/html/element_markup.h"

namespace zimbrel::css {

using html::kNoElement;

namespace {

std::vector<std::string_view> subtags(std::string_view tag) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dash = tag.find('-', at);
        out.push_back(tag.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at));
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    return out;
}

// RFC 4647 extended filtering, which :lang() uses: "de" and "de-*" match "de-CH",
// "*-CH" matches any tag with the region CH.
bool language_matches(std::string_view range_text, std::string_view tag_text) {
    if (tag_text.empty()) return false;
    const std::vector<std::string_view> range = subtags(range_text);
    const std::vector<std::string_view> tag = subtags(tag_text);
    if (range[0] != "*" && !equals_ignoring_ascii_case(range[0], tag[0])) return false;
    std::size_t r = 1;
    std::size_t t = 1;
    while (r < range.size()) {
        if (range[r] == "*") {
            ++r;
        } else if (t >= tag.size()) {
            return false;
        } else if (equals_ignoring_ascii_case(range[r], tag[t])) {
            ++r;
            ++t;
        } else if (tag[t].size() == 1) {
            return false;
        } else {
            ++t;
        }
    }
    return true;
}

enum class Direction { Unknown, Ltr, Rtl };

// The first strongly directional character of the element's text, as dir=auto reads it.
Direction text_direction(MatchContext& context, std::uint32_t element) {
    if (context.stop_requested(context[element].subtree_end - element)) return Direction::Unknown;
    std::string& text = context.scratch();
    text.clear();
    html::append_text_content(context.document(), context[element].node, text);
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (const QChar c : decoded) {
        switch (c.direction()) {
        case QChar::DirL: return Direction::Ltr;
        case QChar::DirR:
        case QChar::DirAL: return Direction::Rtl;
        default: break;
        }
    }
    return Direction::Unknown;
}

// xml:lang, which foreign content puts in the XML namespace, outranks lang.
std::optional<html::Attribute> language_attribute(const MatchContext& context, const html::ElementRecord& record) {
    for (const html::Attribute attribute : context.table().attributes(record)) {
        if (attribute.ns == html::AttributeNamespace::Xml && attribute.name == "lang") return attribute;
    }
    return context.attribute(record, "lang");
}

}  // namespace

bool LangPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    for (std::uint32_t e = element; e != kNoElement; e = context[e].parent) {
        const std::optional<html::Attribute> lang = language_attribute(context, context[e]);
        if (!lang) continue;
        for (const std::string& range : ranges_) {
            if (language_matches(range, lang->value)) return true;
        }
        return false;
    }
    return false;
}

bool DirPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    if (wanted_ == DirPseudoClass::Wanted::Other) return false;
    Direction direction = Direction::Ltr;
    for (std::uint32_t e = element; e != kNoElement; e = context[e].parent) {
        const html::ElementRecord& record = context[e];
        const std::optional<html::Attribute> dir = context.attribute(record, "dir");
        const std::string value = dir ? ascii_lowered(dir->value) : std::string();
        if (value == "ltr") break;
        if (value == "rtl") {
            direction = Direction::Rtl;
            break;
        }
        if (value == "auto" || (!dir && record.is_html(html::Tag::Bdi))) {
            const Direction found = text_direction(context, e);
            direction = found == Direction::Unknown ? Direction::Ltr : found;
            break;
        }
    }
    return (direction == Direction::Rtl) == (wanted_ == DirPseudoClass::Wanted::Rtl);
}

bool ContainsPseudoClass::matches(MatchContext& context, std::uint32_t element) const {
    // Each test reads the whole subtree's text, which over a deep page adds up to its
    // square: counted as work, so that a stop is seen between two tests.
    if (context.stop_requested(context[element].subtree_end - element)) return false;
    std::string& text = context.scratch();
    text.clear();
    html::append_text_content(context.document(), context[element].node, text);
    return text.find(text_) != std::string::npos;
}

}  // namespace zimbrel::css
