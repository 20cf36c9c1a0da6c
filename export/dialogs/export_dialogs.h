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

// "No results to export" when there is nothing, otherwise the format chooser, then the save
// dialog and the write of the chosen format. Boxes are parented to `window`, the chooser
// excepted.
void export_results(QWidget& window, const ExportSource& source);

// One save dialog for the format and one write, with a box saying how it went.
void export_as(QWidget& window, Format format, const ExportSource& source);

}  // namespace zimbrel::exporting
