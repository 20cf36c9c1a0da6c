#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>

#include "engine/http/curl_handle.h"
#include "engine/webdriver/command_interrupt.h"

namespace zimbrel::webdriver {

// Commands that the browser itself bounds (page load: 300 s by default) get a little more,
// so that the endpoint's own time-out is the one the user sees.
inline constexpr std::chrono::milliseconds kCommandLimit{330'000};

// The HTTP side of a WebDriver endpoint on this machine: JSON commands over one libcurl
// handle, which keeps its connection between commands. Each call returns the answer's
// "value" or throws WebDriverError. Used from one thread only.
class JsonEndpoint {
public:
    // base_url: "http://127.0.0.1:PORT" and any base path, without a trailing slash.
    explicit JsonEndpoint(QString base_url);
    JsonEndpoint(const JsonEndpoint&) = delete;
    JsonEndpoint& operator=(const JsonEndpoint&) = delete;

    QJsonValue get(const QString& path, std::chrono::milliseconds limit = kCommandLimit);
    QJsonValue post(const QString& path, const QJsonObject& body,
                    std::chrono::milliseconds limit = kCommandLimit);
    QJsonValue remove(const QString& path, std::chrono::milliseconds limit = kCommandLimit);

    const QString& base_url() const { return base_url_; }

    // From now on a stop through `interrupt` ends the command under way and refuses later
    // ones (CommandInterrupted); nullptr makes commands run to their end again.
    void interrupt_with(CommandInterrupt* interrupt) { interrupt_ = interrupt; }
    // A command was cut short: the endpoint may still be busy with it and answer nothing
    // else until it is done.
    bool cut_short() const { return cut_short_; }

private:
    QJsonValue send(const char* method, const QString& path, const QByteArray* body,
                    std::chrono::milliseconds limit);

    QString base_url_;
    // libcurl keeps the error buffer's address between commands, so it lives as long as
    // the handle.
    char errbuf_[CURL_ERROR_SIZE] = {};
    http::CurlEasy easy_;
    CurlMulti multi_;
    CommandInterrupt* interrupt_ = nullptr;
    bool cut_short_ = false;
};

}  // namespace zimbrel::webdriver
