/*
 * Applies the shared dark theme to this window, not application-wide.
 */
#include "app/zimbrel.h"
#include "ui/theme.h"

void Zimbrel::_apply_theme() { zimbrel::ui::apply_dark_theme(*this); }
