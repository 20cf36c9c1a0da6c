#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/webdriver/chrome_temp_path.h"
#include "engine/webdriver/command_interrupt.h"
#include "engine/webdriver/driver_guard.h"
#include "engine/webdriver/json_endpoint.h"
#include "engine/webdriver/output_writers.h"

namespace zimbrel::webdriver {

inline constexpr std::chrono::milliseconds kDriverReadyLimit{20'000};

// One ChromeDriver of this program's own, on a free loopback port, for the life of the
// object. Everything it starts (Chrome and Chrome's helpers) shares its process group on
// Unix, so that end() can take them all down even when the browser did not quit. Its
// temporary files, Chrome's profile among them, live in a folder of its own that goes
// with the object (reached through a short link when its path is long), and a DriverGuard
// (Unix) or a Job Object (Windows) ends everything if the program dies first.
// Created, used and destroyed on one thread, which need not run an event loop: on Linux
// the driver is killed when that thread ends.
class ChromeDriverProcess {
public:
    // The chromedriver program beside this program, else on PATH; empty when there is none.
    static QString locate();
    // The failure text when locate() finds none, with how to install it.
    static QString missing_text();

    // Starts the driver and returns once its status endpoint says it is ready. With an
    // interrupt, a stop ends the start and every command of the endpoint at once
    // (CommandInterrupted), and end() then hurries.
    explicit ChromeDriverProcess(CommandInterrupt* interrupt = nullptr);
    ChromeDriverProcess(const ChromeDriverProcess&) = delete;
    ChromeDriverProcess& operator=(const ChromeDriverProcess&) = delete;
    ~ChromeDriverProcess() { end(); }

    JsonEndpoint& endpoint() { return *endpoint_; }

    // Asks the driver to shut down (closing any browser still open), kills it with its
    // process group if it does not, reaps it, and returns once every process it started
    // is gone. Safe to call again.
    void end() noexcept;

    // Remembers Chrome's processes as they are now, before anything asks them to exit, so
    // that end() waits for each until it is gone, even once it has closed its files.
    void note_helpers();

private:
    // One try at a port. False when the port was taken before the driver could bind it.
    bool start_on(const QString& program, int port);
    // What the driver (and Chrome through it) printed so far, shortened for a message.
    QString output() const;

    // Declared before the process, so that they outlive it; the guard outlives neither.
    QTemporaryDir folder_;
    ChromeTempPath chrome_temp_;
    QString output_;
    DriverGuard guard_;
    CommandInterrupt* interrupt_ = nullptr;
    QProcess process_;
    bool helpers_may_run_ = false;
    std::vector<ProcessStart> helpers_seen_;
    qint64 registered_pid_ = 0;  // while end_all_drivers_now may signal it
    std::unique_ptr<JsonEndpoint> endpoint_;
#ifdef Q_OS_WIN
    // Closing it ends the driver and everything it started (kill on job close).
    struct JobCloser {
        void operator()(void* job) const noexcept;
    };
    std::unique_ptr<void, JobCloser> job_;
#endif
};

// Whether locate() finds a driver; callable before a QCoreApplication exists.
bool chromedriver_found();

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
int free_loopback_port();

}  // namespace zimbrel::webdriver
