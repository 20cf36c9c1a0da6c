#pragma once

#include <QString>
#include <QtGlobal>

namespace zimbrel::webdriver {

// A watcher outside this program for the case where the program dies without ending its
// ChromeDriver (SIGKILL, a crash): it then kills the driver's process group and the
// processes that write to the driver's output file (Chrome's crash handlers leave the
// group), and removes the driver's folder with Chrome's profile and the log, and the short
// link to that folder if there is one.
//
// The watcher is a shell holding one end of a socket: it acts on end of file, which comes
// when the last holder of the other end, this program, is gone, however it ended. A
// program that ends its driver itself stands the watcher down first. Unix only; Windows
// puts the driver in a Job Object instead. Used from one thread.
class DriverGuard {
public:
    // Starts the watcher. Without /bin/sh nothing watches, and the job goes on unguarded.
    DriverGuard(const QString& folder, const QString& output_file, const QString& link = QString());
    DriverGuard(const DriverGuard&) = delete;
    DriverGuard& operator=(const DriverGuard&) = delete;
    ~DriverGuard() { stand_down(); }

    // The process group to kill; told once, when the driver is ready.
    void watch_group(qint64 group);
    // Ends the watcher without its acting, and reaps it. Safe to call again.
    void stand_down() noexcept;

private:
    int socket_ = -1;
    qint64 pid_ = -1;
};

}  // namespace zimbrel::webdriver
