#include "app/job_checks.h"

#include "app/components.h"

namespace zimbrel::app {

namespace {

// QChar::isLetter() would also accept letters such as é, which a scheme cannot hold.
bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

StartWarning missing_url() {
    return {QStringLiteral("Error"), QStringLiteral("Please enter a URL")};
}

StartWarning unsupported_scheme(const QString& scheme) {
    return {QStringLiteral("Unsupported URL"),
            QStringLiteral("Addresses starting with \"%1:\" cannot be scraped. "
                           "Enter an address that starts with http:// or https://.")
                .arg(scheme)};
}

bool is_web_scheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

StartWarning missing_selector() {
    return {QStringLiteral("Missing Selector"),
            QStringLiteral("Please enter a selector to specify what elements to scrape.\n"
                           "\n"
                           "Examples:\n"
                           "\u2022 CSS: div.content, h1.title, a[href]\n"
                           "\u2022 XPath: //div[@class='content'], //h1\n"
                           "\u2022 Regex: <title>(.*?)</title>")};
}

StartWarning invalid_characters(const QStringList& found, const QString& selector) {
    // Joined with + and not through arg(), so a "%1" inside the selector stays as typed.
    return {QStringLiteral("Invalid Characters in Selector"),
            QStringLiteral("Your selector contains invalid characters: ") + found.join(QStringLiteral(", ")) +
                QStringLiteral("\n\nCurrent selector: ") + selector +
                QStringLiteral("\n\n"
                               "Please use only standard ASCII characters:\n"
                               "\u2022 Single quotes: '\n"
                               "\u2022 Double quotes: \"\n"
                               "\u2022 Regular punctuation")};
}

StartWarning missing_http() {
    return {QStringLiteral("Missing Dependencies"),
            QStringLiteral("The HTTP method needs %1. Install them with: %2")
                .arg(http_components(), http_install_command())};
}

StartWarning missing_browser() {
    return {QStringLiteral("Missing Dependencies"),
            QStringLiteral("The browser method needs the %1. Install it with: %2\n"
                           "Also ensure ChromeDriver is installed.")
                .arg(browser_components(), browser_install_command())};
}

}  // namespace

QString url_scheme(const QString& trimmed_url) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":" (RFC 3986, 3.1)
    const qsizetype colon = trimmed_url.indexOf(QLatin1Char(':'));
    // Covers both no colon (-1) and a leading colon (0). A colon at 1 or later also means the text
    // is not empty, as front() requires.
    if (colon < 1 || !is_ascii_letter(trimmed_url.front())) return {};
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = trimmed_url[i];
        // In "example.com/a:b" the slash ends the search: the colon belongs to the path, and there
        // is no scheme.
        if (!is_ascii_letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return {};
    }
    // A host and its port ("localhost:8080", "example.com:443/x") reads as a scheme too;
    // the digits after the colon tell. So does a colon with nothing after it.
    qsizetype end = colon + 1;
    while (end < trimmed_url.size() && trimmed_url[end] >= u'0' && trimmed_url[end] <= u'9') ++end;
    if (end == trimmed_url.size() || (end > colon + 1 && QStringView(u"/?#").contains(trimmed_url[end]))) return {};
    return trimmed_url.left(colon).toLower();
}

std::optional<QString> completed_url(const QString& trimmed_url) {
    // An empty optional means the address has a scheme and is used as it stands.
    if (!url_scheme(trimmed_url).isEmpty()) return std::nullopt;
    return QStringLiteral("https://") + trimmed_url;
}

QString with_completion_hint(const QString& error, const QString& completed_url) {
    // OpenSSL's words for a TLS handshake answered with something else, typically a plain
    // HTTP server's answer.
    if (!error.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive) ||
        !completed_url.startsWith(QLatin1String("https://")))
        return error;
    return error + QStringLiteral("\n\nThe address had no scheme, so https:// was tried, and the server does not "
                                  "speak HTTPS. Try %1 instead.")
                       .arg(QStringLiteral("http://") + completed_url.mid(8));
}

// Case matters in these searches, and a text naming neither CSS nor XPath, even an empty one,
// means regex.
QString selector_type_key(const QString& entry_text) {
    if (entry_text.contains(QLatin1String("CSS"))) return QStringLiteral("css");
    if (entry_text.contains(QLatin1String("XPath"))) return QStringLiteral("xpath");
    return QStringLiteral("regex");
}

QStringList invalid_css_characters(const QString& selector) {
    static const QChar kLookAlikes[] = {QChar(0x0060), QChar(0x00B4), QChar(0x2032)};
    QStringList found;
    for (const QChar c : kLookAlikes) {
        // A character is listed once, however often the selector holds it.
        if (selector.contains(c)) found.append(QString(c));
    }
    return found;
}

JobCheck check_job(const JobInputs& inputs, bool http_available, bool browser_available) {
    JobCheck check;
    // A reference into the result, so what is filled in so far goes out with each return.
    ScrapeConfig& job = check.config;

    job.url = inputs.url_text.trimmed();
    if (job.url.isEmpty()) {
        check.warning = missing_url();
        return check;
    }
    if (const QString scheme = url_scheme(job.url); !scheme.isEmpty() && !is_web_scheme(scheme)) {
        check.warning = unsupported_scheme(scheme);
        return check;
    }
    // The assignment is intended: it stores the completed form for the caller and tests whether
    // there is one.
    if ((check.completed_url = completed_url(job.url))) job.url = *check.completed_url;

    job.selector_type = selector_type_key(inputs.selector_type_text);
    job.selector = inputs.selector_text.trimmed();
    if (job.selector.isEmpty()) {
        check.warning = missing_selector();
        return check;
    }
    // XPath and regex selectors skip this test, as such characters may be part of the text they
    // look for.
    if (job.selector_type == QLatin1String("css")) {
        if (const QStringList found = invalid_css_characters(job.selector); !found.isEmpty()) {
            check.warning = invalid_characters(found, job.selector);
            return check;
        }
    }

    // Index 0 is the HTTP method; any other index, also -1 for no choice, means the browser.
    job.method = inputs.method_index == 0 ? QStringLiteral("http") : QStringLiteral("browser");
    job.use_headers = inputs.use_headers;
    job.follow_links = inputs.follow_links;
    job.max_depth = inputs.max_depth;
    job.delay = inputs.delay;

    // Asked last, so the configuration is complete even with this warning. Just the chosen method
    // counts: a missing browser does not stop an HTTP job.
    if (job.method == QLatin1String("http") && !http_available)
        check.warning = missing_http();
    else if (job.method == QLatin1String("browser") && !browser_available)
        check.warning = missing_browser();
    return check;
}

}  // namespace zimbrel::app
