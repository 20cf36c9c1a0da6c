/*
 * Formats console lines as plain strings and appends them to a text edit through a cursor of its
 * own.
 */
#include "app/console.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace zimbrel::app {

QString console_line(const QTime& time, const QString& message) {
    return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QLatin1String("] ") + message;
}

QString error_message(const QString& error, const QString& url) {
    QString message = QStringLiteral("ERROR: ") + error;
    const bool address_left_out =
        error.contains(QLatin1String("<host>")) || error.contains(QLatin1String("Invalid URL: "));
    if (address_left_out && !url.isEmpty()) message += QStringLiteral(" (page: %1)").arg(url);
    return message;
}

void append_console_line(QTextEdit& console, const QString& line) {
    QTextCursor cursor(console.document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already holds one block, so inserting another would leave a blank first
    // line.
    if (!console.document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line);

    // ensureCursorVisible() scrolls to the widget's own cursor, so that one must move to the end
    // too.
    QTextCursor view = console.textCursor();
    view.movePosition(QTextCursor::End);
    console.setTextCursor(view);
    console.ensureCursorVisible();
}

}  // namespace zimbrel::app
