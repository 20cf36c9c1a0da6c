#pragma once

#include <QObject>

class QSocketNotifier;

namespace zimbrel {

// Turns SIGTERM, SIGINT and SIGHUP into the Qt signal `received`, delivered by the event
// loop of the thread that made the object, so that a program asked to quit can stop its
// job and quit the browser before it exits. The handler only writes the signal's number
// into a pipe (a self-pipe); the rest runs in the event loop. On Windows the console's
// events take their place: Ctrl+C arrives as SIGINT; Ctrl+Break, closing the console,
// logging off and shutting down as SIGTERM. One instance per process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the three signals their default action back.
    ~QuitSignals() override;

    // Ends the process as `signal_number` would have by default, so that whoever started
    // it sees how it ended; for after the clean-up that `received` led to. Without a
    // default that ends the process, exits with 128 plus the number.
    [[noreturn]] static void die_by(int signal_number);

    // The first signal that reached `received`, or 0.
    int first_received() const { return first_; }

    // For work that must not be held up by a clean-up, such as writing a file that
    // replaces another only once complete: delivers at once a signal still on its way to
    // the event loop, and from then on lets the signals end the process as they would by
    // default. Returns first_received().
    int stop_catching();

signals:
    void received(int signal_number);

private slots:
    void deliver(int signal_number);

private:
    void read_pipe();
    QSocketNotifier* notifier_ = nullptr;
    int first_ = 0;
};

}  // namespace zimbrel
