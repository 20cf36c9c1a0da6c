#pragma once

#include <QStringList>
#include <optional>

#include "engine/webdriver/chromedriver_process.h"
#include "engine/webdriver/webdriver_session.h"

namespace zimbrel::webdriver {

// The headless Chrome of one browser job: a ChromeDriver of its own and one session in
// it. The browser is quit on every way out; quit() reports a failing Delete Session, the
// destructor swallows it. Either way the driver and everything it started are ended.
class ChromeBrowser {
public:
    // Starts ChromeDriver and opens a session with these Chrome arguments, in which the
    // browser refuses downloads. On failure
    // nothing is left running. With an interrupt, a stop ends whatever command runs at
    // once (CommandInterrupted) and the quit that follows hurries.
    explicit ChromeBrowser(const QStringList& chrome_args, CommandInterrupt* interrupt = nullptr);
    ChromeBrowser(const ChromeBrowser&) = delete;
    ChromeBrowser& operator=(const ChromeBrowser&) = delete;
    ~ChromeBrowser();

    WebDriverSession& session() { return *session_; }

    // Delete Session, then the driver ended and reaped. A failing Delete Session is thrown
    // only after the driver is gone. Safe to call again.
    void quit();

private:
    CommandInterrupt* interrupt_;
    ChromeDriverProcess driver_;
    std::optional<WebDriverSession> session_;
};

}  // namespace zimbrel::webdriver
