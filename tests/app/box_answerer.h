#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace zimbrel::testing {

// A message box as it was seen when it was answered.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers every modal message box that opens while it lives: it records the box and
// presses `answer` (or rejects the box, like Escape, for QMessageBox::Escape). A box
// runs its own event loop, so the answer comes from a timer polling inside that loop.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QList<SeenBox> seen;
    // While it returns false the box stays open (at most five seconds), so that a test
    // can watch what the window does behind a box.
    std::function<bool()> hold_while_false;
    // Called once a box is about to be answered, with the box still open.
    std::function<void(const SeenBox&)> on_answer;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (box != current_) {
            current_ = box;
            held_.start();
        }
        if (hold_while_false && !hold_while_false() && held_.elapsed() < 5000) return;
        const SeenBox record{box->icon(), box->windowTitle(), box->text(), box->textFormat()};
        seen.append(record);
        if (on_answer) on_answer(record);
        if (answer_ == QMessageBox::Escape)
            box->reject();
        else if (QAbstractButton* button = box->button(answer_))
            button->click();
        else
            box->reject();
        current_ = nullptr;
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QPointer<QMessageBox> current_;
    QElapsedTimer held_;
};

}  // namespace zimbrel::testing
