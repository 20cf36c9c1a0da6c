// Placeholder until the selector engine lands.
#include "engine/css/selector.h"

namespace zimbrel::css {

struct Selector::Compiled {
    QString source;
};

Selector::Selector(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;
Selector::~Selector() = default;
Selector Selector::parse(QStringView text) {
    return Selector(std::make_unique<Compiled>(Compiled{text.toString()}));
}
const QString& Selector::source() const { return compiled_->source; }

}  // namespace zimbrel::css
