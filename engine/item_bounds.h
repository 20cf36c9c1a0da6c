#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "engine/result_item.h"

namespace zimbrel {

// The memory that all items of one job may take. A page of a few hundred kilobytes can
// ask for gigabytes: every element's html holds the markup of all elements inside it, so
// "div" over 20,000 nested divs makes 20,000 items of up to 240 KB each.
class ItemBudget {
public:
    static constexpr std::int64_t kJobLimitBytes = std::int64_t(1) << 30;

    explicit ItemBudget(std::int64_t limit_bytes = kJobLimitBytes) : limit_(limit_bytes) {}

    // Counts the item's texts (two bytes a character) and a little for the record around
    // them. Throws Failure naming the limit once the job's items are over it.
    void charge(const ResultItem& item);

    std::int64_t used_bytes() const { return used_; }
    std::int64_t limit_bytes() const { return limit_; }

private:
    std::int64_t limit_;
    std::int64_t used_ = 0;
};

// The text of the failure for a job whose items would go over limit_bytes.
QString items_too_large_text(std::int64_t limit_bytes);

// How a job gathers items from a page: when to give up and what the items may take.
struct ItemBounds {
    // Asked before each item and now and then during a selection; yes ends the page
    // with the items made so far. Empty: never.
    std::function<bool()> stop_requested;
    // Charged with every item; nullptr: no bound.
    ItemBudget* budget = nullptr;

    bool stopped() const { return stop_requested && stop_requested(); }
    void charge(const ResultItem& item) const {
        if (budget) budget->charge(item);
    }
};

}  // namespace zimbrel
