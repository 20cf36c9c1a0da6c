// Bodies that would exhaust memory: small compressed bodies that expand to a gigabyte and
// an endless stream, from a local server, and a WebDriver answer that never ends. Each must
// end the job with the cap's text while the process stays far below the size of the body.
// In an executable of its own, so that its peak memory is its own, and with a server of
// its own on a plain socket: cpp-httplib compresses text answers itself for a client that
// accepts gzip or br, and its encoder's memory would be counted with the client's.
#include <QtTest>
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "engine/http/capped_body.h"
#include "engine/scraper_thread.h"
#include "engine/webdriver/json_endpoint.h"
#include "engine/webdriver/webdriver_error.h"
#include "tests/fixtures/job_recorder.h"
#include "tests/fixtures/sanitizer.h"

using zimbrel::http::kMaxPageBytes;
using zimbrel::testing::JobRecorder;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// What a bomb expands to: four times the cap, so that reading it whole could not hide
// under the memory bound below.
constexpr std::size_t kBombMiB = 1024;
// Over the body held at the cap: the test process itself, its server and libraries. Under
// AddressSanitizer a growing body is copied at each step and held twice for a moment.
constexpr long kMarginBytes = (zimbrel::testing::kAddressSanitizer ? 384L : 96L) << 20;
// The endless servers give up after this much, so that a client that never stops reading
// still ends the test.
constexpr std::size_t kEndlessLimit = std::size_t(8) << 30;

void append_to(std::string& out, const unsigned char* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
}

// gzip of kBombMiB MiB of zeros, made a MiB at a time so that the zeros never sit in memory
// whole. After a full flush the compressor starts afresh, so every further MiB of zeros
// compresses to the same bytes: they are made once and repeated.
std::string gzip_bomb() {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);  // raw deflate
    const std::string zeros(kMiB, '\0');
    std::string block;
    const auto deflate_mib = [&](int flush) {
        block.clear();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = flush == Z_FINISH ? 0 : uInt(zeros.size());
        unsigned char buffer[1 << 16];
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            append_to(block, buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        return block;
    };
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);  // gzip header
    out += deflate_mib(Z_FULL_FLUSH);
    const std::string repeated = deflate_mib(Z_FULL_FLUSH);
    for (std::size_t i = 2; i < kBombMiB; ++i) out += repeated;
    out += deflate_mib(Z_FINISH);
    deflateEnd(&z);

    const uLong mib_crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), uInt(kMiB));
    uLong crc = mib_crc;
    for (std::size_t i = 1; i < kBombMiB; ++i) crc = crc32_combine(crc, mib_crc, z_off_t(kMiB));
    const quint32 size = quint32(kBombMiB * kMiB);  // modulo 2^32, as gzip keeps it
    for (const quint32 word : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8) out += char((word >> shift) & 0xff);
    return out;
}

// Brotli of kBombMiB MiB of zeros: a few hundred bytes.
std::string brotli_bomb() {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 2);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
    const std::string zeros(kMiB, '\0');
    std::string out;
    unsigned char buffer[1 << 16];
    for (std::size_t i = 0; i <= kBombMiB; ++i) {
        const bool last = i == kBombMiB;
        std::size_t in = last ? 0 : zeros.size();
        const uint8_t* next_in = reinterpret_cast<const uint8_t*>(zeros.data());
        const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        do {
            std::size_t room = sizeof buffer;
            uint8_t* next_out = buffer;
            BrotliEncoderCompressStream(state, op, &in, &next_in, &room, &next_out, nullptr);
            append_to(out, buffer, sizeof buffer - room);
        } while (in > 0 || BrotliEncoderHasMoreOutput(state) || (last && !BrotliEncoderIsFinished(state)));
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

// Answers GET requests on 127.0.0.1, one connection at a time, each with the answer that its
// handler sends through `send` (false once the client has gone); then closes it.
class SocketServer {
public:
    using Send = std::function<bool(const std::string&)>;
    using Handler = std::function<void(const Send&)>;

    explicit SocketServer(std::map<std::string, Handler> handlers) : handlers_(std::move(handlers)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)); }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            const std::size_t from = request.find(' ') + 1;
            const std::string path = request.substr(from, request.find(' ', from) - from);
            const Send send = [client](const std::string& bytes) {
                return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
            };
            if (const auto found = handlers_.find(path); found != handlers_.end()) found->second(send);
            ::close(client);
        }
    }

    std::map<std::string, Handler> handlers_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The process's peak resident memory so far, in bytes.
long peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Resets the kernel's record of the peak (VmHWM, which ru_maxrss reads too) to the memory
// in use now, so that each case's peak is its own.
void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

}  // namespace

class TestPageCap : public QObject {
    Q_OBJECT

    std::unique_ptr<SocketServer> server;
    // What the endless answer had sent when the client stopped reading.
    std::atomic<std::size_t> endless_sent{0};

