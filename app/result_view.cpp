#include "app/result_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "app/result_cell_item.h"

namespace zimbrel::app {

namespace {

// Bounds of the first widths, in pixels, per column; 0 for the column that stretches.
constexpr int kColumnBounds[] = {160, 320, 420, 220, 0};

// Whether the style draws `text` whole in the cell of `option`, as QCommonStyle lays an
// item view's text out: the text rectangle less a margin on each side, one line.
bool fits(const QStyleOptionViewItem& option, const QString& text) {
    if (text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator)) return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return option.fontMetrics.horizontalAdvance(text) <= text_rect.width() - 2 * margin;
}

}  // namespace

QString ResultCellDelegate::tool_tip(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A cut cell names its whole value itself.
    if (const QString own = index.data(Qt::ToolTipRole).toString(); !own.isEmpty()) return own;
    QStyleOptionViewItem laid_out = option;
    initStyleOption(&laid_out, index);
    if (laid_out.text.isEmpty() || fits(laid_out, laid_out.text)) return {};
    return value_tool_tip(index.data(Qt::DisplayRole).toString());
}

bool ResultCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (const QString tip = tool_tip(option, index); !tip.isEmpty()) {
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void fit_result_columns(QTableWidget& table) {
    for (int column = 0; column < table.columnCount() && column < int(std::size(kColumnBounds)); ++column) {
        if (kColumnBounds[column] == 0) continue;
        table.resizeColumnToContents(column);
        table.setColumnWidth(column, std::min(table.columnWidth(column), kColumnBounds[column]));
    }
}

int filter_result_rows(QTableWidget& table, const QString& text) {
    int shown = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        bool keep = text.isEmpty();
        for (int column = 0; !keep && column < table.columnCount(); ++column) {
            if (const QTableWidgetItem* cell = table.item(row, column))
                keep = cell_value(*cell).contains(text, Qt::CaseInsensitive);
        }
        // Only a change is passed on: each one costs the view a layout of the rows.
        if (table.isRowHidden(row) == keep) table.setRowHidden(row, !keep);
        shown += keep ? 1 : 0;
    }
    return shown;
}

QString filter_count_text(int shown, int total) { return QStringLiteral("%1/%2 shown").arg(shown).arg(total); }

}  // namespace zimbrel::app
