#pragma once

#include <QString>
#include <QTableWidgetItem>

namespace zimbrel::app {

// Whole values longer than this many code points are cut in the tool tip too: a tip
// cannot scroll, and laying out a page-sized text on every hover would stall the window.
// The copy key still takes the whole value.
inline constexpr qsizetype kToolTipLimit = 4000;

// A results cell whose text is a cut value, remembering the whole one. While the cell
// still shows the text it was made with, its tool tip and its copy give the whole value;
// once the user has edited the cell, both give what the cell shows.
class ResultCellItem : public QTableWidgetItem {
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    ResultCellItem(const QString& shown, const QString& whole);

    QVariant data(int role) const override;
    QTableWidgetItem* clone() const override;

    QString whole_value() const;

private:
    QString shown_;
    QString whole_;
};

// A cell for a value as the table shows it: a ResultCellItem when `shown` is a cut of
// `whole`, a plain item otherwise.
QTableWidgetItem* make_result_cell(const QString& shown, const QString& whole);

// What the copy key takes from a cell: the whole value behind a cut cell, else its text.
QString cell_value(const QTableWidgetItem& item);

// A value as tool-tip rich text that shows it exactly as typed: markup escaped, spaces
// and line breaks kept, long lines wrapped.
QString value_tool_tip(const QString& value);

}  // namespace zimbrel::app
