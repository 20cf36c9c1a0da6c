/*
 * Answers modal dialogs while the code that opened them is still waiting inside their event loops.
 * A timer, which those nested loops keep serving, looks for the active modal widget and hands each
 * new one to the next step of the script. The static functions build the steps: each checks the
 * kind of dialog, records what it showed, then answers it. Anything unexpected goes into a list of
 * problems and the dialog is closed, so the caller is not left blocked. The records are held by
 * pointer and must outlive the script.
 */
#include "dialog_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace zimbrel::testing {

namespace {

// Counted from the construction of the script, for all its dialogs together.
constexpr qint64 GIVE_UP_MS = 15000;

// Texts and roles are appended in step, so one index serves both lists. The "&" that marks a
// shortcut is removed: "&Yes" is recorded as "Yes".
void record(BoxSeen* seen, QMessageBox* box) {
    seen->seen = true;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->parent = box->parentWidget();
    for (QAbstractButton* button : box->buttons()) {
        seen->buttons.append(button->text().remove(QLatin1Char('&')));
        seen->roles.append(box->buttonRole(button));
    }
}

QMessageBox* as_box(QWidget* widget, QStringList& problems) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) problems.append(QStringLiteral("expected a message box, got a %1").arg(widget->metaObject()->className()));
    return box;
}

// Closes any dialog, also a message box that has no escape button and so ignores close().
void dismiss(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->done(QDialog::Rejected);
    else
        widget->close();
}

}  // namespace

// An interval of 0 makes the timer fire on each pass of the event loop; nothing is answered until
// a loop runs.
DialogScript::DialogScript(QList<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
    timer_.start(0);
    since_start_.start();
}

void DialogScript::poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    // Comes before the check for answered dialogs, so one that was answered but stayed open is
    // closed as well.
    if (since_start_.elapsed() > GIVE_UP_MS) {
        if (dialog) {
            problems_.append(QStringLiteral("gave up waiting; closed \"%1\"").arg(dialog->windowTitle()));
            dismiss(dialog);
        }
        return;
    }
    if (!dialog) return;
    // An answered dialog can stay active for some passes, as when its accept is queued, and must
    // not use up the next step.
    for (const auto& done : answered_) {
        if (done == dialog) return;
    }
    // Noted, and next_ advanced, before the step's answer, since a step may open a nested loop
    // that calls poll() again.
    answered_.append(dialog);
    if (next_ < steps_.size()) {
        steps_[next_++](dialog, problems_);
        return;
    }
    problems_.append(QStringLiteral("unexpected dialog \"%1\"").arg(dialog->windowTitle()));
    dismiss(dialog);
}

DialogScript::Step DialogScript::click(BoxSeen* seen, const QString& button_text) {
    return [seen, button_text](QWidget* widget, QStringList& problems) {
        QMessageBox* box = as_box(widget, problems);
        if (!box) {
            dismiss(widget);
            return;
        }
        record(seen, box);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == button_text) {
                button->click();
                return;
            }
        }
        problems.append(QStringLiteral("no button \"%1\" in \"%2\"").arg(button_text, box->windowTitle()));
        dismiss(box);
    };
}

// A box without an escape button ignores the key and stays open until the time limit closes it.
DialogScript::Step DialogScript::press_escape(BoxSeen* seen) {
    return [seen](QWidget* widget, QStringList& problems) {
        QMessageBox* box = as_box(widget, problems);
        if (!box) {
            dismiss(widget);
            return;
        }
        record(seen, box);
        QTest::keyClick(box, Qt::Key_Escape);
    };
}

DialogScript::Step DialogScript::close_box(BoxSeen* seen) {
    return [seen](QWidget* widget, QStringList& problems) {
        QMessageBox* box = as_box(widget, problems);
        if (!box) {
            dismiss(widget);
            return;
        }
        record(seen, box);
        box->close();
    };
}

DialogScript::Step DialogScript::save_as(SaveDialogSeen* seen, const QString& path) {
    return [seen, path](QWidget* widget, QStringList& problems) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog) {
            problems.append(QStringLiteral("expected a file dialog, got a %1").arg(widget->metaObject()->className()));
            dismiss(widget);
            return;
        }
        seen->seen = true;
        seen->caption = dialog->windowTitle();
        // value(0) gives an empty string when nothing is selected, where indexing would be out of
        // range.
        seen->proposed_name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        seen->filters = dialog->nameFilters();
        seen->parent = dialog->parentWidget();
        seen->mode = dialog->acceptMode();
        // An empty path stands for the user cancelling.
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // Queued: accepting may open a question box (replace the file?) with an event loop
        // of its own, which this timer must be free to answer.
        QMetaObject::invokeMethod(
            dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); }, Qt::QueuedConnection);
    };
}

}  // namespace zimbrel::testing
