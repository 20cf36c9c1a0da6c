/*
 * Builds one record for each element that a container selector matches on a page. The constructor
 * compiles the selectors and patterns up front, so a bad definition fails before a page is read.
 * for_each_record then finds the containers, gathers each field's matches, and runs every value
 * through taken_value and apply_pattern before handing the finished record to a callback;
 * records() is the same with a list as the callback. Elements are handled as indices in document
 * order, where a subtree is the half-open range from an element to its subtree_end, and the
 * sharing of matches between containers rests on that order.
 */
#include "engine/records.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <string>

#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/failure.h"
#include "engine/html/element_markup.h"
#include "engine/html/element_table.h"
#include "engine/html/html_document.h"
#include "engine/link_resolution.h"

namespace zimbrel {

// White space is only noted when met and written as one space before the next other character, so
// none is left at either end: "  a \n b " gives "a b". A no-break space is not in the set and
// stays.
QString collapse_white_space(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool pending_space = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f') {
            pending_space = true;
            continue;
        }
        if (pending_space && !out.isEmpty()) out += QLatin1Char(' ');
        pending_space = false;
        out += c;
    }
    return out;
}

struct RecordFields::Compiled {
    FieldDefinition definition;
    std::optional<css::Selector> selector;  // none: the container itself
    // A selector that names :scope must be matched from each container; any other is
    // matched once per page and its matches shared out by range.
    bool scoped = false;
    // None: values pass unchanged.
    std::optional<QRegularExpression> pattern;
    std::string attribute;  // lower case, as the table finds attributes
};

namespace {

// A plain substring test: a selector like ".scope-note" counts as scoped too, which costs it a
// select for each container instead of one for the page.
bool names_scope(const QString& selector) {
    return selector.contains(QLatin1String("scope"), Qt::CaseInsensitive);
}

// The link an attribute names, as links are followed: resolved against the page, kept as
// written for other schemes; nothing for a reference that is no URI.
std::optional<QString> resolved_link(const PageBase& page, const QString& href) {
    if (auto plain = page.resolve_plain(href)) return plain;
    const QUrl reference(href);
    // QUrl calls an empty reference invalid as well, but an empty href means the page itself, so
    // it goes on to be resolved.
    if (!href.isEmpty() && !reference.isValid()) return std::nullopt;
    const QString scheme = reference.scheme();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) return href;
    return page.url().resolved(reference).toString(QUrl::FullyEncoded);
}

QString utf8(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// collapse_white_space of UTF-8 text, converted once: the white space it collapses is
// ASCII, which never occurs inside a multi-byte sequence, so the bytes can be collapsed
// in place before the conversion.
QString collapsed_utf8(std::string& text) {
    // The write position never passes the byte being read, because a space is written only after
    // at least one white-space byte was skipped.
    std::size_t out = 0;
    bool pending_space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            pending_space = true;
            continue;
        }
        if (pending_space && out > 0) text[out++] = ' ';
        pending_space = false;
        text[out++] = c;
    }
    text.resize(out);
    return utf8(text);
}

}  // namespace

// Compiles the fields in order; the first bad selector or pattern throws a Failure that names its
// field.
RecordFields::RecordFields(const std::vector<FieldDefinition>& definitions) {
    for (const FieldDefinition& definition : definitions) {
        auto field = std::make_unique<Compiled>();
        field->definition = definition;
        if (!definition.css.isEmpty()) {
            try {
                field->selector.emplace(css::Selector::parse(definition.css));
            } catch (const css::SelectorError& error) {
                throw Failure(QStringLiteral("Field \"%1\": %2").arg(definition.name, error.message()));
            }
            field->scoped = names_scope(definition.css);
        }
        if (!definition.regex.isEmpty()) {
            QRegularExpression pattern(definition.regex);
            if (!pattern.isValid()) {
                throw Failure(QStringLiteral("Field \"%1\": Invalid regex pattern: %2 at offset %3")
                                  .arg(definition.name, pattern.errorString())
                                  .arg(pattern.patternErrorOffset()));
            }
            // Compiles the pattern now rather than during matching, as it runs on each value the
            // field takes.
            pattern.optimize();
            field->pattern = std::move(pattern);
        }
        field->attribute = definition.attribute.toLower().toStdString();
        fields_.push_back(std::move(field));
    }
}

// Defined here because destroying the fields needs the complete Compiled type.
RecordFields::RecordFields(RecordFields&&) noexcept = default;
RecordFields::~RecordFields() = default;

namespace {

// What one field takes from one element, before its pattern; nothing when the element
// lacks the attribute.
std::optional<QString> taken_value(const html::ElementTable& table, std::uint32_t element, const FieldDefinition& definition,
                                   const std::string& attribute, const PageBase& page, std::string& scratch) {
    const html::ElementRecord& record = table[element];
    switch (definition.take) {
    case FieldTake::text: {
        // The buffer is shared by all values of a run to keep its allocation, so each use has to
        // empty it first.
        scratch.clear();
        html::append_item_text(*table.document, record.node, scratch);
        return collapsed_utf8(scratch);
    }
    case FieldTake::html: {
        std::string text;
        scratch.clear();
        html::render_element(*table.document, record.node, text, scratch);
        return utf8(scratch);
    }
    case FieldTake::attr:
    case FieldTake::url: {
        const auto found = table.find_attribute(record, attribute);
        // A missing attribute gives nothing, while one present but empty gives an empty text.
        if (!found) return std::nullopt;
        const QString value = utf8(found->value);
        if (definition.take == FieldTake::attr) return value;
        return resolved_link(page, value);
    }
    }
    return std::nullopt;
}

// Takes the first match only: group 1 when the pattern has groups, else the whole match. On
// "Price: 42 EUR", "Price: (\d+)" gives "42" and "Price: \d+" gives "Price: 42".
std::optional<QString> apply_pattern(const std::optional<QRegularExpression>& pattern, QString value) {
    if (!pattern) return value;
    const QRegularExpressionMatch match = pattern->match(value);
    if (!match.hasMatch()) return std::nullopt;
    const int group = pattern->captureCount() > 0 ? 1 : 0;
    // A group that took no part in the match starts at -1, as with "a|(b)" on "a"; that is no
    // value, unlike a group that matched empty text.
    if (match.capturedStart(group) < 0) return std::nullopt;
    return match.captured(group);
}

}  // namespace

