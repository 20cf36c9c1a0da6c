#include "engine/webdriver/chrome_browser.h"

#include "engine/webdriver/webdriver_error.h"

namespace zimbrel::webdriver {

ChromeBrowser::ChromeBrowser(const QStringList& chrome_args) {
    // When New Session fails, driver_ is destroyed on the way out and takes down whatever
    // Chrome it may have begun to start.
    session_.emplace(driver_.endpoint(), chrome_args);
}

ChromeBrowser::~ChromeBrowser() {
    try {
        quit();
    } catch (...) {
    }
}

void ChromeBrowser::quit() {
    std::optional<WebDriverError> failure;
    if (session_) {
        try {
            session_->remove();
        } catch (const WebDriverError& error) {
            failure = error;
        }
        session_.reset();
    }
    driver_.end();
    if (failure) throw *failure;
}

}  // namespace zimbrel::webdriver
