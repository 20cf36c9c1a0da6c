#include "engine/webdriver/webdriver_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <chrono>

#include "engine/webdriver/webdriver_error.h"

namespace zimbrel::webdriver {

namespace {

using namespace std::chrono_literals;

// The key under which W3C endpoints hand out element references.
constexpr const char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

QString reference_of(const QJsonValue& element) {
    const QString reference = element.toObject().value(QLatin1String(kElementKey)).toString();
    if (reference.isEmpty())
        throw WebDriverError(QStringLiteral("unknown error"), QStringLiteral("unknown error: ChromeDriver sent an element without a reference"));
    return reference;
}

// The browser's error pages are documents of their own scheme, which no page can take
// (location's members cannot be redefined); they show their error code in an element of
// this id or class. null for any other document.
constexpr char kErrorPageScript[] =
    "if (location.protocol !== 'chrome-error:') return null;"
    "const shown = document.querySelector('#error-code, .error-code');"
    "return shown ? shown.textContent.trim() : '';";

// What an error page's code means, for the codes that do not explain themselves.
QString meaning_of(const QString& code) {
    if (code.startsWith(QLatin1String("net::ERR_CERT_"))) return QStringLiteral("the browser does not trust the site's certificate");
    if (code == QLatin1String("net::ERR_UNSAFE_PORT")) return QStringLiteral("the browser refuses to connect to this port");
    return {};
}

}  // namespace

QString error_page_text(const QString& shown_code) {
    QString code = shown_code.trimmed();
    // The certificate pages show the code with its prefix, the network error pages without.
    if (code.startsWith(QLatin1String("net::"), Qt::CaseInsensitive)) code = code.mid(5);
    if (code.isEmpty()) return QStringLiteral("The browser could not load the page: it showed its own error page");
    code = QStringLiteral("net::") + code;
    const QString meaning = meaning_of(code);
    return QStringLiteral("The browser could not load the page: %1%2")
        .arg(code, meaning.isEmpty() ? QString() : QStringLiteral(" (") + meaning + QLatin1Char(')'));
}

WebDriverSession::WebDriverSession(JsonEndpoint& endpoint, const QStringList& chrome_args) : endpoint_(endpoint) {
    const QJsonObject chrome_options{{QStringLiteral("args"), QJsonArray::fromStringList(chrome_args)}};
    const QJsonObject always_match{
        {QStringLiteral("browserName"), QStringLiteral("chrome")},
        {QStringLiteral("goog:chromeOptions"), chrome_options},
    };
    const QJsonObject body{
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), always_match}}},
    };
    QJsonValue answer;
    try {
        answer = endpoint_.post(QStringLiteral("/session"), body);
    } catch (const WebDriverError& error) {
        // Chrome missing or of another version than the driver ends up here, with the
        // driver's own explanation.
        throw WebDriverError(error.code(), QStringLiteral("ChromeDriver could not start Chrome: %1").arg(error.message()));
    }
    id_ = answer.toObject().value(QLatin1String("sessionId")).toString();
    if (id_.isEmpty())
        throw WebDriverError(QStringLiteral("session not created"), QStringLiteral("ChromeDriver could not start Chrome: no session id in its answer"));
}

WebDriverSession::~WebDriverSession() {
    try {
        remove();
    } catch (...) {
    }
}

QString WebDriverSession::path(const QString& rest) const {
    return QStringLiteral("/session/") + QString::fromLatin1(QUrl::toPercentEncoding(id_)) + rest;
}

QString WebDriverSession::element_path(const QString& element, const QString& rest) const {
    return path(QStringLiteral("/element/") + QString::fromLatin1(QUrl::toPercentEncoding(element)) + rest);
}

void WebDriverSession::deny_downloads() {
    // Without a browser context it applies to the default one, which every window and
    // frame of the session shares.
    endpoint_.post(path(QStringLiteral("/goog/cdp/execute")),
                   QJsonObject{{QStringLiteral("cmd"), QStringLiteral("Browser.setDownloadBehavior")},
                               {QStringLiteral("params"), QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")}}}});
}

void WebDriverSession::navigate_to(const QString& url) {
    endpoint_.post(path(QStringLiteral("/url")), QJsonObject{{QStringLiteral("url"), url}});
    const QJsonValue code = endpoint_.post(path(QStringLiteral("/execute/sync")),
                                           QJsonObject{{QStringLiteral("script"), QLatin1String(kErrorPageScript)},
                                                       {QStringLiteral("args"), QJsonArray()}});
    if (code.isString()) throw WebDriverError(QStringLiteral("unknown error"), error_page_text(code.toString()));
}

QStringList WebDriverSession::find_elements(const QString& strategy, const QString& selector) {
    const QJsonValue answer = endpoint_.post(
        path(QStringLiteral("/elements")), QJsonObject{{QStringLiteral("using"), strategy}, {QStringLiteral("value"), selector}});
    QStringList references;
    for (const QJsonValue& element : answer.toArray()) references.append(reference_of(element));
    return references;
}

QString WebDriverSession::element_tag_name(const QString& element) {
    return endpoint_.get(element_path(element, QStringLiteral("/name"))).toString();
}

QString WebDriverSession::element_text(const QString& element) {
    return endpoint_.get(element_path(element, QStringLiteral("/text"))).toString();
}

QJsonValue WebDriverSession::element_property(const QString& element, const QString& name) {
    return endpoint_.get(element_path(element, QStringLiteral("/property/") + QString::fromLatin1(QUrl::toPercentEncoding(name))));
}

void WebDriverSession::remove(std::chrono::milliseconds limit) {
    if (id_.isEmpty()) return;
    const QString target = path(QString());
    id_.clear();
    endpoint_.remove(target, limit);
}

}  // namespace zimbrel::webdriver
