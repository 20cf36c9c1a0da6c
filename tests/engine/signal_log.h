#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include "engine/scraper_thread.h"

namespace zimbrel::testing {

// Records every signal of a worker in emission order. Connected directly, so the log is
// complete as soon as the thread has finished.
class SignalLog {
public:
    explicit SignalLog(ScraperThread& worker) {
        QObject::connect(&worker, &ScraperThread::progress_update, &worker,
                         [this](const QString& t) { add(QStringLiteral("progress: ") + t); }, Qt::DirectConnection);
        QObject::connect(&worker, &ScraperThread::error_occurred, &worker,
                         [this](const QString& t) { add(QStringLiteral("error: ") + t); }, Qt::DirectConnection);
        QObject::connect(&worker, &ScraperThread::scrape_complete, &worker, [this](const ResultList& items) {
            QMutexLocker lock(&mutex_);
            lines_.append(QStringLiteral("complete: %1").arg(items.size()));
            results_ = items;
            ++completions_;
        }, Qt::DirectConnection);
    }

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    ResultList results() const {
        QMutexLocker lock(&mutex_);
        return results_;
    }
    int completions() const {
        QMutexLocker lock(&mutex_);
        return completions_;
    }

private:
    void add(const QString& line) {
        QMutexLocker lock(&mutex_);
        lines_.append(line);
    }
    mutable QMutex mutex_;
    QStringList lines_;
    ResultList results_;
    int completions_ = 0;
};

// Runs a worker to its end on its own thread.
inline void run_to_end(ScraperThread& worker) {
    worker.start();
    worker.wait();
}

}  // namespace zimbrel::testing
