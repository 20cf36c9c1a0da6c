#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace zimbrel::testing {

// What a message box showed when it opened.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const QWidget* parent = nullptr;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
};

// What a save dialog showed when it opened.
struct SaveDialogSeen {
    bool seen = false;
    QString caption;
    QString proposed_name;
    QStringList filters;
    const QWidget* parent = nullptr;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// Answers the modal dialogs of a test one by one as they open, from a zero-delay timer
// that runs inside their own event loops. Each step gets the next dialog; a dialog with no
// step left, or one of the wrong kind, is closed and reported in problems(), so that a
// faulty run ends instead of hanging.
class DialogScript : public QObject {
public:
    using Step = std::function<void(QWidget*, QStringList& problems)>;

    explicit DialogScript(QList<Step> steps);
    bool all_answered() const { return next_ == steps_.size(); }
    const QStringList& problems() const { return problems_; }

    // Records the box and clicks the button with this text.
    static Step click(BoxSeen* seen, const QString& button_text);
    // Records the box and presses its OK button.
    static Step ok(BoxSeen* seen) { return click(seen, QStringLiteral("OK")); }
    static Step press_escape(BoxSeen* seen);
    static Step close_box(BoxSeen* seen);
    // Records the dialog; chooses `path`, or cancels when it is empty.
    static Step save_as(SaveDialogSeen* seen, const QString& path);

private:
    void poll();

    QList<Step> steps_;
    qsizetype next_ = 0;
    QList<QPointer<QWidget>> answered_;
    QStringList problems_;
    QTimer timer_;
    QElapsedTimer since_start_;
};

}  // namespace zimbrel::testing
