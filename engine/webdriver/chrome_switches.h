#pragma once

#include <QStringList>

namespace zimbrel::webdriver {

// The Chrome command-line arguments of every browser job, in their order. "--no-sandbox"
// is passed only for root, whom Chromium refuses to run sandboxed; everyone else keeps the
// sandbox around whatever script a page brings. The user agent goes without leading
// dashes, as ChromeDriver accepts it.
QStringList chrome_switches(bool running_as_root);

// Whether this process runs with root's privileges (always false on Windows).
bool running_as_root();

}  // namespace zimbrel::webdriver
