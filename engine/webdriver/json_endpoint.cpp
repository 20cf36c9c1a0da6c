/*
 * Turns each WebDriver command into one blocking HTTP exchange and hands back the "value" of the
 * JSON answer. The public calls differ only in method and body and all go through send(), which
 * sets up the shared easy handle afresh, runs the transfer and then sorts the outcome. Stops,
 * transport failures, unreadable answers and errors reported by the driver all leave as
 * exceptions, so a returned value means the command succeeded.
 */
#include "engine/webdriver/json_endpoint.h"

#include <QJsonDocument>
#include <QStringList>

#include "engine/http/capped_body.h"
#include "engine/webdriver/webdriver_error.h"

namespace zimbrel::webdriver {

namespace {

constexpr long kConnectLimitMs = 5000;  // the endpoint is on this machine

// A W3C error answer: {"value": {"error": code, "message": text, "stacktrace": ...}}.
[[noreturn]] void throw_error_value(const QJsonObject& value) {
    const QString code = value.value(QLatin1String("error")).toString(QStringLiteral("unknown error"));
    throw WebDriverError(code, error_text(code, value.value(QLatin1String("message")).toString()));
}

}  // namespace

// Joins the message's lines into one and drops the session and driver details. With code "no such
// element", the message "Unable to locate\n  (Session info: x)" gives "no such element: Unable to
// locate".
QString error_text(const QString& code, const QString& message) {
    QStringList kept;
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("(Session info:")) ||
            trimmed.startsWith(QLatin1String("(Driver info:")))
            continue;
        kept.append(trimmed);
    }
    const QString tidy = kept.join(QLatin1Char(' '));
    // Nothing useful was left in the message, so the code alone has to serve.
    if (tidy.isEmpty()) return code;
    // ChromeDriver already begins its messages with the code; saying it twice reads badly.
    if (tidy.startsWith(code, Qt::CaseInsensitive)) return tidy;
    return code + QLatin1String(": ") + tidy;
}

JsonEndpoint::JsonEndpoint(QString base_url) : base_url_(std::move(base_url)) {
    http::init_curl_once();
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) throw WebDriverError(QString(), QStringLiteral("ChromeDriver: cannot create an HTTP transfer"));
}

QJsonValue JsonEndpoint::get(const QString& path, std::chrono::milliseconds limit) {
    return send("GET", path, nullptr, limit);
}

QJsonValue JsonEndpoint::post(const QString& path, const QJsonObject& body, std::chrono::milliseconds limit) {
    // Must live until send() returns, because libcurl reads the body from this buffer without
    // copying it.
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return send("POST", path, &bytes, limit);
}

QJsonValue JsonEndpoint::remove(const QString& path, std::chrono::milliseconds limit) {
    return send("DELETE", path, nullptr, limit);
}

QJsonValue JsonEndpoint::send(const char* method, const QString& path, const QByteArray* body,
                              std::chrono::milliseconds limit) {
    CURL* h = easy_.get();
    // Reset keeps the live connection, so consecutive commands share one socket.
    curl_easy_reset(h);
    const QByteArray url = (base_url_ + path).toUtf8();
    http::CappedBody answer;
    // Emptied so that text found here after a failure belongs to this transfer; if it stays empty,
    // curl_easy_strerror supplies the wording.
    errbuf_[0] = '\0';

    http::CurlSlist headers;
    http::append(headers, "Accept: application/json");
    if (body) {
        http::append(headers, "Content-Type: application/json; charset=utf-8");
        // libcurl would otherwise wait for a 100 Continue on bodies over 1 KiB.
        http::append(headers, "Expect:");
    }

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Sets only the method's name: without a body the transfer otherwise runs as a GET, which is
    // how DELETE is sent.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
    if (body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A proxy from the environment must never see the driver's loopback traffic.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
    // Bounds the whole transfer, connecting included; libcurl takes 0 as no limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(limit.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, http::CappedBody::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);

    // Nothing has been sent yet, so cut_short_ stays as it was: this command cannot be keeping the
    // driver busy.
    if (interrupt_ && interrupt_->interrupted()) throw CommandInterrupted();
    const CURLcode rc = interrupt_ ? interrupt_->perform(multi_.get(), h) : curl_easy_perform(h);
    // A transfer that finished despite a late stop keeps its answer; any failure after a stop
    // counts as the stop, whatever libcurl reported.
    if (rc != CURLE_OK && interrupt_ && interrupt_->interrupted()) {
        cut_short_ = true;
        throw CommandInterrupted();
    }
    if (rc != CURLE_OK) {
        // A page's markup or text comes back inside the answer, so a page that grows
        // without end in the browser is held to the same cap as one fetched directly.
        if (rc == CURLE_WRITE_ERROR && answer.over_cap) throw WebDriverError(QString(), http::page_too_large_text());
        const QString detail = QString::fromUtf8(errbuf_[0] ? errbuf_ : curl_easy_strerror(rc));
        throw WebDriverError(QString(), QStringLiteral("ChromeDriver did not answer: %1").arg(detail));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    // Parsed before the status is looked at, since a failed command explains itself in the body.
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        throw WebDriverError(QString(), QStringLiteral("ChromeDriver sent an unreadable answer (HTTP %1): %2")
                                            .arg(status)
                                            .arg(QString::fromUtf8(answer.bytes.left(200))));
    }
    const QJsonValue value = document.object().value(QLatin1String("value"));
    if (value.isObject() && value.toObject().value(QLatin1String("error")).isString())
        throw_error_value(value.toObject());
    // Catches failures without a W3C error object: HTTP 404 with {"value": null} ends here instead
    // of returning null as a result.
    if (status >= 400) {
        throw WebDriverError(QStringLiteral("unknown error"),
                             QStringLiteral("unknown error: ChromeDriver answered HTTP %1").arg(status));
    }
    return value;
}

}  // namespace zimbrel::webdriver
