/*
 * Lets the user pick a format and a file, runs the matching writer and reports the outcome in a
 * message box. export_results() writes nothing itself: it passes the chosen format to its
 * callback. export_as() starts from a known format, and its three cases share one path for the
 * file dialog, the write, the log entry and the error report.
 */
#include "export/dialogs/export_dialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "engine/failure.h"
#include "export/writers.h"

namespace zimbrel::exporting {

namespace {

// Local time to the second, without colons, which Windows file names cannot hold: 14:07:09 ends
// the stem in _140709. Two proposals within one second are the same.
QString proposed_name(QLatin1StringView extension) {
    return QStringLiteral("scraper_results_%1.%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), extension);
}

// With the default options the file dialog itself asks before an existing file is chosen, so no
// such check is made here.
void export_with_dialog(QWidget& window, const QString& caption, QLatin1StringView extension, const QString& filter,
                        Writer write, const ExportSource& source, QFileDialog::Options options = {}) {
    const QString path =
        QFileDialog::getSaveFileName(&window, caption, proposed_name(extension), filter, nullptr, options);
    // An empty path means that the user cancelled: nothing is written, logged or shown.
    if (path.isEmpty()) return;
    try {
        // The log entry and the success box come after the writer has returned, so a throw skips
        // both and leads to the error box alone.
        write(source.items, path);
        source.log(QStringLiteral("Results exported to ") + path);
        QMessageBox::information(&window, QStringLiteral("Success"), QStringLiteral("Exported to ") + path);
    } catch (const Failure& failure) {
        QMessageBox::critical(&window, QStringLiteral("Export Error"), export_error_text(path, failure.message()));
    } catch (const std::exception& failure) {
        QMessageBox::critical(&window, QStringLiteral("Export Error"),
                              export_error_text(path, QString::fromLocal8Bit(failure.what())));
    }
}

}  // namespace

QString export_error_text(const QString& path, const QString& description) {
    // Both values go in through one arg() call, so a path that itself contains "%2" stays as it
    // is; chained calls would put the description into it.
    return QStringLiteral("Could not export to %1:\n%2").arg(path, description);
}

void export_results(QWidget& window, const ExportSource& source, const std::function<void(Format)>& export_format) {
    // The empty list is stopped only here; export_as() does not test for it and would hand it to
    // the writer.
    if (source.items.isEmpty()) {
        QMessageBox::information(&window, QStringLiteral("No Results"), QStringLiteral("No results to export"));
        return;
    }
    // Without a parent on purpose: the box is a window of its own.
    QMessageBox chooser;
    chooser.setWindowTitle(QStringLiteral("Export Format"));
    chooser.setText(QStringLiteral("Choose export format:"));
    QPushButton* json = chooser.addButton(QStringLiteral("JSON"), QMessageBox::AcceptRole);
    QPushButton* csv = chooser.addButton(QStringLiteral("CSV"), QMessageBox::AcceptRole);
    QPushButton* sqlite = chooser.addButton(QStringLiteral("SQLite"), QMessageBox::AcceptRole);
    chooser.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    chooser.exec();
    // Cancel, or closing the box, matches none of the three pointers, so the callback is not
    // called. The buttons belong to the chooser and are valid only while it exists.
    QAbstractButton* clicked = chooser.clickedButton();
    if (clicked == json)
        export_format(Format::json);
    else if (clicked == csv)
        export_format(Format::csv);
    else if (clicked == sqlite)
        export_format(Format::sqlite);
}

void export_as(QWidget& window, Format format, const ExportSource& source) {
    const Writer write = writer_for(format);
    switch (format) {
    case Format::json:
        // The extension is given without its dot, which proposed_name() adds; it has to agree with
        // the pattern in the filter.
        export_with_dialog(window, QStringLiteral("Export as JSON"), QLatin1StringView("json"),
                           QStringLiteral("JSON Files (*.json)"), write, source);
        break;
    case Format::csv:
        export_with_dialog(window, QStringLiteral("Export as CSV"), QLatin1StringView("csv"),
                           QStringLiteral("CSV Files (*.csv)"), write, source);
        break;
    case Format::sqlite:
        // The rows go into the file's table beside those already there; "replace" would
        // say the opposite of what happens.
        export_with_dialog(window, QStringLiteral("Export as SQLite"), QLatin1StringView("db"),
                           QStringLiteral("SQLite Database (*.db)"), write, source, QFileDialog::DontConfirmOverwrite);
        break;
    }
}

}  // namespace zimbrel::exporting
