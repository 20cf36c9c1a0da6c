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

// Sets the palette, then the style sheet, on the given window only. Boxes opened with the
// window as parent inherit the sheet; parentless windows keep the platform look.
void apply_dark_theme(QWidget& window);

}  // namespace zimbrel::ui
