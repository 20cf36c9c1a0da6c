#include "engine/webdriver/command_interrupt.h"

#include <QMutexLocker>

namespace zimbrel::webdriver {

namespace {
// Only a bound for a lost wake-up; interrupt() wakes the wait itself.
constexpr int kPollMs = 1000;
}  // namespace

void CommandInterrupt::interrupt() noexcept {
    interrupted_.store(true);
    QMutexLocker lock(&mutex_);
    // Also reaches a poll that has not begun yet: libcurl keeps the wake-up for it.
    if (waiting_) curl_multi_wakeup(waiting_);
}

CURLcode CommandInterrupt::perform(CURLM* multi, CURL* easy) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    {
        QMutexLocker lock(&mutex_);
        waiting_ = multi;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) break;
        // Checked after the flag is set and before the poll, which the wake-up ends.
        if (interrupted()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    {
        QMutexLocker lock(&mutex_);
        waiting_ = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace zimbrel::webdriver
