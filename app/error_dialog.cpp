/*
 * Picks the title and message of an error box by searching the worker's text for telling words.
 * The tests run from top to bottom and return at the first hit, so their order is part of the
 * result.
 */
#include "app/error_dialog.h"

namespace zimbrel::app {

QString invalid_selector_text() {
    return QStringLiteral("The selector syntax is invalid.\n\nPlease check your selector and try again.");
}

ErrorDialogText classify_error(const QString& error) {
    const QString lower = error.toLower();
    // Searches the lowered text, so each piece must be written in lower case or it can never
    // match.
    const auto has = [&lower](const char* piece) { return lower.contains(QLatin1String(piece)); };

    if (has("invalid selector")) {
        // The parser's own words say where the selector went wrong.
        QString reason = error;
        // "Scraping error: Invalid selector: x" is shown as "Invalid selector: x" below the
        // general message; a text without the prefix stays whole.
        if (reason.startsWith(QLatin1String("Scraping error: "))) reason.remove(0, qsizetype(qstrlen("Scraping error: ")));
        return {QStringLiteral("Invalid Selector"), invalid_selector_text(), reason};
    }
    if (has("no selector specified")) {
        return {QStringLiteral("No Selector"),
                QStringLiteral("Please enter a selector to specify what elements to scrape.")};
    }
    if (has("chrome")) {  // also covers "chromedriver"
        return {QStringLiteral("ChromeDriver Issue"),
                QStringLiteral("ChromeDriver not found or incompatible.\n"
                               "\n"
                               "Please install ChromeDriver:\n"
                               "\u2022 Windows: Download from googlechromelabs.github.io\n"
                               "\u2022 macOS: brew install chromedriver\n"
                               "\u2022 Linux: sudo apt-get install chromium chromium-driver")};
    }
    // Asked before "connection", so "Connection timeout" is reported as a timeout.
    if (has("timeout")) {
        return {QStringLiteral("Timeout Error"),
                QStringLiteral("Request timed out. The server took too long to respond.")};
    }
    if (has("connection")) {
        return {QStringLiteral("Connection Error"),
                QStringLiteral("Could not connect to the URL. Check your internet connection.")};
    }
    // The status codes are digits, so they are looked for as they are.
    if (error.contains(QLatin1String("403")) || has("forbidden")) {
        return {QStringLiteral("Access Forbidden"),
                QStringLiteral("The website blocked the request. Try enabling Stealth Headers.")};
    }
    if (error.contains(QLatin1String("404"))) {
        return {QStringLiteral("Page Not Found"), QStringLiteral("The URL does not exist (404 error).")};
    }
    // The raw text is the message itself here, so the informative part stays empty.
    return {QStringLiteral("Scraping Error"), error};
}

}  // namespace zimbrel::app
