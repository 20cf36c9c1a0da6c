#pragma once

#include <QString>

// The names under which the window presents the two fetch methods and the components
// behind them, and the Debian commands that bring a missing component back. The settings
// page and the start checks use the same wording, so a user who meets one recognises the
// other.
namespace zimbrel::app {

// The HTTP method: libcurl fetches, our own HTML5 parser builds the tree, and our own
// selector engine queries it.
inline QString http_components() { return QStringLiteral("libcurl + HTML5 parser"); }
// The browser method: our own W3C WebDriver client driving headless Chromium through
// ChromeDriver.
inline QString browser_components() {
    return QStringLiteral("WebDriver client (Chromium + ChromeDriver)");
}

// Runtime packages of Debian 12; the encoding detector belongs to the HTML layer, whose
// parser is part of the program.
inline QString http_install_command() {
    return QStringLiteral("sudo apt-get install libcurl4 libuchardet0");
}
inline QString browser_install_command() {
    return QStringLiteral("sudo apt-get install chromium chromium-driver");
}

// Short names of the two methods, as the About texts list them.
inline QString method_names() { return QStringLiteral("HTTP/Browser"); }

}  // namespace zimbrel::app
