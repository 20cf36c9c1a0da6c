#pragma once

#include <QString>
#include <QTime>

class QTextEdit;

namespace zimbrel::app {

// "[HH:MM:SS] message", the time on the 24-hour clock.
QString console_line(const QTime& time, const QString& message);

// "ERROR: " and a worker's error text. The HTTP layer leaves host names and a refused
// address out of its texts on purpose (a word in them could pick the wrong dialog); the
// console line then names the page's URL after the text, so the user still sees which
// page failed.
QString error_message(const QString& error, const QString& url);

// Adds `line` as a new paragraph at the end of the console and brings the view to it.
// The line is inserted as plain text: scraped markup and selectors such as
// <title>(.*?)</title> must show as typed, never be taken for rich text.
void append_console_line(QTextEdit& console, const QString& line);

}  // namespace zimbrel::app
