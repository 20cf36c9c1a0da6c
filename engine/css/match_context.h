#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/css/selector_model.h"
#include "engine/html/element_table.h"

namespace zimbrel::css {

// One selection over one document: the element table plus what the matchers work out
// once per document and reuse for every element (positions among siblings of a type,
// the answers of :has()).
class MatchContext {
public:
    explicit MatchContext(const html::ElementTable& table, std::function<bool()> stop_requested = {})
        : table_(table), stop_requested_(std::move(stop_requested)) {}

    const html::ElementTable& table() const { return table_; }
    // The element a scoped query starts from, which :scope matches; none in a document query.
    std::optional<std::uint32_t> scope() const { return scope_; }
    void set_scope(std::uint32_t element) { scope_ = element; }
    const html::ElementRecord& operator[](std::uint32_t index) const { return table_[index]; }
    std::uint32_t size() const { return std::uint32_t(table_.size()); }
    std::uint32_t next_sibling(std::uint32_t index) const { return table_.next_sibling(index); }
    bool quirks() const { return table_.quirks; }
    const html::Document& document() const { return *table_.document; }
    std::string_view name(const html::ElementRecord& record) const { return table_.name(record); }
    // An attribute in no namespace, by name without ASCII case; nullptr when absent.
    std::optional<html::Attribute> attribute(const html::ElementRecord& record, std::string_view lower_name) const {
        return table_.find_attribute(record, lower_name);
    }

    // 1-based position among the siblings of the same type, and their number.
    std::uint32_t type_position(std::uint32_t element);
    std::uint32_t type_count(std::uint32_t element);

    // Working storage that a matcher fills on first use within this selection.
    std::vector<std::uint32_t>& storage(const void* owner) { return entry(storage_, owner); }
    std::vector<std::uint8_t>& flags(const void* owner) { return entry(flags_, owner); }

    // Whether the caller wants the selection given up. `work` is the number of elements
    // visited since the last call; the caller is asked once some 64 have been visited,
    // so that loops may call this for every element. Once yes, always yes.
    bool stop_requested(std::uint32_t work = 1) {
        if (stopped_) return true;
        if (!stop_requested_) return false;
        work_ += work;
        if (work_ < 64) return false;
        work_ = 0;
        stopped_ = stop_requested_();
        return stopped_;
    }

    // A buffer for texts gathered while matching (:contains).
    std::string& scratch() { return scratch_; }

private:
    void count_types();

    // A selector has a handful of matchers that keep storage, and some are asked for it
    // on every element: a short list searched in order beats hashing. A deque, because
    // a matcher holds on to its storage while others add theirs.
    template <typename T>
    using Entries = std::deque<std::pair<const void*, std::vector<T>>>;
    template <typename T>
    static std::vector<T>& entry(Entries<T>& entries, const void* owner) {
        for (auto& [key, value] : entries) {
            if (key == owner) return value;
        }
        return entries.emplace_back(owner, std::vector<T>()).second;
    }

    const html::ElementTable& table_;
    std::vector<std::uint32_t> type_positions_;
    std::vector<std::uint32_t> type_counts_;
    Entries<std::uint32_t> storage_;
    Entries<std::uint8_t> flags_;
    std::string scratch_;
    std::function<bool()> stop_requested_;
    std::optional<std::uint32_t> scope_;
    std::uint64_t work_ = 0;
    bool stopped_ = false;
};

bool matches_complex(MatchContext& context, const ComplexSelector& selector, std::uint32_t element);
bool matches_list(MatchContext& context, const SelectorList& list, std::uint32_t element);
// Whether any element related to anchor as the relative selector says matches it.
bool matches_relative(MatchContext& context, const RelativeSelector& selector, std::uint32_t anchor);

}  // namespace zimbrel::css
