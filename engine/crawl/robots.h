#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace zimbrel::crawl {

// The most of a robots.txt that is read; the rest is ignored (RFC 9309 asks crawlers to
// read at least 500 KiB).
inline constexpr qsizetype kRobotsReadLimit = 500 * 1024;

// The rules of one robots.txt for one crawler (RFC 9309): the groups whose user-agent is
// the crawler's product token, merged, or else those of "*"; within them the longest
// matching pattern decides, an allow winning a tie.
class RobotsRules {
public:
    // Parses a robots.txt body, tolerantly: a UTF-8 BOM, any of CR, LF and CRLF as line
    // ends, comments, a missing colon after a known key and unknown lines are all accepted.
    static RobotsRules parse(const QByteArray& body, QStringView product_token = u"Zimbrel");
    static RobotsRules allow_all();
    static RobotsRules deny_all();

    // Whether the crawler may fetch a URL by its path and query ("/a/b?c=d"; empty is "/"),
    // as a normalised URL writes them.
    bool allowed(const QString& path_and_query) const;
    // The Crawl-delay of the chosen groups in seconds, when one is given.
    std::optional<double> crawl_delay() const { return crawl_delay_; }

private:
    struct Rule {
        // The pattern in the form that paths are compared in, cut at its wildcards: the
        // path must start with the first piece and hold the others in order after it.
        std::vector<QByteArray> pieces;
        bool anchored = false;  // ended by "$": the last piece must end the path
        bool allow = false;
        qsizetype length = 0;  // octets of the pattern, for the most specific match
        bool matches(const QByteArray& path) const;
    };

    std::vector<Rule> rules_;
    std::optional<double> crawl_delay_;
    bool deny_all_ = false;
};

// The rules that a robots.txt fetch gives by its final status: a 2xx body is parsed, a
// 3xx (redirects that did not end) or a 4xx allows everything, and a 5xx or no answer at
// all (status 0) allows nothing.
RobotsRules rules_for_status(long http_status, const QByteArray& body);

}  // namespace zimbrel::crawl
