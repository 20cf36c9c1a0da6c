#pragma once

#include <QMutex>
#include <atomic>
#include <curl/curl.h>
#include <memory>

#include "engine/webdriver/webdriver_error.h"

namespace zimbrel::webdriver {

// A WebDriver command that a stop cut short, or that was not sent because of one.
class CommandInterrupted : public WebDriverError {
public:
    CommandInterrupted()
        : WebDriverError(QString(), QStringLiteral("ChromeDriver command stopped before the browser answered")) {}
};

struct CurlMultiDeleter {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// Lets another thread end the WebDriver command a job is waiting on at once: a browser
// waits up to 300 s for a page that never finishes loading, far too long for a stop.
// interrupt() is sticky: the command running then and every later one fail with
// CommandInterrupted, so a job cannot slip into its next command after a stop.
class CommandInterrupt {
public:
    // Any thread; safe to call again.
    void interrupt() noexcept;
    bool interrupted() const noexcept { return interrupted_.load(); }

    // curl_easy_perform through `multi`, on the thread that owns both handles. Gives
    // CURLE_ABORTED_BY_CALLBACK within moments of interrupt(), whenever that comes.
    CURLcode perform(CURLM* multi, CURL* easy);

private:
    std::atomic_bool interrupted_{false};
    QMutex mutex_;
    // The handle perform() is waiting in, so that interrupt() can wake it; guarded by mutex_.
    CURLM* waiting_ = nullptr;
};

}  // namespace zimbrel::webdriver
