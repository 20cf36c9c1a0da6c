#pragma once

#include <QList>
#include <QPointer>
#include <chrono>

namespace zimbrel {
class ScraperThread;
}

namespace zimbrel::app {

// Holds every worker a window started until its thread has finished. A worker is never
// destroyed while it runs: it releases itself (deleteLater) from its own `finished`, so
// replacing the window's reference to the current worker needs no care.
class JobWorkers {
public:
    JobWorkers() = default;
    JobWorkers(const JobWorkers&) = delete;
    JobWorkers& operator=(const JobWorkers&) = delete;

    // Takes ownership of a worker that has not started yet.
    void adopt(ScraperThread* worker);

    // Workers whose thread is still running.
    int running() const;

    // Asks every running worker to stop, then waits for all of them, at most `patience`
    // in total. Finished workers are released at once. A worker that does not end in
    // time is left running (it still releases itself when it ends); returns how many
    // were left.
    int stop_all(std::chrono::milliseconds patience);

private:
    void forget_released();
    QList<QPointer<ScraperThread>> workers_;
};

}  // namespace zimbrel::app
