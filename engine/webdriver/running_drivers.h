#pragma once

#include <QtGlobal>

namespace zimbrel::webdriver {

// Ends at once every ChromeDriver this process runs, with the browsers it started. For a
// program that must exit while a browser job is still inside a long WebDriver command
// (a page that never finishes loading): the command then fails and the job ends, instead
// of leaving the driver and the browser behind the program. Safe from any thread.
void end_all_drivers_now() noexcept;

// The ChromeDriver process of a job, known to end_all_drivers_now while it is running.
// Its owner unregisters it before reaping it, so a registered pid is never reused.
void register_driver(qint64 pid);
void unregister_driver(qint64 pid);

}  // namespace zimbrel::webdriver
