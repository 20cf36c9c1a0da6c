#pragma once

#include <QString>

namespace zimbrel::webdriver {

// The longest temporary folder handed to ChromeDriver as is. Chromium makes its profile's
// singleton socket at TMPDIR/.org.chromium.Chromium.XXXXXX/SingletonSocket (Google
// Chrome's name is shorter), and a Unix socket's path holds at most 108 bytes: Chromium
// 156 starts with a TMPDIR of 62 bytes and fails with 63.
inline constexpr qsizetype kChromeTempLimit = 60;

// The temporary folder that ChromeDriver and Chrome are given: the driver's own folder,
// or, when its path is too long for Chrome's sockets, a symbolic link to it with a short
// name in /tmp. Through the link, Chrome's profile and sockets still live in the driver's
// folder and go with it; only the link itself is left to remove. Unix only: elsewhere it
// is always the folder itself. Used from one thread.
class ChromeTempPath {
public:
    // Throws DriverFailure when a link is needed and none can be made.
    explicit ChromeTempPath(const QString& folder);
    ChromeTempPath(const ChromeTempPath&) = delete;
    ChromeTempPath& operator=(const ChromeTempPath&) = delete;
    ~ChromeTempPath() { remove(); }

    // What ChromeDriver gets as its temporary folder.
    const QString& path() const { return path_; }
    // The link made in /tmp, empty when the folder was short enough.
    const QString& link() const { return link_; }
    // Removes the link (never what it points to). Safe to call again.
    void remove() noexcept;

private:
    QString path_;
    QString link_;
};

// The name a link is made from: "zimbrel-link-<pid>-" and six random letters or digits.
QString chrome_temp_link_prefix();

}  // namespace zimbrel::webdriver
