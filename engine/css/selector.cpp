/*
 * Builds a Selector from text, keeping an owned copy of the source beside its parsed list. The
 * moves and destructor are defined here because deleting Compiled needs its full type, which the
 * public header only declares.
 */
#include "engine/css/selector.h"

#include "engine/css/selector_compiled.h"

namespace zimbrel::css {

Selector::Selector(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;
Selector::~Selector() = default;

Selector Selector::parse(QStringView text) {
    auto compiled = std::make_unique<Compiled>();
    compiled->source = text.toString();
    compiled->list = parse_selector_list(text);
    return Selector(std::move(compiled));
}

const QString& Selector::source() const { return compiled_->source; }

}  // namespace zimbrel::css
