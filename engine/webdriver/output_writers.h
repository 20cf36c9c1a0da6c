#pragma once

#include <QString>
#include <chrono>

namespace zimbrel::webdriver {

// Every process that ChromeDriver starts inherits the driver's standard output: Chrome,
// its helpers, and Chrome's crash handlers, which leave the driver's process group on
// purpose. A file private to one driver therefore tells when the last of them is gone.
//
// On Linux: waits until no live process other than this one has `path` as its standard
// output, for at most `patience` (zero: not at all), then kills any that remain (they can
// only be the driver's descendants) and waits a few seconds at most for them to go.
// Elsewhere it returns at once.
void end_output_writers(const QString& path, std::chrono::milliseconds patience);

}  // namespace zimbrel::webdriver
