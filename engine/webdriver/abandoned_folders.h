#pragma once

#include <QString>

namespace zimbrel::webdriver {

// Each driver keeps its files (Chrome's profile, the driver's log) in a folder of the
// temporary folder, named for the program that made it. A program killed outright cannot
// remove it; on Windows nothing outside the program does either, so the next one does.

// The name a new driver folder is made from (a QTemporaryDir template).
QString browser_folder_template();

// Removes the driver folders in temp_root whose program is no longer running; a folder
// of a running program, or named in some other way, stays. Returns how many went.
int remove_abandoned_browser_folders(const QString& temp_root);

// Whether a process with this id exists (not necessarily the one that made a folder: an
// id that came back into use keeps that folder, which errs on the safe side).
bool process_is_running(qint64 pid);

}  // namespace zimbrel::webdriver
