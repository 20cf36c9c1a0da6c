#include "engine/webdriver/chrome_browser.h"

#include "engine/webdriver/webdriver_error.h"

namespace zimbrel::webdriver {

namespace {
// Delete Session answers at once from a driver that is not inside a command.
constexpr std::chrono::milliseconds kStoppedDeleteLimit{1000};
}  // namespace

ChromeBrowser::ChromeBrowser(const QStringList& chrome_args, CommandInterrupt* interrupt)
    : interrupt_(interrupt), driver_(interrupt) {
    // When New Session fails, driver_ is destroyed on the way out and takes down whatever
    // Chrome it may have begun to start; when the refusal of downloads fails, the session
    // goes first. No page is loaded before downloads are refused.
    session_.emplace(driver_.endpoint(), chrome_args);
    session_->deny_downloads();
}

ChromeBrowser::~ChromeBrowser() {
    try {
        quit();
    } catch (...) {
    }
}

void ChromeBrowser::quit() {
    std::optional<WebDriverError> failure;
    // Delete Session already makes Chrome exit.
    driver_.note_helpers();
    if (session_) {
        JsonEndpoint& endpoint = driver_.endpoint();
        if (endpoint.cut_short()) {
            // The driver would answer Delete Session only after the command a stop cut
            // short; ending the driver closes the browser instead.
            session_->abandon();
        } else {
            // The quit is what a stop leads to: it must not be cut short itself.
            endpoint.interrupt_with(nullptr);
            const bool stopped = interrupt_ && interrupt_->interrupted();
            try {
                session_->remove(stopped ? kStoppedDeleteLimit : kDeleteLimit);
            } catch (const WebDriverError& error) {
                failure = error;
            }
        }
        session_.reset();
    }
    driver_.end();
    if (failure) throw *failure;
}

}  // namespace zimbrel::webdriver
