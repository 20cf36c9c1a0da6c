#include "app/job_checks.h"

#include "app/components.h"
#include "app/error_dialog.h"
#include "engine/css/selector.h"
#include "engine/failure.h"
#include "engine/regex_items.h"

namespace zimbrel::app {

namespace {

StartWarning missing_url() {
    return {QStringLiteral("Error"), QStringLiteral("Please enter a URL")};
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
    return {QStringLiteral("Invalid Characters in Selector"),
            QStringLiteral("Your selector contains invalid characters: ") + found.join(QStringLiteral(", ")) +
                QStringLiteral("\n\nCurrent selector: ") + selector +
                QStringLiteral("\n\n"
                               "Please use only standard ASCII characters:\n"
                               "\u2022 Single quotes: '\n"
                               "\u2022 Double quotes: \"\n"
                               "\u2022 Regular punctuation")};
}

StartWarning invalid_selector(const QString& reason) {
    return {QStringLiteral("Invalid Selector"), invalid_selector_text(), reason};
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

std::optional<QString> completed_url(const QString& trimmed_url) {
    if (trimmed_url.startsWith(QLatin1String("http://")) || trimmed_url.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return QStringLiteral("https://") + trimmed_url;
}

QString selector_type_key(const QString& entry_text) {
    if (entry_text.contains(QLatin1String("CSS"))) return QStringLiteral("css");
    if (entry_text.contains(QLatin1String("XPath"))) return QStringLiteral("xpath");
    return QStringLiteral("regex");
}

QStringList invalid_css_characters(const QString& selector) {
    static const QChar kLookAlikes[] = {QChar(0x0060), QChar(0x00B4), QChar(0x2032)};
    QStringList found;
    for (const QChar c : kLookAlikes) {
        if (selector.contains(c)) found.append(QString(c));
    }
    return found;
}

QString selector_problem(const QString& type, const QString& selector) {
    try {
        if (type == QLatin1String("css")) css::Selector::parse(selector);
        // An empty text still has the pattern compiled, and nothing to search.
        if (type == QLatin1String("regex")) regex_items(selector, QString(), QString());
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

JobCheck check_job(const JobInputs& inputs, bool http_available, bool browser_available) {
    JobCheck check;
    ScrapeConfig& job = check.config;

    job.url = inputs.url_text.trimmed();
    if (job.url.isEmpty()) {
        check.warning = missing_url();
        return check;
    }
    if ((check.completed_url = completed_url(job.url))) job.url = *check.completed_url;

    job.selector_type = selector_type_key(inputs.selector_type_text);
    job.selector = inputs.selector_text.trimmed();
    if (job.selector.isEmpty()) {
        check.warning = missing_selector();
        return check;
    }
    if (job.selector_type == QLatin1String("css")) {
        if (const QStringList found = invalid_css_characters(job.selector); !found.isEmpty()) {
            check.warning = invalid_characters(found, job.selector);
            return check;
        }
    }

    job.method = inputs.method_index == 0 ? QStringLiteral("http") : QStringLiteral("browser");
    // Refused before anything is fetched. Only the HTTP method runs the selector through
    // our engines; the browser judges its own selectors.
    if (job.method == QLatin1String("http")) {
        if (const QString problem = selector_problem(job.selector_type, job.selector); !problem.isEmpty()) {
            check.warning = invalid_selector(problem);
            return check;
        }
    }
    job.use_headers = inputs.use_headers;
    job.follow_links = inputs.follow_links;
    job.max_depth = inputs.max_depth;
    job.delay = inputs.delay;

    if (job.method == QLatin1String("http") && !http_available)
        check.warning = missing_http();
    else if (job.method == QLatin1String("browser") && !browser_available)
        check.warning = missing_browser();
    return check;
}

}  // namespace zimbrel::app
