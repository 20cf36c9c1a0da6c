#pragma once

#include <QString>
#include <chrono>
#include <vector>

namespace zimbrel::webdriver {

// A process by its pid and its start time, which tells it from a later process of the
// same pid.
struct ProcessStart {
    qint64 pid = 0;
    long long started = 0;
};

// Every process that ChromeDriver starts inherits the driver's standard output: Chrome,
// its helpers, and Chrome's crash handlers, which leave the driver's process group on
// purpose. A file private to one driver therefore tells when the last of them is gone.
//
// On Linux: waits until no live process other than this one has `path` as its standard
// output, for at most `patience` (zero: not at all), then kills any that remain (they can
// only be the driver's descendants) and waits a few seconds at most for them to go.
// Elsewhere it returns at once.
//
// A process that has begun to exit has closed its files but is not gone yet, so the
// processes seen writing before the driver was asked to end (`before`, from
// output_writers) are also waited for until they are gone or have become zombies.
void end_output_writers(const QString& path, std::chrono::milliseconds patience,
                        const std::vector<ProcessStart>& before = {});

// The live processes other than this one that have `path` as their standard output.
// Empty where there is no /proc.
std::vector<ProcessStart> output_writers(const QString& path);

}  // namespace zimbrel::webdriver
