#pragma once

#include <QPalette>
#include <QString>

class QWidget;

namespace zimbrel::ui {

// The dark palette: nine roles set for every colour group, all other roles as a
// default-constructed palette has them.
QPalette dark_palette();

// The workbench's one style sheet. Rule order matters: later rules win over earlier ones of
// equal specificity.
const QString& dark_style_sheet();

// Sets the palette, then the style sheet, on the given window only, over a style that
// carries the palette to every widget of the window (WindowStyle). Boxes and dialogs
// opened with the window as parent inherit both; parentless windows keep the platform
// look.
void apply_dark_theme(QWidget& window);

}  // namespace zimbrel::ui
