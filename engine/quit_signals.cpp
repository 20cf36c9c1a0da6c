#include "engine/quit_signals.h"

#include <QSocketNotifier>
#include <cstdlib>

#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <windows.h>
#endif

namespace zimbrel {

#ifdef Q_OS_UNIX

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] read by the event loop, [1] written by the handler. Set once, before the handler.
int quit_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Non-blocking: with the pipe full, the signal is already on its way to the loop.
    [[maybe_unused]] const ssize_t written = ::write(quit_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (quit_pipe[0] < 0) {
        if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            quit_pipe[0] = quit_pipe[1] = -1;
            return;
        }
    }
    notifier_ = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::read_pipe);
    for (const int signal_number : kQuitSignals) {
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        // Slow system calls of other threads go on instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    for (const int signal_number : kQuitSignals) ::signal(signal_number, SIG_DFL);
}

void QuitSignals::read_pipe() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(quit_pipe[0], bytes, sizeof bytes);
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) deliver(int(bytes[i]));
    }
}

int QuitSignals::stop_catching() {
    for (const int signal_number : kQuitSignals) ::signal(signal_number, SIG_DFL);
    // A signal caught before the line above is in the pipe by now.
    read_pipe();
    return first_;
}

void QuitSignals::die_by(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
}

#elif defined(Q_OS_WIN)

namespace {

std::atomic<QuitSignals*> console_target{nullptr};

// Runs on a thread the system starts for the event; posting to the object's thread is
// all it does with Qt.
BOOL WINAPI on_console_event(DWORD event) {
    int signal_number = 0;
    switch (event) {
    case CTRL_C_EVENT:
        signal_number = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal_number = SIGTERM;
        break;
    default:
        return FALSE;
    }
    QuitSignals* target = console_target.load();
    if (!target) return FALSE;
    QMetaObject::invokeMethod(target, "deliver", Qt::QueuedConnection, Q_ARG(int, signal_number));
    // After a close, log-off or shut-down the system ends the process as soon as this
    // returns: hold it until the clean-up has ended the process (the system stops
    // waiting after a few seconds in any case).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    console_target.store(this);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

QuitSignals::~QuitSignals() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    console_target.store(nullptr);
}

void QuitSignals::read_pipe() {}

int QuitSignals::stop_catching() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    console_target.store(nullptr);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return first_;
}

void QuitSignals::die_by(int signal_number) { std::_Exit(128 + signal_number); }

#else

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::read_pipe() {}
int QuitSignals::stop_catching() { return first_; }
void QuitSignals::die_by(int signal_number) { std::_Exit(128 + signal_number); }

#endif

void QuitSignals::deliver(int signal_number) {
    if (!first_) first_ = signal_number;
    emit received(signal_number);
}

}  // namespace zimbrel
