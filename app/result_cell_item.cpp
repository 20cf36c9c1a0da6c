#include "app/result_cell_item.h"

#include "app/result_cells.h"

namespace zimbrel::app {

ResultCellItem::ResultCellItem(const QString& shown, const QString& whole)
    : QTableWidgetItem(shown, Type), shown_(shown), whole_(whole) {}

QVariant ResultCellItem::data(int role) const {
    // Built on hover only: most cut cells are never pointed at.
    if (role == Qt::ToolTipRole && text() == shown_) return value_tool_tip(whole_);
    return QTableWidgetItem::data(role);
}

QTableWidgetItem* ResultCellItem::clone() const { return new ResultCellItem(*this); }

QString ResultCellItem::whole_value() const { return text() == shown_ ? whole_ : text(); }

QTableWidgetItem* make_result_cell(const QString& shown, const QString& whole) {
    if (shown == whole) return new QTableWidgetItem(shown);
    return new ResultCellItem(shown, whole);
}

QString cell_value(const QTableWidgetItem& item) {
    if (item.type() == ResultCellItem::Type) return static_cast<const ResultCellItem&>(item).whole_value();
    return item.text();
}

QString value_tool_tip(const QString& value) {
    // A tip that is plain text to Qt would still be taken for rich text as soon as the
    // value holds a tag, and markup is what the HTML column is full of.
    return QLatin1String("<p style=\"white-space:pre-wrap\">") + cut_text(value, kToolTipLimit).toHtmlEscaped() +
           QLatin1String("</p>");
}

}  // namespace zimbrel::app
