#pragma once

#include "engine/html/ascii.h"

namespace zimbrel::css {

using html::ascii_lower;
using html::ascii_lowered;
using html::equals_ignoring_ascii_case;
using html::is_ascii_space;

}  // namespace zimbrel::css
