#pragma once

#include <QString>

#include "common/version.h"

namespace zimbrel {

inline constexpr const char APP_NAME[] = "Zimbrel";
inline constexpr const char ORG_NAME[] = "Talvoro";
inline constexpr const char VERSION[] = ZIMBREL_VERSION;

// Path of a data file shipped beside the program (icon.ico, splash.png). Only joins the
// name to the program's data directory; callers test whether the file exists.
QString resource_path(const QString& relative_name);

}  // namespace zimbrel
