#pragma once

#include <QString>

class QTableWidget;

namespace zimbrel::app {

// The selected cells as clipboard text. One selected cell gives its value as it is. More
// give tab-separated lines, one for every row with a selected cell, rows in table order;
// each line spans the columns from the leftmost to the rightmost selected one, leaving
// unselected cells empty, so that a pasted range keeps its columns. A value holding a
// tab, a line break or a double quote is put in double quotes with its quotes doubled,
// as spreadsheets read it. Cut cells give their whole value.
QString selected_cells_text(const QTableWidget& table);

// Makes the platform's copy key on the table put selected_cells_text on the clipboard,
// instead of the current cell alone. An open cell editor keeps its own copy key.
void copy_selected_cells_on_copy_key(QTableWidget& table);

}  // namespace zimbrel::app
