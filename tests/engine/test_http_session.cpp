// The libcurl session against a local server: statuses, redirects, content codings,
// headers, cookies, certificates and the failure wordings the window classifies.
#include <QtTest>
#include <chrono>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/http/http_session.h"
#include "tests/fixtures/test_server.h"

using zimbrel::http::HttpError;
using zimbrel::http::HttpSession;
using zimbrel::testing::TestServer;

namespace {

// Declared ahead because the route handlers in initTestCase call both helpers, while their
// definitions stand below the class in the reopened unnamed namespace.
std::string gzip_of(const std::string& text);
std::string brotli_of(const std::string& text);

// Turns a fetch into the text of its HttpError, or a null string when the fetch succeeds. A test
// that looks for a word in the result therefore also fails when the expected failure does not
// happen. Exceptions of other types pass through.
QString failure_of(HttpSession& session, const QString& url) {
    try {
        session.get(url);
    } catch (const HttpError& e) {
        return e.message();
    }
    return {};
}

// Answers one connection with fixed bytes, sent in pieces, each after its pause.
class RawServer {
public:
    // The pause comes before the bytes, and its zero default lets a piece given as bytes alone go
    // out at once.
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pause{0};
    };

    explicit RawServer(std::string answer) : RawServer(std::vector<Piece>{{std::move(answer)}}) {}
    explicit RawServer(std::vector<Piece> pieces) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port stays 0 and the kernel picks a free port at bind.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        // The chosen port exists only after bind, so it is read back here, in network byte order.
        // Listening has also begun by now: a client may connect as soon as the constructor
        // returns, even if the thread has not reached accept yet.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The pieces are captured by copy because the parameter is gone once the constructor
        // returns. The listening socket is reached through this, so the object must outlive the
        // thread, which the destructor's join ensures.
        thread_ = std::thread([this, pieces] {
            const int client = ::accept(fd_, nullptr, nullptr);
            // On Linux accept fails here when the destructor shuts the listening socket down
            // before any client has connected.
            if (client < 0) return;
            // One read holds the answer back until the client has sent something. What it sent is
            // dropped, since the answer does not depend on it.
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            for (const Piece& piece : pieces) {
                std::this_thread::sleep_for(piece.pause);
                // A client that has given up closes its end. MSG_NOSIGNAL makes send report that
                // as an error instead of raising SIGPIPE, which would end the test process, and
                // the remaining pieces are then skipped.
                if (::send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
            }
            ::close(client);
        });
    }
    // The order matters: shutdown wakes a thread still waiting in accept, join waits for it, and
    // only then is the descriptor closed, so its number cannot be reused while the thread still
    // holds it. Join also sits out any pause in progress, so a test with long pauses ends only
    // after them.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// `slow` one byte at a time, `gap` apart, between `before` and `after` sent whole.
std::vector<RawServer::Piece> trickled(const std::string& before, const std::string& slow, const std::string& after,
                                       std::chrono::milliseconds gap) {
    // Yields one piece for `before`, one for each byte of `slow` and one for `after`. With the 16
    // bytes of "X-Slow: abcdefgh" and a 200 ms gap that makes 18 pieces and 17 pauses, 3.4 s in
    // all. An empty `before` sends nothing and does no harm.
    std::vector<RawServer::Piece> pieces{{before}};
    for (const char c : slow) pieces.push_back({std::string(1, c), gap});
    // The gap applies here too, so the last slow byte is also followed by a wait.
    pieces.push_back({after, gap});
    return pieces;
}

}  // namespace

// Qt Test runs the private slots, feeding each test the rows of the slot with the same name plus
// _data. The tests share one local server, but each builds its own HttpSession, so no session
// state passes from one test to the next. Cases that need broken, slow or encrypted answers start
// a server of their own.
class TestHttpSession : public QObject {
    Q_OBJECT

