#include "engine/http/http_session.h"

#include <QByteArrayView>
#include <mutex>

#include "engine/http/curl_handle.h"
#include "engine/http/reason_phrase.h"

#ifndef ZIMBREL_VERSION
#define ZIMBREL_VERSION "1.0.0"
#endif

namespace zimbrel::http {

namespace {

constexpr const char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// Per-transfer state that libcurl's callbacks write into.
struct Transfer {
    const std::atomic_bool* closed = nullptr;
    QByteArray body;
    QByteArray status_line;  // of the last answer seen; redirects overwrite it
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.append(data, qsizetype(size * count));
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArrayView line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) t->status_line = line.trimmed().toByteArray();
    return size * count;
}

// libcurl calls this about once a second even while nothing arrives, and many times a
// second while data flows; returning non-zero aborts the transfer on its own thread.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->closed->load() ? 1 : 0;
}

QString reason_from_status_line(const QByteArray& line) {
    // "HTTP/1.1 404 Not Found": the phrase is everything after the second space.
    const qsizetype first = line.indexOf(' ');
    if (first < 0) return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    if (second < 0) return {};
    return QString::fromLatin1(line.mid(second + 1)).trimmed();
}

[[noreturn]] void fail_transfer(CURLcode code, const char* errbuf, bool closed) {
    const QString detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(code));
    if (closed && code == CURLE_ABORTED_BY_CALLBACK)
        throw HttpError(QStringLiteral("Request cancelled: the session was closed"));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        throw HttpError(QStringLiteral("Connection error: %1").arg(detail));
    case CURLE_OPERATION_TIMEDOUT:
        throw HttpError(QStringLiteral("Request timeout: %1").arg(detail));
    default:
        throw HttpError(detail);
    }
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set(CURL* h, CURLoption option, long value) { curl_easy_setopt(h, option, value); }

}  // namespace

const std::array<std::pair<const char*, const char*>, 7>& browser_headers() {
    static const std::array<std::pair<const char*, const char*>, 7> headers{{
        {"User-Agent", kBrowserUserAgent},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"DNT", "1"},
        {"Connection", "keep-alive"},
        {"Upgrade-Insecure-Requests", "1"},
    }};
    return headers;
}

const char* browser_user_agent() { return kBrowserUserAgent; }

QByteArray client_user_agent() {
    return QByteArray("Zimbrel/" ZIMBREL_VERSION " libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

HttpSession::HttpSession(bool use_headers, Timeouts timeouts)
    : use_headers_(use_headers), timeouts_(timeouts) {}

HttpResponse HttpSession::get(const QString& url) {
    init_curl_once();
    if (closed()) throw HttpError(QStringLiteral("Request cancelled: the session was closed"));

    // Parse first, without scheme guessing: libcurl would otherwise quietly turn
    // "example.com" into an http:// URL.
    CurlUrl parsed(curl_url());
    const QByteArray url_bytes = url.toUtf8();
    if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url_bytes.constData(), 0); rc != CURLUE_OK)
        throw HttpError(QStringLiteral("Invalid URL '%1': %2").arg(url, QString::fromUtf8(curl_url_strerror(rc))));

    CurlEasy easy(curl_easy_init());
    if (!easy) throw HttpError(QStringLiteral("Could not create an HTTP transfer"));
    CURL* h = easy.get();

    Transfer transfer;
    transfer.closed = &closed_;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts_.connect.count()));
    set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(h, CURLOPT_LOW_SPEED_TIME, long(timeouts_.stall.count()));
    // An empty cookie file name turns on the in-memory cookie engine for this handle
    // alone, so cookies set on the way through redirects are sent back, and nothing
    // outlives the session.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    set(h, CURLOPT_NOPROGRESS, 0L);

    CurlSlist headers;
    const QByteArray own_agent = client_user_agent();
    if (use_headers_) {
        // Headers given here replace libcurl's own of the same name; its others stay.
        // Accept-Encoding is also set as an option so that libcurl decodes the bodies.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
        for (const auto& [name, value] : browser_headers()) {
            const QByteArray line = QByteArray(name) + ": " + value;
            append(headers, line.constData());
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    } else {
        // An empty text announces every coding this libcurl can decode.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_USERAGENT, own_agent.constData());
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) fail_transfer(code, errbuf, closed());

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (const char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.content_type = type;
    if (const char* effective = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effective_url = QString::fromUtf8(effective);
    response.reason = reason_from_status_line(transfer.status_line);
    if (response.reason.isEmpty()) response.reason = standard_reason_phrase(response.status);
    response.body = std::move(transfer.body);

    if (response.status >= 400 && response.status <= 599) {
        QString text = QStringLiteral("HTTP %1").arg(response.status);
        if (!response.reason.isEmpty()) text += QLatin1Char(' ') + response.reason;
        throw HttpError(text);
    }
    return response;
}

}  // namespace zimbrel::http
