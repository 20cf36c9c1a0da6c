#include "app/settings_texts.h"

#include "app/components.h"
#include "common/identity.h"

namespace zimbrel::app {

namespace {

QString installed(bool available) {
    return available ? QStringLiteral("\u2705 Installed") : QStringLiteral("\u274C Not Installed");
}

const char* const kFeatures[] = {
    "CSS, XPath, and Regex selectors",
    "Anti-detection headers",
    "Link following with depth control",
    "Export to JSON, CSV, SQLite",
};

QString methods_feature() {
    return QStringLiteral("Multiple scraping methods (%1)").arg(method_names());
}

}  // namespace

QList<PageLine> dependency_lines(bool http_available, bool browser_available) {
    QList<PageLine> lines{
        {http_components() + QStringLiteral(": ") + installed(http_available)},
        {browser_components() + QStringLiteral(": ") + installed(browser_available)},
    };
    if (!http_available || !browser_available)
        lines.append({QStringLiteral("\nInstall missing dependencies:"), LineRole::Header});
    if (!http_available) lines.append({QStringLiteral("  ") + http_install_command()});
    if (!browser_available) lines.append({QStringLiteral("  ") + browser_install_command()});
    return lines;
}

QList<PageLine> about_lines(bool on_windows) {
    QList<PageLine> lines{
        {QStringLiteral("%1 v%2").arg(QLatin1String(APP_NAME), QLatin1String(VERSION))},
        {QLatin1String(ORG_NAME)},
        {QStringLiteral("\nAdvanced web scraping tool with:")},
        {QStringLiteral("\u2022 ") + methods_feature()},
    };
    for (const char* feature : kFeatures) lines.append({QStringLiteral("\u2022 ") + QLatin1String(feature)});
    if (on_windows) {
        lines.append({QStringLiteral("\n\u26A0 Windows Icon Note:"), LineRole::GreenHeader});
        lines.append({QStringLiteral("To see the skull icon in the taskbar,")});
        lines.append({QStringLiteral("the program must be built as the packaged Windows executable with CMake:")});
        lines.append({QStringLiteral("  cmake -P cmake/dist.cmake")});
        lines.append({QStringLiteral("Then run the .exe from the dist/ folder.")});
    }
    return lines;
}

QString about_html() {
    QString html = QStringLiteral("<h2>%1</h2><p>Version %2</p><p>%3</p><br>"
                                  "<p>Advanced web scraping tool with support for:</p><ul>")
                       .arg(QLatin1String(APP_NAME), QLatin1String(VERSION), QLatin1String(ORG_NAME));
    html += QStringLiteral("<li>") + methods_feature() + QStringLiteral("</li>");
    for (const char* feature : kFeatures) html += QStringLiteral("<li>%1</li>").arg(QLatin1String(feature));
    return html + QStringLiteral("</ul>");
}

}  // namespace zimbrel::app
