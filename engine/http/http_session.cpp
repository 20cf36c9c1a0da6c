#include "engine/http/http_session.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "common/version.h"
#include "engine/http/capped_body.h"
#include "engine/http/curl_handle.h"
#include "engine/http/reason_phrase.h"

// CURLOPT_PROTOCOLS_STR came with 7.85, CURLOPT_PREREQFUNCTION with 7.80.
#if LIBCURL_VERSION_NUM < 0x075500
#error "libcurl 7.85 or newer is needed"
#endif

namespace zimbrel::http {

// A stop from another thread must not wait for libcurl's next progress call, which comes
// only about once a second while a server is silent. Shutting the sockets down wakes the
// transfer's wait at once. The list and the closing share one lock, so a socket is never
// shut down after libcurl has closed it and the system has given its number to another file.
struct HttpSession::OpenSockets {
    std::mutex mutex;
    std::vector<curl_socket_t> sockets;
    bool closed = false;

    bool add(curl_socket_t socket) {
        const std::lock_guard lock(mutex);
        if (closed) return false;
        sockets.push_back(socket);
        return true;
    }
    void close(curl_socket_t socket) {
        const std::lock_guard lock(mutex);
        sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
#ifdef _WIN32
        closesocket(socket);
#else
        ::close(socket);
#endif
    }
    void shut_all() {
        const std::lock_guard lock(mutex);
        closed = true;
        for (const curl_socket_t socket : sockets) {
#ifdef _WIN32
            shutdown(socket, SD_BOTH);
#else
            shutdown(socket, SHUT_RDWR);
#endif
        }
    }
};

namespace {

constexpr const char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

using Clock = std::chrono::steady_clock;

// Per-transfer state that libcurl's callbacks write into.
struct Transfer {
    const std::atomic_bool* closed = nullptr;
    HttpSession::OpenSockets* sockets = nullptr;
    CappedBody body;
    QByteArray status_line;  // of the last answer seen; redirects overwrite it
    QByteArray retry_after;  // of the last answer seen

    // The wait for data. It runs from the moment a request is about to go out on its
    // connection and starts again with every byte that arrives; it pauses while a new
    // connection is made for a redirect, which the connect time-out bounds instead.
    // libcurl's own low-speed limit would not do: it averages over several seconds and so
    // cuts a trickle of a byte every few seconds although no single wait is long.
    std::chrono::milliseconds stall{};
    bool waiting = false;
    Clock::time_point last_data;
    curl_off_t received = 0;
    bool stalled = false;
    // libcurl reports header lines only once complete, and its progress counts the body
    // alone, so a status line or header that comes a byte at a time would look like
    // silence: the connection's own count of bytes received tells.
    curl_socket_t socket = CURL_SOCKET_BAD;
    long long socket_received = -1;
};

// Bytes received so far on a TCP connection, TLS records and headers included; -1 where
// the system does not say.
long long bytes_received_on(curl_socket_t socket) {
#ifdef Q_OS_LINUX
    if (socket == CURL_SOCKET_BAD) return -1;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
    // Kernels before 4.1 give a shorter structure without the count.
    if (size < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)) return -1;
    return (long long)info.tcpi_bytes_received;
#else
    (void)socket;
    return -1;
#endif
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = Clock::now();
    return CappedBody::write(data, size, count, &t->body);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Trailer lines of a chunked answer come here too, as many as the server sends.
    if (!t->body.count_header(size * count)) return 0;
    const QByteArrayView line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        t->status_line = line.trimmed().toByteArray();
        t->retry_after.clear();
    } else if (line.size() > 12 && line.first(12).compare("retry-after:", Qt::CaseInsensitive) == 0) {
        t->retry_after = line.sliced(12).trimmed().toByteArray();
    }
    t->last_data = Clock::now();
    return size * count;
}

