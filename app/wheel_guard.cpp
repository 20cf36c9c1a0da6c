#include "app/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace zimbrel::app {

namespace {

// An ignored wheel event goes on to the parent widgets, up to the scroll area.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->hasFocus()) return false;
        event->ignore();
        return true;
    }
};

void guard(QWidget* input, QObject* filter) {
    if (input->focusPolicy() == Qt::WheelFocus) input->setFocusPolicy(Qt::StrongFocus);
    input->installEventFilter(filter);
}

}  // namespace

void keep_wheel_for_focused_inputs(QWidget& root) {
    auto* filter = new WheelGuard(&root);
    for (QComboBox* combo : root.findChildren<QComboBox*>()) guard(combo, filter);
    for (QAbstractSpinBox* spin : root.findChildren<QAbstractSpinBox*>()) guard(spin, filter);
}

}  // namespace zimbrel::app
