#pragma once

#include <atomic>

namespace zimbrel {

// Whether the HTTP client with the HTML parser, and the WebDriver client, can be used:
// the second also needs a ChromeDriver, looked for as the program starts. Settled before
// the window is built and read from any thread afterwards. They are
// atomics only so that tests can take the absence paths before creating a window or a
// worker; the program itself never writes them.
extern std::atomic_bool HTTP_AVAILABLE;
extern std::atomic_bool BROWSER_AVAILABLE;

}  // namespace zimbrel
