#pragma once

#include <QString>

namespace zimbrel::app {

struct ErrorDialogText {
    QString title;
    QString message;
    bool operator==(const ErrorDialogText&) const = default;
};

// Title and message of the critical box for a worker's error text. The rows are tried in
// a fixed order and the first hit wins, so a browser failure that names Chrome is a
// ChromeDriver problem whatever else it says; a text without a hit is shown unchanged.
ErrorDialogText classify_error(const QString& error);

}  // namespace zimbrel::app
