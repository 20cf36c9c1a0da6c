#pragma once

#include <QString>
#include <functional>

#include "engine/result_item.h"
#include "export/writers.h"

class QWidget;

namespace zimbrel::exporting {

// What an export reads and where it reports. The items are read by reference only after
// the save dialog has closed: a job that completed meanwhile has replaced them.
struct ExportSource {
    const ResultList& items;
    std::function<void(const QString&)> log;
};

// "No results to export" when there is nothing, otherwise the format chooser, which hands
// the chosen format to `export_format` (the window's own action for that format). Boxes
// are parented to `window`, the chooser excepted.
void export_results(QWidget& window, const ExportSource& source, const std::function<void(Format)>& export_format);

// One save dialog for the format and one write, with a box saying how it went. The SQLite
// dialog does not ask to replace a file that exists: the export adds its rows to it.
void export_as(QWidget& window, Format format, const ExportSource& source);

// The text of "Export Error": which file, and what went wrong with it.
QString export_error_text(const QString& path, const QString& description);

}  // namespace zimbrel::exporting
