#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zimbrel {

// A page's URL, kept parsed and as text, for resolving the many links of the page.
class PageBase {
public:
    explicit PageBase(const QString& page_url);

    // The reference resolved against the page as QUrl::resolved does (RFC 3986, section
    // 5), fully encoded. Plain references, the bulk of a page's links, are joined as text
    // without QUrl, which takes a microsecond for each; the answer is the same.
    QString resolve(const QString& reference) const;
    // The same for a plain reference only; none for any other.
    std::optional<QString> resolve_plain(const QString& reference) const;

    const QUrl& url() const { return url_; }

private:
    QUrl url_;
    QString text_;
    // For the text path: the base is plain ASCII with no escapes, and these are the ends of
    // its scheme and authority, and of its path's last slash; 0 when the base is not plain.
    qsizetype authority_end_ = 0;
    qsizetype directory_end_ = 0;
    qsizetype query_start_ = 0;  // where '?' or '#' or the end is
};

}  // namespace zimbrel
