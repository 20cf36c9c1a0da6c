#pragma once

#include <QString>

namespace zimbrel {

// The settings of one job. A field left unset reads as its default.
struct ScrapeConfig {
    QString url;
    QString method = QStringLiteral("http");         // "http" or "browser"
    QString selector_type = QStringLiteral("css");   // "css", "xpath" or "regex"
    QString selector;
    bool use_headers = false;
    bool follow_links = false;
    int max_depth = 1;  // 1 to 5
    int delay = 0;      // seconds before each followed link, 0 to 10

    bool operator==(const ScrapeConfig&) const = default;
};

}  // namespace zimbrel