// Called when a connection is ready (made or reused) and the request is about to be sent.
int on_request_ready(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->waiting = true;
    t->last_data = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// A name resolution or a new socket: a connection is being made, not data awaited.
int on_resolve_start(void*, void*, void* user) {
    static_cast<Transfer*>(user)->waiting = false;
    return 0;
}
int on_new_socket(void* user, curl_socket_t socket, curlsocktype) {
    auto* t = static_cast<Transfer*>(user);
    t->waiting = false;
    t->socket = socket;
    t->socket_received = -1;
    // Refused once the session is closed, which fails the transfer as a stop.
    return t->sockets->add(socket) ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

int on_close_socket(void* user, curl_socket_t socket) {
    auto* t = static_cast<Transfer*>(user);
    // Its number may go to another file at once; the wait for data must not read it.
    if (t->socket == socket) t->socket = CURL_SOCKET_BAD;
    t->sockets->close(socket);
    return 0;
}

// libcurl calls this about once a second even while nothing arrives, and many times a
// second while data flows; returning non-zero aborts the transfer on its own thread.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->closed->load()) return 1;
    const Clock::time_point now = Clock::now();
    if (received != t->received) {
        t->received = received;
        t->last_data = now;
    }
    if (const long long on_socket = bytes_received_on(t->socket); on_socket != t->socket_received) {
        t->socket_received = on_socket;
        t->last_data = now;
    }
    if (t->waiting && now - t->last_data >= t->stall) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

QString reason_from_status_line(const QByteArray& line) {
    // "HTTP/1.1 404 Not Found": the phrase is everything after the second space.
    const qsizetype first = line.indexOf(' ');
    if (first < 0) return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    if (second < 0) return {};
    // HTTP defines the phrase as Latin-1 (obs-text), but servers send UTF-8 too; bytes that
    // read as valid UTF-8 are taken as such, since Latin-1 text almost never is.
    const QByteArray phrase = line.mid(second + 1);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(phrase);
    return (utf8.hasError() ? QString::fromLatin1(phrase) : text).trimmed();
}

// libcurl's words for a failure, with every host name in them replaced by "<host>". A host
// name may hold any word ("chrome", "timeout", ...) that the window reads to pick its
// dialog, and only libcurl's own words may decide that. The console line of the fetch
// shows the address.
QString client_wording(CURLcode code, const char* errbuf, QStringList hosts) {
    QString detail = QString::fromUtf8(errbuf);
    if (detail.isEmpty()) return QString::fromUtf8(curl_easy_strerror(code));
    // Longest first, so that "www.example.com" goes whole before "example.com" is looked at.
    std::sort(hosts.begin(), hosts.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& host : hosts) {
        if (!host.isEmpty()) detail.replace(host, QStringLiteral("<host>"), Qt::CaseInsensitive);
    }
    return detail;
}

[[noreturn]] void fail_transfer(CURLcode code, const char* errbuf, const Transfer& transfer,
                                const QStringList& hosts) {
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        if (transfer.closed->load()) throw HttpError(QStringLiteral("Request cancelled: the session was closed"));
        if (transfer.stalled) {
            throw HttpError(QStringLiteral("Request timeout: the server sent no data for %1 seconds")
                                .arg(std::chrono::duration<double>(transfer.stall).count()));
        }
    }
    if (code == CURLE_WRITE_ERROR && transfer.body.over_cap) throw HttpError(page_too_large_text());
    if (code == CURLE_WRITE_ERROR && transfer.body.headers_over_cap) throw HttpError(headers_too_large_text());
    const QString detail = client_wording(code, errbuf, hosts);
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

// Both spellings of the host of a URL, as typed and in its ASCII form.
void add_hosts(QStringList& hosts, const QString& url) {
    const QUrl parsed(url);
    hosts << parsed.host(QUrl::PrettyDecoded) << parsed.host(QUrl::FullyEncoded);
}

void set(CURL* h, CURLoption option, long value) { curl_easy_setopt(h, option, value); }

// The URL as it goes out: spaces, non-ASCII and the other characters a URI may not hold
// percent-encoded (as UTF-8), and the host in its ASCII form, as QUrl encodes a followed
// link, so that a typed address and the same address found on a page fetch alike. An
// address that QUrl cannot read, or a relative one, goes to libcurl as typed, for its own
// check and wording.
QByteArray request_url(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.isRelative()) return url.toUtf8();
    return parsed.toEncoded();
}

// Parsed first, without scheme guessing: libcurl would otherwise quietly turn
// "example.com" into an http:// URL.
CurlUrl checked_url(const QString& url) {
    CurlUrl parsed(curl_url());
    const QByteArray url_bytes = request_url(url);
    if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url_bytes.constData(), 0); rc != CURLUE_OK) {
        // The address itself stays out of the text, for the same reason as a host name
        // (see client_wording); the console line shows it.
        throw HttpError(QStringLiteral("Invalid URL: %1").arg(QString::fromUtf8(curl_url_strerror(rc))));
    }
    return parsed;
}

