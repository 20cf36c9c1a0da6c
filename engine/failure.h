#pragma once

#include <QString>
#include <exception>

namespace zimbrel {

// An engine failure with the text the user will see. Each layer derives its own kind so
// that callers can tell them apart where it matters; the worker only needs message().
class Failure : public std::exception {
public:
    explicit Failure(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

}  // namespace zimbrel
