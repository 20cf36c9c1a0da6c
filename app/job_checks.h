#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "engine/scrape_config.h"

namespace zimbrel::app {

// The scraper page's inputs as the user left them, untrimmed.
struct JobInputs {
    QString url_text;
    int method_index = 0;  // 0 is the HTTP method, anything else the browser
    QString selector_type_text;
    QString selector_text;
    bool use_headers = true;
    bool follow_links = false;
    int max_depth = 1;
    int delay = 1;
};

// A refused start, as the warning box shows it.
struct StartWarning {
    QString title;
    QString text;
    bool operator==(const StartWarning&) const = default;
};

struct JobCheck {
    // The URL with "https://" put in front, for the URL box; set whenever the typed URL
    // had no scheme, also when a later check refuses the start.
    std::optional<QString> completed_url;
    // Set when the start is refused; config is then incomplete.
    std::optional<StartWarning> warning;
    ScrapeConfig config;
};

// Runs the start checks in their fixed order and builds the job from inputs that pass.
// The availability of the two methods is passed in so that the checks stay a pure
// function of what they are given.
JobCheck check_job(const JobInputs& inputs, bool http_available, bool browser_available);

// The scheme of a trimmed URL, lower-cased ("http", "file", "mailto"), or empty when it
// has none. Schemes are case-insensitive; "host:8080/x" has none, the colon starting a port.
QString url_scheme(const QString& trimmed_url);

// "https://" in front of a trimmed URL that has no scheme; nullopt when it has one, of
// any kind (the start check refuses those other than http and https).
std::optional<QString> completed_url(const QString& trimmed_url);

// A worker's error text for a job whose "https://" the start check put in front: when the
// server answered TLS with plain HTTP ("wrong version number"), the text suggests the
// http:// address. Any other text comes back unchanged.
QString with_completion_hint(const QString& error, const QString& completed_url);

// "css", "xpath" or "regex" from the selector-type entry's text.
QString selector_type_key(const QString& entry_text);

// The look-alike quote characters that a CSS selector must not hold (they come from word
// processors and keyboard layouts and never parse), each once, in a fixed order.
QStringList invalid_css_characters(const QString& selector);

}  // namespace zimbrel::app
