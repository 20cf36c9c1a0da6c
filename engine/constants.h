#pragma once

#include <QString>

namespace zimbrel {

inline constexpr const char APP_NAME[] = "Zimbrel";
inline constexpr const char ORG_NAME[] = "Talvoro";
inline constexpr const char VERSION[] = "1.0.0";

inline constexpr const char DARK_BG[] = "#1a1a1a";
inline constexpr const char DARKER_BG[] = "#0d0d0d";
inline constexpr const char LIGHT_TEXT[] = "#e0e0e0";
inline constexpr const char GREEN_ACCENT[] = "#00ff00";
inline constexpr const char GRAY_BORDER[] = "#333333";

// Path of a data file shipped beside the program (icon.ico, splash.png). Only joins the
// name to the program's data directory; callers test whether the file exists.
QString resource_path(const QString& relative_name);

}  // namespace zimbrel
