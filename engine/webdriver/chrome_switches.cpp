/*
 * Builds the arguments for Chrome; the root check stands apart and its answer is passed in, so
 * either list can be had under any account.
 */
#include "engine/webdriver/chrome_switches.h"

#include "engine/http/http_session.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zimbrel::webdriver {

QStringList chrome_switches(bool as_root) {
    QStringList args{QStringLiteral("--headless")};
    if (as_root) args.append(QStringLiteral("--no-sandbox"));
    // Moves shared memory out of /dev/shm, which is often too small in containers.
    args.append(QStringLiteral("--disable-dev-shm-usage"));
    args.append(QStringLiteral("--disable-gpu"));
    args.append(QStringLiteral("--window-size=1920,1080"));
    args.append(QStringLiteral("user-agent=") + QString::fromLatin1(http::browser_user_agent()));
    return args;
}

bool running_as_root() {
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

}  // namespace zimbrel::webdriver
