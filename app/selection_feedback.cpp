#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include "app/job_checks.h"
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
        selection_label_->setText(text);
        selection_label_->setVisible(!text.isEmpty());
    });
    connect(url_input, &QLineEdit::textChanged, this, &Zimbrel::_selection_inputs_changed);
    connect(selector_input, &QLineEdit::textChanged, this, &Zimbrel::_selection_inputs_changed);
    connect(selector_type_combo, &QComboBox::currentIndexChanged, this, &Zimbrel::_selection_inputs_changed);
    _selection_inputs_changed();
}

void Zimbrel::_selection_inputs_changed() {
    live_selection_->inputs_changed(url_input->text(),
                                    zimbrel::app::selector_type_key(selector_type_combo->currentText()),
                                    selector_input->text());
}
