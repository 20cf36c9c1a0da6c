#include "ui/theme.h"

#include <QColor>
#include <QWidget>

#include "ui/colours.h"
#include "ui/window_style.h"

namespace zimbrel::ui {

namespace {

// Written with colour names rather than values so that the sheet reads like the design and
// follows the shared constants.
constexpr char SHEET_TEMPLATE[] = R"(QMainWindow {
    background-color: DARK_BG;
}
QLabel {
    color: LIGHT_TEXT;
}
QGroupBox {
    color: GREEN_ACCENT;
    border: 2px solid GRAY_BORDER;
    border-radius: 5px;
    margin-top: 10px;
    font-weight: bold;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 5px 0 5px;
}
QPushButton {
    background-color: GRAY_BORDER;
    color: LIGHT_TEXT;
    border: 2px solid GREEN_ACCENT;
    border-radius: 5px;
    padding: 8px;
    font-weight: bold;
}
QPushButton:hover {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
}
QPushButton:pressed {
    background-color: DARKER_BG;
}
QPushButton:disabled {
    background-color: DARKER_BG;
    color: GRAY_BORDER;
    border-color: GRAY_BORDER;
}
QLineEdit, QTextEdit, QComboBox, QSpinBox {
    background-color: DARKER_BG;
    color: LIGHT_TEXT;
    border: 1px solid GRAY_BORDER;
    border-radius: 3px;
    padding: 5px;
}
QTableWidget {
    background-color: DARKER_BG;
    color: LIGHT_TEXT;
    gridline-color: GRAY_BORDER;
    border: 1px solid GRAY_BORDER;
    alternate-background-color: DARK_BG;
}
QTableWidget::item {
    background-color: DARKER_BG;
    color: LIGHT_TEXT;
}
QTableWidget::item:alternate {
    background-color: DARK_BG;
    color: LIGHT_TEXT;
}
QTableWidget::item:selected {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
}
QTableWidget::item:selected:alternate {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
}
QHeaderView::section {
    background-color: GRAY_BORDER;
    color: GREEN_ACCENT;
    padding: 5px;
    border: 1px solid DARKER_BG;
    font-weight: bold;
}
QTabWidget::pane {
    border: 2px solid GRAY_BORDER;
    border-radius: 5px;
}
QTabBar::tab {
    background-color: GRAY_BORDER;
    color: LIGHT_TEXT;
    padding: 8px 16px;
    margin: 2px;
    border-radius: 3px;
}
QTabBar::tab:selected {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
    font-weight: bold;
}
QCheckBox {
    color: LIGHT_TEXT;
}
QCheckBox::indicator:checked {
    background-color: GREEN_ACCENT;
    border: 1px solid GREEN_ACCENT;
}
QMenuBar {
    background-color: DARKER_BG;
    color: LIGHT_TEXT;
}
QMenuBar::item:selected {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
}
QMenu {
    background-color: DARK_BG;
    color: LIGHT_TEXT;
    border: 1px solid GRAY_BORDER;
}
QMenu::item:selected {
    background-color: GREEN_ACCENT;
    color: DARKER_BG;
}
QStatusBar {
    background-color: DARKER_BG;
    color: GREEN_ACCENT;
}
QMessageBox {
    background-color: LIGHT_TEXT;
}
QMessageBox QLabel {
    color: #000000;
    background-color: LIGHT_TEXT;
}
QMessageBox QPushButton {
    background-color: GRAY_BORDER;
    color: LIGHT_TEXT;
    border: 2px solid GREEN_ACCENT;
    min-width: 80px;
}
QMessageBox QPushButton:hover {
    background-color: GREEN_ACCENT;
    color: #000000;
}
)";

QString build_style_sheet() {
    QString sheet = QString::fromLatin1(SHEET_TEMPLATE);
    // DARKER_BG before DARK_BG: the shorter name is a prefix of the longer one.
    sheet.replace(QLatin1String("DARKER_BG"), QLatin1String(DARKER_BG));
    sheet.replace(QLatin1String("DARK_BG"), QLatin1String(DARK_BG));
    sheet.replace(QLatin1String("LIGHT_TEXT"), QLatin1String(LIGHT_TEXT));
    sheet.replace(QLatin1String("GREEN_ACCENT"), QLatin1String(GREEN_ACCENT));
    sheet.replace(QLatin1String("GRAY_BORDER"), QLatin1String(GRAY_BORDER));
    return sheet;
}

}  // namespace

QPalette dark_palette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QLatin1String(DARK_BG)));
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(LIGHT_TEXT)));
    palette.setColor(QPalette::Base, QColor(QLatin1String(DARKER_BG)));
    palette.setColor(QPalette::AlternateBase, QColor(QLatin1String(DARK_BG)));
    palette.setColor(QPalette::Text, QColor(QLatin1String(LIGHT_TEXT)));
    palette.setColor(QPalette::Button, QColor(QLatin1String(GRAY_BORDER)));
    palette.setColor(QPalette::ButtonText, QColor(QLatin1String(LIGHT_TEXT)));
    palette.setColor(QPalette::Highlight, QColor(QLatin1String(GREEN_ACCENT)));
    palette.setColor(QPalette::HighlightedText, QColor(QLatin1String(DARKER_BG)));
    return palette;
}

const QString& dark_style_sheet() {
    static const QString sheet = build_style_sheet();
    return sheet;
}

void apply_dark_theme(QWidget& window) {
    // Beneath the sheet, so that it is in place before the sheet polishes the widgets. It
    // must outlive every widget that draws with it, dialogs opened later included, so it
    // goes only once the window's destructor has released all of them.
    auto* style = new WindowStyle;
    QObject::connect(&window, &QObject::destroyed, [style] { delete style; });
    window.setStyle(style);
    const QPalette palette = dark_palette();
    window.setPalette(palette);
    window.setStyleSheet(dark_style_sheet());
    // A widget with a sheet of its own (the splitter, the examples label) draws itself and
    // everything below it through a sheet style of its own, over the application's style
    // rather than the window's; it is given the window's style as well.
    for (QWidget* child : window.findChildren<QWidget*>())
        if (!child->styleSheet().isEmpty()) child->setStyle(style);
}

}  // namespace zimbrel::ui
