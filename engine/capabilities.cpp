#include "engine/capabilities.h"

#include "engine/webdriver/chromedriver_process.h"

#ifndef ZIMBREL_WITH_BROWSER
#define ZIMBREL_WITH_BROWSER 0
#endif

namespace zimbrel {

// libcurl, the HTML parser and the selector engine are always linked in.
std::atomic_bool HTTP_AVAILABLE{true};
// The WebDriver client is linked in, but it can drive nothing without a ChromeDriver: the
// flag tells whether one is found when the program starts (beside it or on PATH).
std::atomic_bool BROWSER_AVAILABLE{ZIMBREL_WITH_BROWSER != 0 && webdriver::chromedriver_found()};

}  // namespace zimbrel
