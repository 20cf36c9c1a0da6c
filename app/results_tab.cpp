/*
 * Builds the results tab and keeps its table in step with current_results. The table is only a
 * view: a change replaces current_results first and then calls _update_results_table, which
 * rebuilds all rows and the count label from it. The tab must be created before the first such
 * call, because that is where the table and the label come from.
 */
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/record_cells.h"
#include "app/result_cell_item.h"
#include "app/result_cells.h"
#include "app/result_copy.h"
#include "app/zimbrel.h"

void Zimbrel::_create_results_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* info = new QHBoxLayout;
    results_label = new QLabel(QStringLiteral("Results: 0 items"), page);
    QFont label_font(QStringLiteral("Courier"), 10);
    label_font.setWeight(QFont::Bold);
    results_label->setFont(label_font);
    info->addWidget(results_label);
    info->addStretch();
    auto* clear_button = new QPushButton(QStringLiteral("Clear Results"), page);
    auto* export_button = new QPushButton(QStringLiteral("Export Results"), page);
    for (QPushButton* button : {clear_button, export_button}) {
        // In a QDialog, push buttons are auto-default, and Enter pressed elsewhere could trigger
        // one of them.
        button->setAutoDefault(false);
        info->addWidget(button);
    }
    connect(clear_button, &QPushButton::clicked, this, &Zimbrel::_clear_results);
    connect(export_button, &QPushButton::clicked, this, &Zimbrel::_export_results);
    layout->addLayout(info);

    results_table = new QTableWidget(page);
    // Starts with the item columns, so set_result_columns finds nothing to change when the first
    // results are plain items.
    results_table->setColumnCount(zimbrel::app::kResultColumns);
    results_table->setHorizontalHeaderLabels(zimbrel::app::result_headers());
    results_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes the spare width: HTML for items, Timestamp for records.
    results_table->horizontalHeader()->setStretchLastSection(true);
    results_table->setAlternatingRowColors(true);
    zimbrel::app::copy_selected_cells_on_copy_key(*results_table);
    layout->addWidget(results_table, 1);

    tabs->addTab(page, QStringLiteral("\U0001F4CA Results"));
}

void Zimbrel::_update_results_table() {
    // Drops the old rows and their cells before the columns may change, so no old value ends up
    // under a new header.
    results_table->setRowCount(0);
    results_label->setText(QStringLiteral("Results: %1 items").arg(current_results.size()));
    // Rows are filled while hidden from the view so that a large result does not repaint
    // the table once per cell.
    results_table->setUpdatesEnabled(false);
    zimbrel::app::set_result_columns(*results_table, current_results);
    // The first result decides for the whole table: its kind picks the layout of every row, and
    // its keys pick the columns. A field that appears only in later records has no column.
    const bool records = zimbrel::app::shows_records(current_results);
    const QStringList record_keys = records ? zimbrel::app::record_keys(current_results.first()) : QStringList();
    for (qsizetype r = 0; r < current_results.size(); ++r) {
        const int row = int(r);
        // setItem needs an existing row, so the row is inserted before its cells.
        results_table->insertRow(row);
        if (records) {
            zimbrel::app::fill_record_row(*results_table, row, current_results[r], record_keys);
            continue;
        }
        const auto values = zimbrel::app::result_values(current_results[r]);
        // shown_cells works on a copy, so values still holds the whole texts to pair with the cut
        // ones below.
        const auto cells = zimbrel::app::shown_cells(values);
        for (int column = 0; column < zimbrel::app::kResultColumns; ++column) {
            const auto at = size_t(column);
            results_table->setItem(row, column, zimbrel::app::make_result_cell(cells[at], values[at]));
        }
    }
    // Must be reached on every path, or the table stops repainting.
    results_table->setUpdatesEnabled(true);
}

void Zimbrel::_clear_results() {
    const auto answer = QMessageBox::question(this, QStringLiteral("Clear Results"),
                                              QStringLiteral("Are you sure you want to clear all results?"),
                                              QMessageBox::Yes | QMessageBox::No);
    // Closing the box without choosing counts as No, and the results stay.
    if (answer != QMessageBox::Yes) return;
    // Emptied before the rebuild, which reads it. With no results left, a table that showed
    // records goes back to the five item columns.
    current_results = zimbrel::ResultList{};
    _update_results_table();
    _log(QStringLiteral("Results cleared"));
}
