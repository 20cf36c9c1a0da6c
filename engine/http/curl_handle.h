#pragma once

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace zimbrel::http {

struct CurlEasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// libcurl's global set-up, once per process for every user of libcurl in the engine. One
// flag for all of them: before 7.84 two set-ups running at once on two workers were unsafe.
inline void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Appends to a list held by a CurlSlist; curl_slist_append returns the new head.
inline void append(CurlSlist& list, const char* line) {
    curl_slist* head = curl_slist_append(list.get(), line);
    if (head) {
        list.release();
        list.reset(head);
    }
}

}  // namespace zimbrel::http
