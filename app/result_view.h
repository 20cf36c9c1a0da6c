#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QTableWidget;

namespace zimbrel::app {

// The results table's cells, drawn as usual, with a tool tip of the whole value on every
// cell whose text does not fit its column: a cut Text or HTML value, and any other value
// that the column shows elided (a long URL, a value with a line break). A cell that shows
// its whole text needs no tip and gets none.
class ResultCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tip for the cell at `index` laid out as `option` says; empty for none.
    QString tool_tip(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// First widths of the columns, after a rebuild: Tag, Text, URL and Timestamp as wide as
// what they hold (each within a bound, so that one long value leaves room for the rest),
// HTML taking what is left. The user resizes them from there.
void fit_result_columns(QTableWidget& table);

// Hides the rows none of whose cells contain `text` (in any case; cut cells are searched
// in their whole value) and shows the others. An empty text shows every row. Returns the
// number of rows shown.
int filter_result_rows(QTableWidget& table, const QString& text);

// "{shown}/{total} shown".
QString filter_count_text(int shown, int total);

}  // namespace zimbrel::app