void RecordFields::for_each_record(const html::HtmlDocument& document, const css::Selector& container,
                                   const QString& page_url, const std::function<void(ResultItem&&)>& take,
                                   const ItemBounds& bounds) const {
    const html::ElementTable& table = document.elements();
    const auto stop = [&bounds] { return bounds.stopped(); };
    const std::vector<std::uint32_t> containers = css::select(container, table, stop);
    if (containers.empty()) return;
    // The matches of each unscoped field over the whole page, in document order; a
    // container's are the run inside its subtree. Fields with the same selector (a title
    // and a link from one "h3 a") share one select.
    std::vector<std::vector<std::uint32_t>> page_matches(fields_.size());
    // For each field, the index of the field whose entry in page_matches it reads.
    std::vector<std::size_t> matches_of(fields_.size());
    // Only the containers' subtrees can hold what their fields take: the fields are
    // matched there alone, a container inside another one's subtree counted once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const std::uint32_t box : containers) {
        // With containers 5 to 20, 8 to 12 and 30 to 40, the second starts before 20 and is
        // skipped, leaving two ranges that are ascending and disjoint.
        if (!ranges.empty() && box < ranges.back().second) continue;
        ranges.emplace_back(box, table[box].subtree_end);
    }
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        matches_of[f] = f;
        if (!fields_[f]->selector || fields_[f]->scoped) continue;
        // The search stops at the earliest field with the same selector text, which is always one
        // that filled its own list.
        for (std::size_t g = 0; g < f; ++g) {
            if (fields_[g]->selector && !fields_[g]->scoped && fields_[g]->definition.css == fields_[f]->definition.css) {
                matches_of[f] = g;
                break;
            }
        }
        if (matches_of[f] == f) page_matches[f] = css::select_in_ranges(*fields_[f]->selector, table, ranges, stop);
    }
    // Parsed once here and shared by the links of all records.
    const PageBase page(page_url);
    std::string scratch;
    for (const std::uint32_t box : containers) {
        if (bounds.stopped()) return;
        ResultItem record = ResultItem::record();
        // Two more for url and timestamp.
        record.reserve(fields_.size() + 2);
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            const Compiled& field = *fields_[f];
            // Declared outside the branch because first and last point into it until the values
            // are read.
            std::vector<std::uint32_t> scoped;
            // Without a selector the container is the only match, seen as an array of one.
            const std::uint32_t* first = &box;
            const std::uint32_t* last = &box + 1;
            if (field.selector && field.scoped) {
                scoped = css::select_within(*field.selector, table, box, stop);
                first = scoped.data();
                last = scoped.data() + scoped.size();
            } else if (field.selector) {
                const auto& all = page_matches[matches_of[f]];
                // Matches 6, 9, 14 and 33 with a container from 8 to 12 leave just 9. Both
                // searches need the list sorted.
                const auto begin = std::lower_bound(all.begin(), all.end(), box);
                const auto end = std::lower_bound(begin, all.end(), table[box].subtree_end);
                first = all.data() + (begin - all.begin());
                last = all.data() + (end - all.begin());
            }
            if (field.definition.all) {
                // Elements without a value are left out, so the list can be shorter than the
                // matches or empty, but the field is added regardless.
                QStringList values;
                for (const std::uint32_t* e = first; e != last; ++e) {
                    auto value = taken_value(table, *e, field.definition, field.attribute, page, scratch);
                    if (value) value = apply_pattern(field.pattern, std::move(*value));
                    if (value) values.append(std::move(*value));
                }
                record.add(field.definition.name, std::move(values));
                continue;
            }
            std::optional<QString> value;
            // Only the first match counts: if it lacks the attribute or fails the pattern, later
            // matches are not tried.
            if (first != last) value = taken_value(table, *first, field.definition, field.attribute, page, scratch);
            if (value) value = apply_pattern(field.pattern, std::move(*value));
            // A null keeps the key in place, so every record has the same fields in the order of
            // their definitions.
            if (value)
                record.add(field.definition.name, std::move(*value));
            else
                record.add(field.definition.name, NullValue{});
        }
        record.add(QStringLiteral("url"), page_url);
        record.add(QStringLiteral("timestamp"), timestamp_now());
        // Charged before delivery: the record that breaks the limit throws and never reaches take,
        // though earlier ones already have.
        bounds.charge(record);
        take(std::move(record));
    }
}

// A stop returns the records made so far; a Failure from the budget loses them all.
ResultList RecordFields::records(const html::HtmlDocument& document, const css::Selector& container,
                                 const QString& page_url, const ItemBounds& bounds) const {
    ResultList out;
    for_each_record(document, container, page_url, [&out](ResultItem&& record) { out.append(std::move(record)); },
                    bounds);
    return out;
}

}  // namespace zimbrel
