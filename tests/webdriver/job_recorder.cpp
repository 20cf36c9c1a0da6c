/*
 * Merges a worker's signals into one event list, with the latest items and error beside it, under
 * one mutex so that other threads can read copies mid-job.
 */
#include "tests/webdriver/job_recorder.h"

#include <QMutexLocker>

namespace zimbrel::testing {

// The connections end with the worker, not with this recorder, which must therefore outlive the
// last emission.
JobRecorder::JobRecorder(ScraperThread& worker) {
    // Direct connections record in the worker thread at the moment of emission, so the
    // order across the three signals is exact.
    QObject::connect(&worker, &ScraperThread::progress_update, &worker,
                     [this](const QString& text) { add(text); }, Qt::DirectConnection);
    QObject::connect(&worker, &ScraperThread::error_occurred, &worker, [this](const QString& text) {
        {
            // This lock must end before add(), which takes the same non-recursive mutex and would
            // deadlock.
            QMutexLocker lock(&mutex_);
            error_ = text;
        }
        add(QStringLiteral("error: ") + text);
    }, Qt::DirectConnection);
    QObject::connect(&worker, &ScraperThread::scrape_complete, &worker, [this](const ResultList& items) {
        {
            QMutexLocker lock(&mutex_);
            results_ = items;
        }
        // Added after the items are stored, so whoever sees this event already finds them in
        // results().
        add(QStringLiteral("complete: %1").arg(items.size()));
    }, Qt::DirectConnection);
}

void JobRecorder::add(const QString& event) {
    QMutexLocker lock(&mutex_);
    events_.append(event);
}

QStringList JobRecorder::events() const {
    QMutexLocker lock(&mutex_);
    return events_;
}

ResultList JobRecorder::results() const {
    QMutexLocker lock(&mutex_);
    return results_;
}

QString JobRecorder::error() const {
    QMutexLocker lock(&mutex_);
    return error_;
}

}  // namespace zimbrel::testing
