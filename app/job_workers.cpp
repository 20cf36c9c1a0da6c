#include "app/job_workers.h"

#include <QDeadlineTimer>

#include "engine/scraper_thread.h"
#include "engine/webdriver/running_drivers.h"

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
    const auto wait_all = [this](std::chrono::milliseconds limit) {
        const QDeadlineTimer deadline(limit);
        int left = 0;
        for (const auto& worker : workers_) {
            if (!worker) continue;
            if (worker->wait(deadline)) {
                // Its deleteLater may never run if the event loop is already gone.
                delete worker.data();
            } else {
                ++left;
            }
        }
        forget_released();
        return left;
    };
    if (wait_all(patience) == 0) return 0;
    // A browser job waits inside one WebDriver command (a page that never finishes
    // loading) and sees no stop until it returns. Ending the drivers makes that command
    // fail, so the job ends, and no driver or browser outlives the window.
    webdriver::end_all_drivers_now();
    return wait_all(patience);
}

}  // namespace zimbrel::app
