#include "engine/capabilities.h"

#ifndef ZIMBREL_WITH_BROWSER
#define ZIMBREL_WITH_BROWSER 0
#endif

namespace zimbrel {

// libcurl, the HTML parser and the selector engine are always linked in.
std::atomic_bool HTTP_AVAILABLE{true};
std::atomic_bool BROWSER_AVAILABLE{ZIMBREL_WITH_BROWSER != 0};

}  // namespace zimbrel
