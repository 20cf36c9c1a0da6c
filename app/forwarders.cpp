// The members whose work belongs to another folder: the theme and the taskbar icons to ui/,
// the export actions to export/dialogs/. Each one only hands the window over.
#include <QShowEvent>
#include <QTimer>

#include "app/zimbrel.h"
#include "export/dialogs/export_dialogs.h"
#include "ui/taskbar.h"
#include "ui/theme.h"

namespace {

zimbrel::exporting::ExportSource export_source(Zimbrel& window) {
    return {window.current_results, [&window](const QString& line) { window._log(line); }};
}

}  // namespace

void Zimbrel::_apply_theme() { zimbrel::ui::apply_dark_theme(*this); }

void Zimbrel::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
#ifdef Q_OS_WIN
    // Deferred to the event loop: the taskbar button belongs to the native window, which
    // is complete only once the show has been handled.
    QTimer::singleShot(0, this, &Zimbrel::_set_win32_icon);
#endif
}

void Zimbrel::_set_win32_icon() {
#ifdef Q_OS_WIN
    zimbrel::ui::set_taskbar_icons(*this, _ico_big, _ico_small);
#endif
}

// The chooser runs the window's own action for the format chosen.
void Zimbrel::_export_results() {
    zimbrel::exporting::export_results(*this, export_source(*this), [this](zimbrel::exporting::Format format) {
        switch (format) {
        case zimbrel::exporting::Format::json: _export_json(); break;
        case zimbrel::exporting::Format::csv: _export_csv(); break;
        case zimbrel::exporting::Format::sqlite: _export_sqlite(); break;
        }
    });
}

void Zimbrel::_export_json() {
    zimbrel::exporting::export_as(*this, zimbrel::exporting::Format::json, export_source(*this));
}

void Zimbrel::_export_csv() {
    zimbrel::exporting::export_as(*this, zimbrel::exporting::Format::csv, export_source(*this));
}

void Zimbrel::_export_sqlite() {
    zimbrel::exporting::export_as(*this, zimbrel::exporting::Format::sqlite, export_source(*this));
}
