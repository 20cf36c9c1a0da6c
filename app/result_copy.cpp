/*
 * Puts the table's selection on the clipboard when the copy key is pressed. An event filter
 * catches the key before the table handles it, and the selection is gathered into a sorted grid,
 * then written out line by line.
 */
#include "app/result_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMap>
#include <QTableWidget>
#include <algorithm>

#include "app/result_cell_item.h"

namespace zimbrel::app {

namespace {

// For example, a"b becomes "a""b", while a value with only spaces or commas is returned unchanged.
QString tsv_field(const QString& value) {
    if (!value.contains(QLatin1Char('\t')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('"')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The table is its parent and so deletes it; table_ stays valid while the filter lives.
class CopyKey : public QObject {
public:
    explicit CopyKey(QTableWidget* table) : QObject(table), table_(table) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != table_ || event->type() != QEvent::KeyPress) return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
        // With nothing selected the key goes on to the table and the clipboard keeps its content.
        if (table_->selectedItems().isEmpty()) return false;
        QGuiApplication::clipboard()->setText(selected_cells_text(*table_));
        return true;
    }

private:
    QTableWidget* table_;
};

}  // namespace

QString selected_cells_text(const QTableWidget& table) {
    const QList<QTableWidgetItem*> selected = table.selectedItems();
    if (selected.isEmpty()) return {};
    // Returned before any quoting, so a single value with line breaks is copied exactly.
    if (selected.size() == 1) return cell_value(*selected.first());

    // Row, then column, to value; QMap keeps both in order.
    QMap<int, QMap<int, QString>> rows;
    // Starts past the last column, and last_column before the first, so the first cell visited
    // sets both.
    int first_column = table.columnCount();
    int last_column = -1;
    for (const QTableWidgetItem* item : selected) {
        const int column = table.column(item);
        rows[table.row(item)][column] = cell_value(*item);
        first_column = std::min(first_column, column);
        last_column = std::max(last_column, column);
    }
    QStringList lines;
    for (const QMap<int, QString>& cells : rows) {
        QStringList fields;
        // value() gives an empty text for an unselected column. With b in column 1 of one row and
        // d in column 3 of the next, the lines are b, tab, tab and tab, tab, d.
        for (int column = first_column; column <= last_column; ++column) fields << tsv_field(cells.value(column));
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void copy_selected_cells_on_copy_key(QTableWidget& table) { table.installEventFilter(new CopyKey(&table)); }

}  // namespace zimbrel::app
