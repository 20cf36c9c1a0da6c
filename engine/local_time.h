#pragma once

namespace zimbrel {

// Every item reads the local time. With TZ unset, glibc looks at /etc/localtime again
// (a stat()) on each reading, which costs more than building the item; naming that same
// zone explicitly makes it read once. Call at the start of main, before any thread.
void read_local_zone_once();

}  // namespace zimbrel
