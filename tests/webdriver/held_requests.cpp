/*
 * Parks server handler threads by polling shared atomics, so a release or reset is noticed within
 * about one poll.
 */
#include "tests/webdriver/held_requests.h"

#include <chrono>
#include <thread>

namespace zimbrel::testing {

void HeldRequests::hold() {
    ++held_;
    const int entered = epoch_.load();
    // 600 sleeps of 100 ms cap the wait near 60 seconds; with released_ already true, none
    // happens.
    for (int i = 0; i < 600 && !released_.load() && epoch_.load() == entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void HeldRequests::reset() {
    ++epoch_;
    released_.store(false);
    held_.store(0);
}

void HeldRequests::serve_page(httplib::Server& server, const std::string& path) {
    server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        hold();
        res.set_content("<p>late</p>", "text/html");
    });
}

}  // namespace zimbrel::testing
