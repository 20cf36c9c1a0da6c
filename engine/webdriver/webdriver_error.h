#pragma once

#include <QString>

#include "engine/failure.h"

namespace zimbrel::webdriver {

// A command that the WebDriver endpoint refused or could not answer. The text carries the
// W3C error code (for example "invalid selector") followed by the endpoint's message, so
// that the window can tell a rejected selector from a missing browser.
class WebDriverError : public Failure {
public:
    WebDriverError(QString code, const QString& text) : Failure(text), code_(std::move(code)) {}
    // The W3C error code, or empty when no answer came at all.
    const QString& code() const noexcept { return code_; }

private:
    QString code_;
};

// ChromeDriver missing, failing to start, or not ready in time. The text names ChromeDriver.
class DriverFailure : public Failure {
public:
    using Failure::Failure;
};

// The failure text of a W3C error answer: the code, then the message without ChromeDriver's
// trailing "(Session info: ...)" lines, which only repeat the browser version and would
// make every failure read as a Chrome problem.
QString error_text(const QString& code, const QString& message);

}  // namespace zimbrel::webdriver
