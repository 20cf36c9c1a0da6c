#pragma once

#include <QString>

#include "engine/css/selector.h"
#include "engine/css/selector_model.h"

namespace zimbrel::css {

struct Selector::Compiled {
    QString source;
    SelectorList list;
};

// The grammar: selector list, complex, compound and relative selectors. Throws
// SelectorError with the place of the fault.
SelectorList parse_selector_list(QStringView source);

}  // namespace zimbrel::css
