#pragma once

#include <QMutex>
#include <QStringList>
#include <atomic>

#include "engine/result_item.h"
#include "engine/scraper_thread.h"

namespace zimbrel::testing {

// A worker whose settling slices are counted and, unless real_wait is set, not slept, so
// that most jobs skip the two seconds without changing the order of the steps.
class CountedWorker : public ScraperThread {
public:
    explicit CountedWorker(ScrapeConfig config, bool real_wait = false)
        : ScraperThread(std::move(config)), real_wait_(real_wait) {}
    int slices() const { return slices_.load(); }

protected:
    void _sleep_slice() override {
        ++slices_;
        if (real_wait_) ScraperThread::_sleep_slice();
    }

private:
    const bool real_wait_;
    std::atomic_int slices_{0};
};

// Every signal of one job in emission order, recorded on the worker thread: progress
// lines as they are, "error: TEXT" for error_occurred and "complete: N" for scrape_complete.
class JobRecorder {
public:
    explicit JobRecorder(ScraperThread& worker);
    QStringList events() const;
    ResultList results() const;
    QString error() const;

private:
    void add(const QString& event);
    mutable QMutex mutex_;
    QStringList events_;
    ResultList results_;
    QString error_;
};

}  // namespace zimbrel::testing
