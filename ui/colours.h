/*
 * Colours shared as #rrggbb strings, a form that QColor parses, as the splash does for its
 * messages.
 */
#pragma once

namespace zimbrel {

inline constexpr const char DARK_BG[] = "#1a1a1a";
inline constexpr const char DARKER_BG[] = "#0d0d0d";
inline constexpr const char LIGHT_TEXT[] = "#e0e0e0";
inline constexpr const char GREEN_ACCENT[] = "#00ff00";
inline constexpr const char GRAY_BORDER[] = "#333333";

}  // namespace zimbrel
