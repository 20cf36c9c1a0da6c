#pragma once

class Zimbrel;

namespace zimbrel {
class QuitSignals;
}

namespace zimbrel::app {

// When the program is asked to quit (a closed terminal, Ctrl+C, kill), closes the window
// as by hand, which stops its jobs and quits their browsers, and then ends every event
// loop, a dialog's as well. Later signals change nothing. The caller ends the process by
// `quit_signals.first_received()` once the main loop has returned.
void close_on_quit_signal(Zimbrel& window, QuitSignals& quit_signals);

}  // namespace zimbrel::app