    // A chunked answer that goes on until the client goes (or kEndlessLimit).
    SocketServer::Handler endless(const char* type, std::string prefix) {
        return [this, type, prefix](const SocketServer::Send& send) {
            endless_sent = 0;
            const auto chunk = [](const std::string& data) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", data.size());
                return size + data + "\r\n";
            };
            static const std::string piece = chunk(std::string(64 * 1024, 'x'));
            if (!send(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(prefix)))
                return;
            while (endless_sent < kEndlessLimit && send(piece)) endless_sent += 64 * 1024;
        };
    }

    // A chunked answer whose trailer goes on until the client goes (or kEndlessLimit).
    SocketServer::Handler endless_trailer() {
        return [this](const SocketServer::Send& send) {
            endless_sent = 0;
            static const std::string line = "X-Trailer: " + std::string(100, 'x') + "\r\n";
            std::string block;
            while (block.size() < 64 * 1024) block += line;
            if (!send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\n<p>x\r\n0\r\n"))
                return;
            while (endless_sent < kEndlessLimit && send(block)) endless_sent += block.size();
        };
    }

    static SocketServer::Handler compressed(const std::string& body, const char* coding) {
        return [&body, coding](const SocketServer::Send& send) {
            send(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: ") + coding +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
            send(body);
        };
    }

    void report(const char* what, std::chrono::steady_clock::duration took) {
        qInfo("%s: %lld ms, peak memory %ld MB", what,
              qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), peak_rss() >> 20);
    }

    std::string gzip_body;
    std::string brotli_body;

private slots:
    void initTestCase() {
        gzip_body = gzip_bomb();
        brotli_body = brotli_bomb();
        qInfo("gzip bomb %zu bytes, brotli bomb %zu bytes, each %zu MB decoded", gzip_body.size(), brotli_body.size(),
              kBombMiB);
        server = std::make_unique<SocketServer>(std::map<std::string, SocketServer::Handler>{
            {"/gzip-bomb", compressed(gzip_body, "gzip")},
            {"/brotli-bomb", compressed(brotli_body, "br")},
            {"/endless", endless("text/html", "<!DOCTYPE html><p>")},
            {"/endless-trailer", endless_trailer()},
            {"/session/endless", endless("application/json", "{\"value\": \"")},
        });
    }

    void the_decoded_body_is_held_to_the_cap_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("use_headers");
        QTest::addColumn<QString>("failure");
        // What an endless answer may have sent before the client stops reading (0: not
        // an endless one). Socket buffers hold a few megabytes; reading on past the cap
        // would show here.
        QTest::addColumn<qlonglong>("most_sent");
        const QString page = zimbrel::http::page_too_large_text();
        QTest::newRow("gzip, 1 MB expanding to 1 GB") << "/gzip-bomb" << true << page << 0LL;
        QTest::newRow("brotli, 1.4 KB expanding to 1 GB") << "/brotli-bomb" << true << page << 0LL;
        QTest::newRow("brotli, client's own headers") << "/brotli-bomb" << false << page << 0LL;
        QTest::newRow("endless plain body") << "/endless" << true << page << qlonglong(kMaxPageBytes + 64 * kMiB);
        QTest::newRow("endless trailer") << "/endless-trailer" << true << zimbrel::http::headers_too_large_text()
                                         << qlonglong(zimbrel::http::kMaxHeaderBytes + 64 * kMiB);
    }
    void the_decoded_body_is_held_to_the_cap() {
        QFETCH(QString, path);
        QFETCH(bool, use_headers);
        QFETCH(QString, failure);
        QFETCH(qlonglong, most_sent);
        zimbrel::ScrapeConfig config;
        config.url = server->url(qPrintable(path));
        config.selector = QStringLiteral("p");
        config.use_headers = use_headers;
        zimbrel::ScraperThread worker(config);
        JobRecorder recorder(worker);

        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        zimbrel::testing::run_to_end(worker);
        report(QTest::currentDataTag(), std::chrono::steady_clock::now() - start);

        QCOMPARE(recorder.events(), (QStringList{
                                        QStringLiteral("Starting scrape of %1...").arg(config.url),
                                        QStringLiteral("Fetching %1...").arg(config.url),
                                        QStringLiteral("error: Scraping error: ") + failure,
                                    }));
        QVERIFY2(peak_rss() < kMaxPageBytes + kMarginBytes, qPrintable(QString::number(peak_rss() >> 20)));
        if (most_sent) QVERIFY2(qlonglong(endless_sent.load()) < most_sent, qPrintable(QString::number(endless_sent >> 20)));
    }

    void a_webdriver_answer_is_held_to_the_cap() {
        zimbrel::webdriver::JsonEndpoint endpoint(server->url(""));
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        QString text;
        try {
            endpoint.get(QStringLiteral("/session/endless"));
        } catch (const zimbrel::webdriver::WebDriverError& e) {
            text = e.message();
        }
        report("endless WebDriver answer", std::chrono::steady_clock::now() - start);
        QCOMPARE(text, zimbrel::http::page_too_large_text());
        QVERIFY2(peak_rss() < kMaxPageBytes + kMarginBytes, qPrintable(QString::number(peak_rss() >> 20)));
        QVERIFY2(endless_sent < std::size_t(kMaxPageBytes) + 64 * kMiB, qPrintable(QString::number(endless_sent >> 20)));
    }

    // Just under the cap is still a page: the cap refuses only what passes it.
    void a_body_at_the_cap_is_kept() {
        zimbrel::http::CappedBody body;
        const std::string piece(kMiB, 'a');
        for (qsizetype i = 0; i < kMaxPageBytes / qsizetype(kMiB); ++i) QVERIFY(body.append(piece.data(), piece.size()));
        QCOMPARE(body.bytes.size(), kMaxPageBytes);
        QVERIFY(!body.over_cap);
        QVERIFY(!body.append("a", 1));
        QVERIFY(body.over_cap);
        QCOMPARE(body.bytes.size(), kMaxPageBytes);
    }
};

QTEST_GUILESS_MAIN(TestPageCap)
#include "test_page_cap.moc"
