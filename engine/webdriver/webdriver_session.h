#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>

#include "engine/webdriver/json_endpoint.h"

namespace zimbrel::webdriver {

inline constexpr std::chrono::milliseconds kDeleteLimit{60'000};

// One W3C WebDriver session with Chrome, from New Session to Delete Session. Every command
// throws WebDriverError when the endpoint refuses it. Elements are the endpoint's element
// references.
class WebDriverSession {
public:
    // New Session with these Chrome arguments. The endpoint must outlive the session.
    WebDriverSession(JsonEndpoint& endpoint, const QStringList& chrome_args);
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;
    // Deletes the session if it is still open; a failure there is swallowed.
    ~WebDriverSession();

    // Makes the browser refuse every download from now on (ChromeDriver's passage to the
    // DevTools protocol): otherwise a page can fill the user's Downloads folder.
    void deny_downloads();
    // Navigate To; returns once the page has loaded under the page-load strategy. A
    // navigation that ends on the browser's own error page (a certificate it does not
    // trust, a port it refuses, also after a redirect) fails with the browser's error
    // code, although ChromeDriver reports success for it.
    void navigate_to(const QString& url);
    // Find Elements from the document; strategy is "css selector" or "xpath".
    QStringList find_elements(const QString& strategy, const QString& selector);
    QString element_tag_name(const QString& element);
    QString element_text(const QString& element);
    QJsonValue element_property(const QString& element, const QString& name);

    // Delete Session, which also closes the browser. Afterwards the session is closed even
    // when the command failed.
    void remove(std::chrono::milliseconds limit = kDeleteLimit);
    // Forgets the session without a command, for an endpoint that can no longer answer;
    // whoever ends the endpoint closes the browser.
    void abandon() { id_.clear(); }
    bool open() const { return !id_.isEmpty(); }
    // The session id the endpoint gave; empty once closed.
    const QString& id() const { return id_; }

private:
    QString path(const QString& rest) const;
    QString element_path(const QString& element, const QString& rest) const;

    JsonEndpoint& endpoint_;
    QString id_;
};

// The failure text of a navigation that ended on the browser's error page showing this
// code ("ERR_UNSAFE_PORT", "net::ERR_CERT_AUTHORITY_INVALID", or nothing). It does not
// name the browser's product, which the window would read as a ChromeDriver problem.
QString error_page_text(const QString& shown_code);

}  // namespace zimbrel::webdriver