    TestServer server;
    // Guards seen_headers, which the /headers handler writes on a server thread and the tests read
    // on their own thread.
    std::mutex seen_mutex;
    // The headers of the latest /headers request; each new request replaces them.
    httplib::Headers seen_headers;

private slots:
    // Runs once before the first test. The routes are all registered before the server starts, so
    // no request can meet a half-filled route table.
    void initTestCase() {
        auto& s = server.server();
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>hi</p>", "text/html");
        });
        // The number in the path becomes the status: /status/404 answers 404.
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("no", "text/plain");
        });
        // Echoes the request target as it came over the wire, still percent-encoded and with its
        // query. The decoded path would hide the very encoding that typed_urls_are_encoded checks.
        s.Get(R"(/target.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.target, "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get(R"(/hops/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // Counts down to zero, so /hops/N takes exactly N redirects: /hops/2 leads to /hops/1,
            // then to /hops/0, which answers.
            const int left = std::stoi(req.matches[1]);
            if (left == 0)
                res.set_content("arrived", "text/plain");
            else
                res.set_redirect("/hops/" + std::to_string(left - 1));
        });
        // The handler compresses the body itself and labels it to match, so the coding under test
        // does not depend on what the client offers.
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_of("<p>gzipped body</p>"), "text/html");
        });
        s.Get("/br", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "br");
            res.set_content(brotli_of("<p>brotli body</p>"), "text/html");
        });
        s.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler finishes before its answer goes out, so once a fetch has returned, the
            // headers stored here are those of that fetch.
            std::lock_guard lock(seen_mutex);
            seen_headers = req.headers;
            res.set_content("ok", "text/plain");
        });
        s.Get("/set-cookie", [](const httplib::Request& req, httplib::Response& res) {
            // Reports the cookie it got, then sets one: a second fetch must not send it.
            res.set_header("Set-Cookie", "visit=1; Path=/");
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        s.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            // Longer than the 1 s stall limit of silent_server_times_out and the 200 ms that
            // close_cuts_a_running_transfer waits, so both act while the server is still silent.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        s.Get(R"(/trickle/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // COUNT bytes, GAP ms apart. Not a text type, so the server sends it
            // uncompressed, a byte at a time.
            const size_t count = std::stoul(req.matches[1]);
            const int gap_ms = std::stoi(req.matches[2]);
            res.set_chunked_content_provider("application/octet-stream", [count, gap_ms](size_t offset, httplib::DataSink& sink) {
                // The provider is called again and again, with offset counting the bytes written
                // so far. Once it reaches count, done() ends the chunked body; returning true
                // without it asks for another call.
                if (offset >= count) {
                    sink.done();
                    return true;
                }
                // The sleep precedes each byte, the first included: /trickle/3/1250 sends its
                // bytes after 1.25, 2.5 and 3.75 s.
                std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
                sink.write("x", 1);
                return true;
            });
        });
        server.start();
    }

    void status_failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("403") << 403 << "HTTP 403 Forbidden";
        QTest::newRow("404") << 404 << "HTTP 404 Not Found";
        QTest::newRow("500") << 500 << "HTTP 500 Internal Server Error";
        QTest::newRow("502") << 502 << "HTTP 502 Bad Gateway";
    }
    // Compares the whole message, so the code, the phrase and the absence of any extra text are
    // all fixed.
    void status_failures() {
        QFETCH(int, status);
        QFETCH(QString, expected);
        HttpSession session(true);
        QCOMPARE(failure_of(session, server.url("/status/" + std::to_string(status))), expected);
    }

    // A status line without a reason phrase, as HTTP/2 answers have none.
    void missing_reason_phrase_takes_the_standard_one() {
        // The phrase after the code is empty, so the "Not Found" expected below cannot have come
        // from the server.
        RawServer raw("HTTP/1.1 404 \r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        HttpSession session(true);
        QCOMPARE(failure_of(session, QStringLiteral("http://127.0.0.1:%1/").arg(raw.port())), QStringLiteral("HTTP 404 Not Found"));
    }

    void reason_phrase_bytes_data() {
        QTest::addColumn<QByteArray>("phrase");
        QTest::addColumn<QString>("expected");
        // The bytes c3 bc are ü and e2 82 ac are € in UTF-8.
        QTest::newRow("UTF-8") << QByteArray("Nicht gefunden \xc3\xbc\xe2\x82\xac") << QStringLiteral("HTTP 404 Nicht gefunden ü€");
        // A lone fc followed by "n" is not valid UTF-8, so the phrase is expected to be read as
        // Latin-1, where fc is ü. In the mixed row below, the same reading turns the valid pair c3
        // bc into two characters.
        QTest::newRow("Latin-1") << QByteArray("Nicht gef\xfcnden") << QStringLiteral("HTTP 404 Nicht gefünden");
        // One valid sequence does not make the rest UTF-8.
        QTest::newRow("mixed") << QByteArray("\xc3\xbc \xfc") << QStringLiteral("HTTP 404 \u00c3\u00bc \u00fc");
    }
    void reason_phrase_bytes() {
        QFETCH(QByteArray, phrase);
        QFETCH(QString, expected);
        // toStdString copies the bytes unconverted, so the server sends the phrase exactly as the
        // row spells it.
        RawServer raw("HTTP/1.1 404 " + phrase.toStdString() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        HttpSession session(true);
        QCOMPARE(failure_of(session, QStringLiteral("http://127.0.0.1:%1/").arg(raw.port())), expected);
    }

    // A typed address goes out encoded as a followed link is: what the server sees is the
    // request target.
    void typed_urls_are_encoded_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("space in the path") << "/target/a b" << QByteArray("/target/a%20b");
        QTest::newRow("space in the query") << "/target?q=a b" << QByteArray("/target?q=a%20b");
        // é is U+00E9, the UTF-8 bytes c3 a9, and each byte becomes one percent escape.
        QTest::newRow("non-ASCII in the path") << "/target/caf\u00e9" << QByteArray("/target/caf%C3%A9");
        QTest::newRow("non-ASCII in the query") << "/target?q=\u00fc&r=\u20ac" << QByteArray("/target?q=%C3%BC&r=%E2%82%AC");
        // Existing escapes must stay as they are: encoding the percent sign again would give
        // %2520.
        QTest::newRow("already encoded") << "/target/a%20b?q=%C3%BC" << QByteArray("/target/a%20b?q=%C3%BC");
        // A fragment is for the client alone and never belongs in a request target, so "#part two"
        // must be gone.
        QTest::newRow("fragment left out") << "/target/a b#part two" << QByteArray("/target/a%20b");
    }
    void typed_urls_are_encoded() {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        HttpSession session(true);
        // The path is appended as plain text after the server's address, so the session receives
        // the spaces and non-ASCII letters unencoded. The body is the target the server saw.
        QCOMPARE(session.get(server.url("") + path).body, target);
    }

    void redirect_is_followed() {
        HttpSession session(false);
        const auto response = session.get(server.url("/redirect"));
        QCOMPARE(response.status, 200L);
        QCOMPARE(response.body, QByteArray("<p>hi</p>"));
        // The address reported is the one that finally answered, not the one asked for.
        QCOMPARE(response.effective_url, server.url("/page"));
        QCOMPARE(response.content_type, QByteArray("text/html"));
    }

    void redirect_loop_fails() {
        HttpSession session(false);
        const QString text = failure_of(session, server.url("/loop"));
        QVERIFY2(text.contains(QLatin1String("redirects"), Qt::CaseInsensitive), qPrintable(text));
    }

    void redirect_limit_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        // /hops/30 needs 30 redirects and so 31 requests, the last to /hops/0. One hop more
        // crosses the limit.
        QTest::newRow("30 redirects are followed") << 30 << true;
        QTest::newRow("the 31st is refused") << 31 << false;
    }
    void redirect_limit() {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        HttpSession session(false);
        const QString url = server.url("/hops/" + std::to_string(hops));
        if (arrives) {
            QCOMPARE(session.get(url).body, QByteArray("arrived"));
        } else {
            const QString text = failure_of(session, url);
            QVERIFY2(text.contains(QLatin1String("redirects"), Qt::CaseInsensitive), qPrintable(text));
        }
    }

    void content_codings_are_decoded_data() {
        QTest::addColumn<bool>("use_headers");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Both codings are tried with the browser headers on and off, giving four rows, because
        // decoding must not depend on that switch.
        for (bool headers : {true, false}) {
            const char* tag = headers ? "headers" : "plain";
            QTest::addRow("gzip %s", tag) << headers << "/gzip" << QByteArray("<p>gzipped body</p>");
            QTest::addRow("br %s", tag) << headers << "/br" << QByteArray("<p>brotli body</p>");
        }
    }
    void content_codings_are_decoded() {
        QFETCH(bool, use_headers);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        HttpSession session(use_headers);
        QCOMPARE(session.get(server.url(path.toStdString())).body, body);
    }

    void browser_headers_on() {
        HttpSession session(true);
        session.get(server.url("/headers"));
        // Locked only after the fetch. Held during it, the lock would block the handler, and with
        // it the answer the fetch is waiting for.
        std::lock_guard lock(seen_mutex);
        for (const auto& [name, value] : zimbrel::http::browser_headers()) {
            // The headers are a multimap, so a count of 1 rules out a header sent twice as well as
            // a missing one. A failed check leaves the test here, before the next line would
            // dereference a missing entry.
            QVERIFY2(seen_headers.count(name) == 1, name);
            QCOMPARE(QByteArray::fromStdString(seen_headers.find(name)->second), QByteArray(value));
        }
    }

    void browser_headers_off() {
        HttpSession session(false);
        session.get(server.url("/headers"));
        std::lock_guard lock(seen_mutex);
        for (const char* name : {"DNT", "Accept-Language", "Upgrade-Insecure-Requests"})
            QVERIFY2(seen_headers.count(name) == 0, name);
        const QByteArray agent = QByteArray::fromStdString(seen_headers.find("User-Agent")->second);
        QVERIFY2(agent.startsWith("Zimbrel/1.0.0"), agent.constData());
    }

    void sessions_share_no_cookies() {
        HttpSession first(true);
        // The body repeats the Cookie header the server received, so empty means none was sent.
        // This first fetch is handed visit=1; if sessions shared a cookie store, the second body
        // would read "visit=1".
        QCOMPARE(first.get(server.url("/set-cookie")).body, QByteArray());
        HttpSession second(true);
        QCOMPARE(second.get(server.url("/set-cookie")).body, QByteArray());
    }

    void self_signed_certificate_fails() {
        auto tls = TestServer::make_tls();
        tls->server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
        tls->start();
        HttpSession session(true);
        const QString text = failure_of(session, tls->url("/"));
        QVERIFY2(text.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(text));
    }

    // OpenSSL's words when a plain HTTP server answers the TLS handshake: the window
    // suggests http:// on them when it added the https:// itself.
    void https_to_a_plain_server_says_wrong_version_number() {
        HttpSession session(true);
        QString url = server.url("/page");
        // Only the scheme changes. The port stays that of the plain server, so the TLS handshake
        // gets an answer that is not TLS.
        url.replace(QLatin1String("http://"), QLatin1String("https://"));
        const QString text = failure_of(session, url);
        QVERIFY2(text.contains(QLatin1String("wrong version number")), qPrintable(text));
    }

    void refused_port_says_connection() {
        quint16 port = 0;
        {
            // Started only to obtain a port that was free a moment ago. The server is destroyed at
            // the end of this block, so nothing should be listening when the session connects.
            TestServer closed;
            closed.start();
            port = quint16(closed.port());
        }
        HttpSession session(true);
        const QString text = failure_of(session, QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QVERIFY2(text.contains(QLatin1String("connection"), Qt::CaseInsensitive), qPrintable(text));
    }

    void unusable_urls_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "example.com/page";
        QTest::newRow("mailto") << "mailto:someone@example.com";
        // The .invalid domain is reserved never to resolve, so this row needs no particular
        // network.
        QTest::newRow("unresolvable host") << "http://no-such-host.invalid/";
    }
    void unusable_urls() {
        QFETCH(QString, url);
        HttpSession session(true);
        // Any HttpError will do here; the wording differs by kind of address and is not compared.
        QVERIFY(!failure_of(session, url).isEmpty());
    }

    // A host name or address can hold any word the window looks for; the failure text must
    // carry only the words of its own kind.
    void failure_texts_leave_out_the_address_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kind");
        QTest::newRow("unresolvable host") << "http://chrome-timeout-404.invalid/" << "connection";
        // Port 99999 is above the highest possible port, 65535, so the address is refused as
        // malformed.
        QTest::newRow("malformed address") << "http://chrome.example:99999/timeout 404" << "invalid url";
    }
    void failure_texts_leave_out_the_address() {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        HttpSession session(true);
        const QString text = failure_of(session, url);
        QVERIFY2(text.contains(kind, Qt::CaseInsensitive), qPrintable(text));
        for (const char* word : {"chrome", "timeout", "404"})
            QVERIFY2(!text.contains(QLatin1String(word), Qt::CaseInsensitive), qPrintable(text));
    }

    void silent_server_times_out() {
        // The second duration is the stall limit. At 1 s it runs out well within the 2.5 s silence
        // of /silent.
        HttpSession session(true, {std::chrono::milliseconds(15000), std::chrono::seconds(1)});
        const QString text = failure_of(session, server.url("/silent"));
        QVERIFY2(text.contains(QLatin1String("timeout"), Qt::CaseInsensitive), qPrintable(text));
    }

    // A slow transfer goes on as long as no single wait for data reaches the stall limit,
    // however low its average rate.
    void slow_steady_transfer_is_not_cut_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<int>("stall_s");
        // Slower in total than the stall limit, but never silent for a tenth of it.
        QTest::newRow("15 bytes 0.2 s apart, 2 s limit") << 15 << 200 << 2;
        // Under one byte a second: an average-rate limit would cut it after 3 s.
        QTest::newRow("3 bytes 1.25 s apart, 3 s limit") << 3 << 1250 << 3;
    }
    void slow_steady_transfer_is_not_cut() {
        QFETCH(int, bytes);
        QFETCH(int, gap_ms);
        QFETCH(int, stall_s);
        HttpSession session(true, {std::chrono::milliseconds(15000), std::chrono::seconds(stall_s)});
        // The first row becomes /trickle/15/200, which takes 3 s against a limit of 2 s; the
        // second takes 3.75 s against 3 s. A limit on total time would cut both.
        const std::string path = "/trickle/" + std::to_string(bytes) + "/" + std::to_string(gap_ms);
        QCOMPARE(session.get(server.url(path)).body, QByteArray(bytes, 'x'));
    }

    // Every byte that arrives starts the wait for data again, also the bytes of a status
    // line, a header or a trailer that libcurl passes on only once the line is complete.
    void slow_header_lines_are_not_cut_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("slow");
        QTest::addColumn<QByteArray>("after");
        // Leaves out the body length and the closing blank line, so each row using it must supply
        // its own framing and end the header block.
        const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        QTest::newRow("status line") << QByteArray() << QByteArray("HTTP/1.1 200 OK")
                                     << QByteArray("\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        QTest::newRow("header line") << head << QByteArray("X-Slow: abcdefgh")
                                     << QByteArray("\r\nContent-Length: 2\r\n\r\nok");
        // The chunk of 2 bytes and the closing 0 chunk arrive at once, so the body is complete
        // early. The response still is not over until the blank line after the slow trailer.
        QTest::newRow("trailer line") << head + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n"
                                      << QByteArray("X-Slow: abcdefgh") << QByteArray("\r\n\r\n");
    }
    void slow_header_lines_are_not_cut() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, slow);
        QFETCH(QByteArray, after);
        // Over three times the stall limit in all, never silent for a fifth of it.
        RawServer raw(trickled(before.toStdString(), slow.toStdString(), after.toStdString(), std::chrono::milliseconds(200)));
        HttpSession session(true, {std::chrono::milliseconds(15000), std::chrono::seconds(1)});
        // The message and the body are both kept, which failure_of cannot do. The failure is
        // compared first, so a cut transfer shows its reason rather than just an empty body.
        QString failure;
        QByteArray body;
        try {
            body = session.get(raw.url()).body;
        } catch (const HttpError& e) {
            failure = e.message();
        }
        QCOMPARE(failure, QString());
        QCOMPARE(body, QByteArray("ok"));
    }

    // Silence in the middle of a status line is still silence.
    void silence_within_the_status_line_times_out() {
        // The break falls inside the status code, after "HTTP/1.1 2", and the rest comes 2.5 s
        // later, well past the 1 s limit.
        RawServer raw({{"HTTP/1.1 2"}, {"00 OK\r\nContent-Length: 2\r\n\r\nok", std::chrono::milliseconds(2500)}});
        HttpSession session(true, {std::chrono::milliseconds(15000), std::chrono::seconds(1)});
        // Compared in full: the number in the text must be the stall limit given above, in
        // seconds.
        QCOMPARE(failure_of(session, raw.url()), QStringLiteral("Request timeout: the server sent no data for 1 seconds"));
    }

    void close_cuts_a_running_transfer() {
        HttpSession session(true);
        // close() comes from a second thread because the first is blocked in the fetch. The 200 ms
        // give the request time to get under way.
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            session.close();
        });
        // Left alone, the silent page would answer after 2.5 s and the fetch succeed.
        const QString text = failure_of(session, server.url("/silent"));
        // Joined before the check: a failing QVERIFY2 returns from the test, and destroying a
        // thread that is still joinable ends the program.
        closer.join();
        QVERIFY2(text.contains(QLatin1String("cancelled")), qPrintable(text));
    }
};

namespace {

// The true argument marks the input as the last, so one call finishes the gzip stream. The
// callback may run several times, hence the append, and its true return lets compression go on.
// The compressor belongs to httplib's internal detail namespace and exists only when httplib is
// built with zlib support, so an httplib update can affect it.
std::string gzip_of(const std::string& text) {
    httplib::detail::gzip_compressor compressor;
    std::string out;
    compressor.compress(text.data(), text.size(), true, [&](const char* data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}

// Works as gzip_of does, but needs httplib built with brotli support.
std::string brotli_of(const std::string& text) {
    httplib::detail::brotli_compressor compressor;
    std::string out;
    compressor.compress(text.data(), text.size(), true, [&](const char* data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}

}  // namespace

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because a Q_OBJECT class defined in a source file has its generated code compiled with
// that same file.
QTEST_GUILESS_MAIN(TestHttpSession)
#include "test_http_session.moc"