// Everything a handle points to during one GET. It is declared before the handle, so that
// it outlives the handle's clean-up.
struct Request {
    CurlUrl url;
    Transfer transfer;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CurlSlist headers;
    QByteArray own_agent = client_user_agent();
};

void configure(CURL* h, Request& request, bool use_headers, std::chrono::milliseconds connect_timeout) {
    Transfer* transfer = &request.transfer;
    curl_easy_setopt(h, CURLOPT_CURLU, request.url.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request.errbuf);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, long(connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, transfer);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, on_resolve_start);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_DATA, transfer);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, on_new_socket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, transfer);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, transfer);
    // An empty cookie file name turns on the in-memory cookie engine for this handle
    // alone, so cookies set on the way through redirects are sent back, and nothing
    // outlives the session.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer);
    set(h, CURLOPT_NOPROGRESS, 0L);

    if (use_headers) {
        // Headers given here replace libcurl's own of the same name; its others stay.
        // Accept-Encoding is also set as an option so that libcurl decodes the bodies.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
        for (const auto& [name, value] : browser_headers()) {
            const QByteArray line = QByteArray(name) + ": " + value;
            append(request.headers, line.constData());
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, request.headers.get());
    } else {
        // An empty text announces every coding this libcurl can decode.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.own_agent.constData());
    }
}

// The hosts a failure text may name: those of the URL asked for and of the last redirect.
QStringList hosts_of(CURL* h, const QString& url) {
    QStringList hosts;
    add_hosts(hosts, url);
    if (const char* last = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last)
        add_hosts(hosts, QString::fromUtf8(last));
    return hosts;
}

HttpResponse read_response(CURL* h, Transfer& transfer) {
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (const char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.content_type = type;
    if (const char* effective = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effective_url = QString::fromUtf8(effective);
    if (const char* target = nullptr; curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
        response.redirect_url = QString::fromUtf8(target);
    response.reason = reason_from_status_line(transfer.status_line);
    if (response.reason.isEmpty()) response.reason = standard_reason_phrase(response.status);
    response.body = std::move(transfer.body.bytes);

    if (response.status >= 400 && response.status <= 599) {
        QString text = QStringLiteral("HTTP %1").arg(response.status);
        if (!response.reason.isEmpty()) text += QLatin1Char(' ') + response.reason;
        throw HttpError(text, response.status, transfer.retry_after);
    }
    return response;
}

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
    : use_headers_(use_headers), timeouts_(timeouts), sockets_(std::make_unique<OpenSockets>()) {}

HttpSession::~HttpSession() = default;

void HttpSession::close() noexcept {
    closed_.store(true);
    sockets_->shut_all();
}

HttpResponse HttpSession::get(const QString& url) {
    init_curl_once();
    if (closed()) throw HttpError(QStringLiteral("Request cancelled: the session was closed"));
    Request request;
    request.url = checked_url(url);
    request.transfer.closed = &closed_;
    request.transfer.sockets = sockets_.get();
    request.transfer.stall = timeouts_.stall;

    CurlEasy easy(curl_easy_init());
    if (!easy) throw HttpError(QStringLiteral("Could not create an HTTP transfer"));
    CURL* h = easy.get();
    configure(h, request, use_headers_, timeouts_.connect);
    if (max_redirects_ != kMaxRedirects) curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects_);
    if (!follow_redirects_) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK)
        fail_transfer(code, request.errbuf, request.transfer, hosts_of(h, url));
    return read_response(h, request.transfer);
}

}  // namespace zimbrel::http
