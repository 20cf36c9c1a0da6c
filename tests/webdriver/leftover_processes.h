#pragma once

#include <QStringList>

namespace zimbrel::testing {

// Makes this process the reaper of its orphaned descendants, so that a Chrome helper whose
// parent died is still found below this process instead of under init.
void adopt_orphans();

// The processes below this one that still run, one "pid name: command line" each, plus
// every child ChromeDriver that ended but was never reaped. Dead orphans adopted by this
// process are reaped on the way.
QStringList leftover_processes();

}  // namespace zimbrel::testing
