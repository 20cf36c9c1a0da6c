#pragma once

#include <QString>

namespace zimbrel::app {

struct ErrorDialogText {
    QString title;
    QString message;
    // What exactly went wrong, below the message; set where the message is a general one.
    QString informative = {};
    bool operator==(const ErrorDialogText&) const = default;
};

// Title and message of the critical box for a worker's error text. The rows are tried in
// a fixed order and the first hit wins, so a browser failure that names Chrome is a
// ChromeDriver problem whatever else it says; a text without a hit is shown unchanged.
ErrorDialogText classify_error(const QString& error);

// The message of the "Invalid Selector" box, as the start check and the worker's error share it.
QString invalid_selector_text();

}  // namespace zimbrel::app
