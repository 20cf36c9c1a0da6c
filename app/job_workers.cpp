#include "app/job_workers.h"

#include <QDeadlineTimer>

#include "engine/scraper_thread.h"

namespace zimbrel::app {

void JobWorkers::forget_released() { workers_.removeAll(QPointer<ScraperThread>()); }

void JobWorkers::adopt(ScraperThread* worker) {
    forget_released();
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    workers_.append(worker);
}

int JobWorkers::running() const {
    int count = 0;
    for (const auto& worker : workers_) {
        if (worker && worker->isRunning()) ++count;
    }
    return count;
}

int JobWorkers::stop_all(std::chrono::milliseconds patience) {
    forget_released();
    for (const auto& worker : workers_) {
        if (worker->isRunning()) worker->stop();
    }
    // One deadline for all, so that several stubborn workers cannot add up their waits.
    const QDeadlineTimer deadline(patience);
    int left = 0;
    for (const auto& worker : workers_) {
        if (worker->wait(deadline)) {
            // Its deleteLater may never run if the event loop is already gone.
            delete worker.data();
        } else {
            ++left;
        }
    }
    forget_released();
    return left;
}

}  // namespace zimbrel::app
