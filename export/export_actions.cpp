// The window's export actions: the format chooser, the save dialogs and the boxes around
// the writers of this folder.
#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "app/zimbrel.h"
#include "engine/failure.h"
#include "export/writers.h"

namespace {

using Writer = void (*)(const zimbrel::ResultList&, const QString&);

// The local time, down to the second, goes into the name, so exports proposed in different seconds
// get different names. The extension comes without its dot, which the pattern supplies.
QString proposed_name(QLatin1StringView extension) {
    return QStringLiteral("scraper_results_%1.%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), extension);
}

// A function pointer carries no default arguments, and write_sqlite has a busy timeout as its
// third parameter. This wrapper leaves that at its default and fits the Writer signature.
void sqlite_writer(const zimbrel::ResultList& items, const QString& path) {
    zimbrel::exporting::write_sqlite(items, path);
}

// One save dialog and one write. The items are read only after the dialog has closed: a
// job that completed meanwhile has replaced them.
void export_with_dialog(Zimbrel& window, const QString& caption, QLatin1StringView extension, const QString& filter,
                        Writer write) {
    const QString path = QFileDialog::getSaveFileName(&window, caption, proposed_name(extension), filter);
    // An empty path means the dialog was cancelled: nothing is written, logged or shown.
    if (path.isEmpty()) return;
    try {
        write(window.current_results, path);
        // Writers report failure by throwing, so the log line and the success box are reached only
        // when the write returned normally.
        window._log(QStringLiteral("Results exported to ") + path);
        QMessageBox::information(&window, QStringLiteral("Success"), QStringLiteral("Exported to ") + path);
    } catch (const zimbrel::Failure& failure) {
        QMessageBox::critical(&window, QStringLiteral("Export Error"), failure.message());
    } catch (const std::exception& failure) {
        // Other exceptions carry only the bytes of what(), read here in the local 8-bit encoding.
        QMessageBox::critical(&window, QStringLiteral("Export Error"), QString::fromLocal8Bit(failure.what()));
    }
}

}  // namespace

void Zimbrel::_export_results() {
    if (current_results.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("No Results"), QStringLiteral("No results to export"));
        return;
    }
    // Without a parent on purpose: the box is a window of its own.
    QMessageBox chooser;
    chooser.setWindowTitle(QStringLiteral("Export Format"));
    chooser.setText(QStringLiteral("Choose export format:"));
    QPushButton* json = chooser.addButton(QStringLiteral("JSON"), QMessageBox::AcceptRole);
    QPushButton* csv = chooser.addButton(QStringLiteral("CSV"), QMessageBox::AcceptRole);
    QPushButton* sqlite = chooser.addButton(QStringLiteral("SQLite"), QMessageBox::AcceptRole);
    // As the only button with the reject role, this one is also what Escape or closing the box
    // counts as.
    chooser.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    chooser.exec();
    QAbstractButton* clicked = chooser.clickedButton();
    // The three format buttons share one role, so the pointer is what tells them apart. Cancel
    // matches none of them, and the function ends without an export.
    if (clicked == json)
        _export_json();
    else if (clicked == csv)
        _export_csv();
    else if (clicked == sqlite)
        _export_sqlite();
}

void Zimbrel::_export_json() {
    export_with_dialog(*this, QStringLiteral("Export as JSON"), QLatin1StringView("json"),
                       QStringLiteral("JSON Files (*.json)"), zimbrel::exporting::write_json);
}

void Zimbrel::_export_csv() {
    export_with_dialog(*this, QStringLiteral("Export as CSV"), QLatin1StringView("csv"),
                       QStringLiteral("CSV Files (*.csv)"), zimbrel::exporting::write_csv);
}

void Zimbrel::_export_sqlite() {
    export_with_dialog(*this, QStringLiteral("Export as SQLite"), QLatin1StringView("db"),
                       QStringLiteral("SQLite Database (*.db)"), sqlite_writer);
}
