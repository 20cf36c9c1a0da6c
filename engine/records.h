#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "engine/item_bounds.h"
#include "engine/result_item.h"

namespace zimbrel::css {
class Selector;
}
namespace zimbrel::html {
class HtmlDocument;
}

namespace zimbrel {

// What a field takes from each element it finds.
enum class FieldTake {
    text,  // the descendant text, runs of white space as one space, ends trimmed
    html,  // the outer HTML
    attr,  // an attribute's value as written
    url,   // an attribute resolved against the page's URL, as links are
};

// One named column of a record, as the job file spells it.
struct FieldDefinition {
    QString name;
    QString css;  // inside the container, :scope being the container; empty: the container itself
    FieldTake take = FieldTake::text;
    QString attribute;  // for attr and url
    QString regex;      // applied to the taken value; empty: none
    bool all = false;   // every element's value as a list, not the first one's
    bool operator==(const FieldDefinition&) const = default;
};

// The fields of a job, compiled once and applied to every container of every page.
class RecordFields {
public:
    // Throws Failure naming the field for a selector or a pattern that does not compile.
    explicit RecordFields(const std::vector<FieldDefinition>& definitions);
    RecordFields(RecordFields&&) noexcept;
    ~RecordFields();

    // One record for each element that `container` matches, in document order: the
    // fields in their order, then url and timestamp. `take` gets each as it is made; a
    // stop ends the page early, a budget that runs out throws its Failure.
    void for_each_record(const html::HtmlDocument& document, const css::Selector& container, const QString& page_url,
                         const std::function<void(ResultItem&&)>& take, const ItemBounds& bounds = {}) const;

    ResultList records(const html::HtmlDocument& document, const css::Selector& container, const QString& page_url,
                       const ItemBounds& bounds = {}) const;

private:
    struct Compiled;
    std::vector<std::unique_ptr<Compiled>> fields_;
};

// "Hello <b>world</b>!" as "Hello world!": every run of ASCII white space one space, the
// ends trimmed.
QString collapse_white_space(QStringView text);

}  // namespace zimbrel
