#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

namespace zimbrel::testing {

// Requests that a test server holds, for pages and scripts that never finish. A handler
// calls hold(), which returns once the test releases the requests, or after a minute, so
// that no server thread outlives a failed test for long. Safe from any thread.
class HeldRequests {
public:
    // Counts the request, then waits for release().
    void hold();
    // Requests that reached hold() since the last reset().
    int held() const { return held_.load(); }
    // Lets every held request go, and those that come later.
    void release() { released_.store(true); }
    // Holds new requests again, with the count at zero; those held before go.
    void reset();

    // GET `path`: a page whose load never finishes until release().
    void serve_page(httplib::Server& server, const std::string& path);

private:
    std::atomic_int held_{0};
    std::atomic_bool released_{false};
    // Counts the resets, so that a request held before one goes even if it has not yet
    // seen the release that came before the reset.
    std::atomic_int epoch_{0};
};

}  // namespace zimbrel::testing
