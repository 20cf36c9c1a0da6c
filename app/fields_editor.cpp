/*
 * Edits the field list of a record job in a table and converts it to and from the job file's JSON
 * array. The table is the single store of the rows: fields() reads it afresh on each call, and
 * has_fields() and the folding build on that. Code that fills rows blocks the table's signals and
 * emits fields_edited once afterwards, while typing in a cell reaches the same signal through
 * itemChanged. The preview text comes from outside and is shown or hidden together with the rows.
 */
#include "app/fields_editor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zimbrel::app {

namespace {

QTableWidgetItem* text_cell(const QString& text) { return new QTableWidgetItem(text); }

// Without the editable flag the cell takes a tick but no text. The check state must be set even
// for false, since an item without one shows no box.
QTableWidgetItem* all_cell(bool all) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A cell that was never filled has no item, which counts as empty.
QString cell_text(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text().trimmed() : QString();
}

}  // namespace

FieldsEditor::FieldsEditor(QWidget* parent) : QGroupBox(QStringLiteral("Fields"), parent) {
    setCheckable(true);
    // A checkable group box starts ticked; this makes a new editor start as a plain job.
    setChecked(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);

    // kColumns stands last in the enum, so it equals the number of columns, 5; a new column
    // belongs before it.
    table_ = new QTableWidget(0, kColumns, body_);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Selector"), QStringLiteral("Take"), QStringLiteral("Regex"),
         QStringLiteral("All")});
    table_->horizontalHeaderItem(Selector)
        ->setToolTip(QStringLiteral("A CSS selector inside each container; empty: the container itself"));
    table_->horizontalHeaderItem(Take)->setToolTip(QStringLiteral("text, html, attr:NAME or url:NAME"));
    table_->horizontalHeaderItem(Regex)
        ->setToolTip(QStringLiteral("Applied to the value taken: the first group of the first match"));
    table_->horizontalHeaderItem(All)->setToolTip(QStringLiteral("Every element's value as a list"));
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call for the whole header, which would set this column back to stretching.
    table_->horizontalHeader()->setSectionResizeMode(All, QHeaderView::ResizeToContents);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setMinimumHeight(110);
    layout->addWidget(table_);

    add_button_ = new QPushButton(QStringLiteral("Add Field"), body_);
    remove_button_ = new QPushButton(QStringLiteral("Remove Field"), body_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {add_button_, remove_button_}) {
        // In a dialog an auto-default button is pressed by the Enter key, which would add or
        // remove rows while a cell is being edited.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    preview_ = new QLabel(body_);
    preview_->setObjectName(QStringLiteral("records_preview"));
    preview_->setTextFormat(Qt::PlainText);
    // A fixed-width font and no wrapping keep the line layout of the preview text.
    preview_->setFont(QFont(QStringLiteral("Courier"), 8));
    preview_->setWordWrap(false);
    preview_->hide();
    layout->addWidget(preview_);

    connect(add_button_, &QPushButton::clicked, this, &FieldsEditor::add_row);
    connect(remove_button_, &QPushButton::clicked, this, &FieldsEditor::remove_selected_rows);
    connect(table_, &QTableWidget::itemChanged, this, &FieldsEditor::fields_edited);
    connect(this, &QGroupBox::toggled, this, [this] {
        update_folding();
        emit fields_edited();
    });
    // Needs the body, the table and the preview label to exist, so it comes last.
    update_folding();
}

void FieldsEditor::update_folding() {
    // Folded while not ticked, so that a plain job's page keeps its height.
    body_->setVisible(isChecked());
    preview_->setVisible(isChecked() && !preview_text_.isEmpty() && has_fields());
}

