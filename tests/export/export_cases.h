#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>

#include "engine/result_item.h"

namespace zimbrel::testing {

// One item list and what each writer must make of it, written out by hand.
struct ExportCase {
    const char* name;
    ResultList items;
    QByteArray json;            // with "\n" line ends; the file has the platform's
    QByteArray csv;             // exact bytes
    QList<QStringList> rows;    // tag, text, html, url, timestamp, data of each new row
};

ResultItem make_item(std::initializer_list<std::pair<QString, ItemValue>> entries);
ResultItem make_record(std::initializer_list<std::pair<QString, ItemValue>> entries);
QList<ExportCase> export_cases();

// The JSON layout with the platform's line ends, as text mode writes it.
QByteArray platform_lines(QByteArray json);

}  // namespace zimbrel::testing
