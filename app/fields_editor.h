#pragma once

#include <QGroupBox>
#include <QJsonArray>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zimbrel::app {

// The named fields of a record job: one row per field (name, selector inside the
// container, what to take, a pattern, all matches or the first). Ticking the group makes
// the job's selector the container of one record per match; untouched, the group stays
// folded and the job is a plain one. Below the rows, the first records of the last
// fetched page while fields are present.
class FieldsEditor : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Selector, Take, Regex, All, kColumns };

    explicit FieldsEditor(QWidget* parent = nullptr);

    // The rows as the job file's "fields" spells them; empty while the group is not
    // ticked. A row without a name is left out only when it is empty as a whole.
    QJsonArray fields() const;
    bool has_fields() const { return !fields().isEmpty(); }
    // Shows these rows (as job_json spells them), ticking the group when there are any.
    void set_fields(const QJsonArray& fields);

    // A new row, or the selected rows removed.
    void add_row();
    void remove_selected_rows();

    // The text under the rows: the preview of the records on the last fetched page, or
    // why there is none. Shown only while there are fields.
    void show_preview(const QString& text);
    QString preview() const;

    QTableWidget* table() const { return table_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }

signals:
    // Any change of the rows or of the tick.
    void fields_edited();

private:
    void update_folding();

    QWidget* body_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QLabel* preview_ = nullptr;
    QString preview_text_;
};

}  // namespace zimbrel::app
