#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "engine/failure.h"

namespace zimbrel::http {

// A fetch that could not give an answer, or gave a status of 400 to 599.
class HttpError : public Failure {
public:
    using Failure::Failure;
    HttpError(QString message, long status, QByteArray retry_after)
        : Failure(std::move(message)), status_(status), retry_after_(std::move(retry_after)) {}
    // The answer's status when the server gave one (400 to 599), otherwise 0.
    long status() const noexcept { return status_; }
    // The answer's Retry-After header as sent, empty when it had none.
    const QByteArray& retry_after() const noexcept { return retry_after_; }

private:
    long status_ = 0;
    QByteArray retry_after_;
};

struct HttpResponse {
    long status = 0;
    QString reason;           // reason phrase as sent, or the standard one for the code
    QByteArray body;          // after content decoding
    QByteArray content_type;  // of the final answer, as sent
    QString effective_url;    // after redirects
    QString redirect_url;     // where a redirect not followed points, absolute; else empty
};

struct Timeouts {
    std::chrono::milliseconds connect{15000};
    // Longest wait for data: a transfer is cut only when nothing at all arrives for this
    // long, so a slow but steady transfer goes on.
    std::chrono::seconds stall{15};
};

inline constexpr long kMaxRedirects = 30;

// The seven request headers of a desktop browser, in the order they are sent.
const std::array<std::pair<const char*, const char*>, 7>& browser_headers();
// The user agent of those headers; the browser method sends it too.
const char* browser_user_agent();
// The client's own user agent, sent when the browser-like headers are off.
QByteArray client_user_agent();

// The defaults, connections and cookies of one fetch. Used from the worker thread only,
// except close(), which any thread may call while a fetch is under way.
class HttpSession {
public:
    explicit HttpSession(bool use_headers, Timeouts timeouts = {});
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    ~HttpSession();

    // GET with redirects followed. Throws HttpError for a failed transfer or a status of
    // 400 to 599; the text says "connection" for connection failures and "timeout" for
    // time-outs, "Page too large" for a body that passes kMaxPageBytes once decoded (cut
    // off as it arrives), "Headers too large" for header and trailer lines that pass
    // kMaxHeaderBytes, and otherwise carries libcurl's own wording.
    HttpResponse get(const QString& url);

    // Cuts a running transfer short at once and fails every later one. Never touches the
    // curl handle: the transfer's connections are shut down, which wakes libcurl's wait,
    // and the transfer's own callbacks read the flag.
    void close() noexcept;
    bool closed() const noexcept { return closed_.load(); }

    bool use_headers() const { return use_headers_; }

    // The sockets of the transfer under way, for close() to shut down (http_session.cpp).
    struct OpenSockets;

    // Redirects followed before a fetch fails; kMaxRedirects unless set.
    void set_max_redirects(long count) { max_redirects_ = count; }
    // With false, a redirect is an answer of its own (status 3xx, redirect_url), for a
    // caller that schedules the target itself.
    void set_follow_redirects(bool follow) { follow_redirects_ = follow; }

private:
    bool use_headers_;
    long max_redirects_ = kMaxRedirects;
    bool follow_redirects_ = true;
    Timeouts timeouts_;
    std::atomic_bool closed_{false};
    std::unique_ptr<OpenSockets> sockets_;
};

}  // namespace zimbrel::http
