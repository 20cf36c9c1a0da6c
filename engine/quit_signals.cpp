#include "engine/quit_signals.h"

#include <QSocketNotifier>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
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
        for (ssize_t i = 0; i < count; ++i) {
            if (!first_) first_ = int(bytes[i]);
            emit received(int(bytes[i]));
        }
    }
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

#else

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::read_pipe() {}
void QuitSignals::die_by(int signal_number) { std::_Exit(128 + signal_number); }

#endif

}  // namespace zimbrel