QJsonArray FieldsEditor::fields() const {
    QJsonArray out;
    if (!isChecked()) return out;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QString name = cell_text(*table_, row, Name);
        const QString css = cell_text(*table_, row, Selector);
        const QString take = cell_text(*table_, row, Take);
        // Not trimmed like the other cells, because a space at either end can be part of the
        // pattern.
        const QString regex = table_->item(row, Regex) ? table_->item(row, Regex)->text() : QString();
        const bool all = table_->item(row, All) && table_->item(row, All)->checkState() == Qt::Checked;
        // "text" counts as empty, since add_row() puts it into each new row.
        if (name.isEmpty() && css.isEmpty() && regex.isEmpty() && (take.isEmpty() || take == u"text") && !all)
            continue;  // a row added and not filled in yet
        // A nameless row that holds something else is kept, so that the job's check says
        // which field lacks its name.
        QJsonObject field{{QStringLiteral("name"), name}};
        // Values equal to the default are left out: name "title", selector "h1" and take "text"
        // give just name and css. set_fields() fills the gaps in again.
        if (!css.isEmpty()) field.insert(QStringLiteral("css"), css);
        if (!take.isEmpty() && take != u"text") field.insert(QStringLiteral("take"), take);
        if (!regex.isEmpty()) field.insert(QStringLiteral("regex"), regex);
        if (all) field.insert(QStringLiteral("all"), true);
        out.append(field);
    }
    return out;
}

void FieldsEditor::set_fields(const QJsonArray& fields) {
    {
        // Each setItem() would emit itemChanged, and listeners would read half-built rows. The
        // view still updates, as it listens to the model.
        const QSignalBlocker block(table_);
        table_->setRowCount(0);
        for (const QJsonValue& value : fields) {
            const QJsonObject field = value.toObject();
            const int row = table_->rowCount();
            table_->insertRow(row);
            table_->setItem(row, Name, text_cell(field.value(QLatin1String("name")).toString()));
            table_->setItem(row, Selector, text_cell(field.value(QLatin1String("css")).toString()));
            table_->setItem(row, Take, text_cell(field.value(QLatin1String("take")).toString(QStringLiteral("text"))));
            table_->setItem(row, Regex, text_cell(field.value(QLatin1String("regex")).toString()));
            table_->setItem(row, All, all_cell(field.value(QLatin1String("all")).toBool()));
        }
    }
    {
        const QSignalBlocker block(this);
        // An empty list unticks the group. The toggle is silenced, so the folding and the one
        // signal follow by hand.
        setChecked(!fields.isEmpty());
    }
    update_folding();
    emit fields_edited();
}

void FieldsEditor::add_row() {
    {
        const QSignalBlocker block(table_);
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, Name, text_cell(QString()));
        table_->setItem(row, Selector, text_cell(QString()));
        table_->setItem(row, Take, text_cell(QStringLiteral("text")));
        table_->setItem(row, Regex, text_cell(QString()));
        table_->setItem(row, All, all_cell(false));
        // Makes the new row current, so Remove Field has a row to act on even if none is selected.
        table_->setCurrentCell(row, Name);
    }
    emit fields_edited();
}

void FieldsEditor::remove_selected_rows() {
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
    // With no whole row selected, the row of the current cell is taken.
    if (rows.isEmpty() && table_->currentRow() >= 0) rows.append(table_->currentRow());
    if (rows.isEmpty()) return;
    // Highest row first, as each removal moves the rows below it up. Removing 1 and then 3 would
    // delete the row that had been 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows) table_->removeRow(row);
    // Removing a row emits no itemChanged, so the change is announced here.
    emit fields_edited();
}

void FieldsEditor::show_preview(const QString& text) {
    // Kept apart from the label so that update_folding() can tell an empty preview and bring the
    // text back when the group is ticked again.
    preview_text_ = text;
    preview_->setText(text);
    update_folding();
}

// isHidden() asks whether the label itself was hidden, so the answer does not depend on the window
// being on screen.
QString FieldsEditor::preview() const { return preview_->isHidden() ? QString() : preview_->text(); }

}  // namespace zimbrel::app
