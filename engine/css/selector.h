#pragma once

#include <QString>
#include <QStringView>
#include <memory>

#include "engine/failure.h"

namespace zimbrel::css {

// A selector that the parser rejects. The text starts with "Invalid selector: " and says
// what was wrong and where.
class SelectorError : public Failure {
public:
    using Failure::Failure;
};

// A compiled selector list, built once per job and matched against many documents.
class Selector {
public:
    // Throws SelectorError.
    static Selector parse(QStringView text);

    Selector(Selector&&) noexcept;
    Selector& operator=(Selector&&) noexcept;
    ~Selector();

    const QString& source() const;

    struct Compiled;
    const Compiled& compiled() const { return *compiled_; }

private:
    explicit Selector(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace zimbrel::css
