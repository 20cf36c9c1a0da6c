#pragma once

#include <cstdint>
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
    explicit MatchContext(const html::ElementTable& table) : table_(table) {}

    const html::ElementTable& table() const { return table_; }
    const html::ElementRecord& operator[](std::uint32_t index) const { return table_[index]; }
    std::uint32_t size() const { return std::uint32_t(table_.size()); }
    bool quirks() const { return table_.quirks; }
    const html::Document& document() const { return *table_.document; }
    std::string_view name(const html::ElementRecord& record) const { return table_.name(record); }
    // An attribute in no namespace, by name without ASCII case; nullptr when absent.
    const html::Attribute* attribute(const html::ElementRecord& record, std::string_view lower_name) const {
        return table_.find_attribute(record, lower_name);
    }

    // 1-based position among the siblings of the same type, and their number.
    std::uint32_t type_position(std::uint32_t element);
    std::uint32_t type_count(std::uint32_t element);

    // Working storage that a matcher fills on first use within this selection.
    std::vector<std::uint32_t>& storage(const void* owner, int slot = 0) { return storage_[{owner, slot}]; }

    // A buffer for texts gathered while matching (:contains).
    std::string& scratch() { return scratch_; }

private:
    void count_types();

    struct Key {
        const void* owner;
        int slot;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<const void*>()(key.owner) ^ std::size_t(key.slot);
        }
    };

    const html::ElementTable& table_;
    std::vector<std::uint32_t> type_positions_;
    std::vector<std::uint32_t> type_counts_;
    std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> storage_;
    std::string scratch_;
};

bool matches_complex(MatchContext& context, const ComplexSelector& selector, std::uint32_t element);
bool matches_list(MatchContext& context, const SelectorList& list, std::uint32_t element);
// Whether any element related to anchor as the relative selector says matches it.
bool matches_relative(MatchContext& context, const RelativeSelector& selector, std::uint32_t anchor);

}  // namespace zimbrel::css
