#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include "app/fields_editor.h"
#include "app/job_checks.h"
#include "app/job_files.h"
#include "app/live_selection.h"
#include "app/zimbrel.h"

void Zimbrel::_create_selection_feedback() {
    selection_label_ = new QLabel(status_bar);
    selection_label_->setObjectName(QStringLiteral("selection_feedback"));
    selection_label_->setTextFormat(Qt::PlainText);
    selection_label_->hide();
    status_bar->addPermanentWidget(selection_label_);

    live_selection_ = new zimbrel::app::LiveSelection(this);
    connect(live_selection_, &zimbrel::app::LiveSelection::feedback_changed, this, [this](const QString& text) {
        // A records preview has a line per record: the status bar shows its first line,
        // the Fields editor all of it.
        const QString first_line = text.section(QLatin1Char('\n'), 0, 0);
        selection_label_->setText(first_line);
        selection_label_->setVisible(!first_line.isEmpty());
        fields_editor->show_preview(fields_editor->has_fields() ? text : QString());
    });
    connect(url_input, &QLineEdit::textChanged, this, &Zimbrel::_selection_inputs_changed);
    connect(selector_input, &QLineEdit::textChanged, this, &Zimbrel::_selection_inputs_changed);
    connect(selector_type_combo, &QComboBox::currentIndexChanged, this, &Zimbrel::_selection_inputs_changed);
    connect(fields_editor, &zimbrel::app::FieldsEditor::fields_edited, this, &Zimbrel::_selection_inputs_changed);
    _selection_inputs_changed();
}

void Zimbrel::_selection_inputs_changed() {
    zimbrel::app::FieldsRead fields = zimbrel::app::read_fields(fields_editor->fields());
    live_selection_->fields_changed(std::move(fields.fields), fields.error);
    live_selection_->inputs_changed(url_input->text(),
                                    zimbrel::app::selector_type_key(selector_type_combo->currentText()),
                                    selector_input->text());
}
