/*
 * Turns the first quit signal into a window close followed by the end of the event loop.
 */
#include "app/quit_on_signal.h"

#include <QApplication>
#include <memory>

#include "app/zimbrel.h"
#include "engine/quit_signals.h"

namespace zimbrel::app {

void close_on_quit_signal(Zimbrel& window, QuitSignals& quit_signals) {
    auto closed = std::make_shared<bool>(false);
    QObject::connect(&quit_signals, &QuitSignals::received, &window, [&window, closed](int signal_number) {
        if (*closed) return;
        *closed = true;
        window.close();
        QApplication::exit(128 + signal_number);
    });
}

}  // namespace zimbrel::app
