#include "engine/crawl/robots.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace zimbrel::crawl {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

QByteArrayView trimmed(QByteArrayView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Octets that a URI never holds as themselves: controls, space, non-ASCII and the few
// printable ones RFC 3986 leaves out of both its character sets.
bool must_be_escaped(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return true;
    default: return false;
    }
}

void append_escape(QByteArray& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append('%');
    out.append(kHex[c >> 4]);
    out.append(kHex[c & 15]);
}

// The form in which rule patterns and paths are compared (RFC 9309, 2.2.2): octets that a
// URI must escape are escaped, an escaped unreserved character is decoded, other escapes
// get upper-case hex digits, and reserved characters stay as they are written, since
// RFC 3986 does not make "/" and "%2F" the same. "*" and "$" are written "%2A" and "%24"
// so that the literal characters cannot be taken for the pattern's wildcards; a
// pattern's own "*" wildcards stay when `wildcards` is set.
QByteArray comparable(QByteArrayView text, bool wildcards) {
    QByteArray out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
            const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
            if (low < 0) {
                append_escape(out, c);
                continue;
            }
            const auto decoded = static_cast<unsigned char>(high * 16 + low);
            if (is_unreserved(decoded))
                out.append(char(decoded));
            else
                append_escape(out, decoded);
            i += 2;
        } else if (c == '*') {
            if (wildcards)
                out.append('*');
            else
                append_escape(out, c);
        } else if (c == '$' || must_be_escaped(c)) {
            append_escape(out, c);
        } else {
            out.append(char(c));
        }
    }
    return out;
}

bool piece_at(const QByteArray& path, qsizetype at, const QByteArray& piece) {
    return at + piece.size() <= path.size() && std::equal(piece.begin(), piece.end(), path.begin() + at);
}

enum class Key { UserAgent, Allow, Disallow, CrawlDelay, Other };

// The keys by their spellings, the common misspellings included, as crawlers have long
// read them.
Key key_named(QByteArrayView name) {
    static constexpr const char* kUserAgent[] = {"user-agent", "useragent", "user agent"};
    static constexpr const char* kDisallow[] = {"disallow", "dissallow", "dissalow", "disalow", "diasllow", "disallaw"};
    static constexpr const char* kCrawlDelay[] = {"crawl-delay", "crawl delay"};
    auto is = [name](const auto& spellings) {
        return std::any_of(std::begin(spellings), std::end(spellings), [name](const char* spelling) {
            return name.compare(QByteArrayView(spelling), Qt::CaseInsensitive) == 0;
        });
    };
    if (is(kUserAgent)) return Key::UserAgent;
    if (name.compare(QByteArrayView("allow"), Qt::CaseInsensitive) == 0) return Key::Allow;
    if (is(kDisallow)) return Key::Disallow;
    if (is(kCrawlDelay)) return Key::CrawlDelay;
    return Key::Other;
}

struct Line {
    Key key = Key::Other;
    QByteArrayView value;
};

// "key: value", or, without the colon, a known key and its value after white space.
Line split_line(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    if (colon >= 0) return {key_named(trimmed(line.first(colon))), trimmed(line.sliced(colon + 1))};
    // Keys may hold one space ("user agent"), so each of the first two gaps is tried.
    qsizetype gap = 0;
    for (int tries = 0; tries < 2; ++tries) {
        while (gap < line.size() && !is_space(line[gap])) ++gap;
        if (gap == line.size()) break;
        const Key key = key_named(line.first(gap));
        if (key != Key::Other) return {key, trimmed(line.sliced(gap))};
        while (gap < line.size() && is_space(line[gap])) ++gap;
    }
    return {};
}

// How a user-agent line names a crawler: its product token is the run of letters,
// "-" and "_" it starts with ("Zimbrel/1.0" names Zimbrel), and "*" names every crawler.
enum class Agent { Us, Everyone, Other };

Agent agent_named(QByteArrayView value, QByteArrayView product_token) {
    if (value.startsWith('*') && (value.size() == 1 || is_space(value[1]))) return Agent::Everyone;
    qsizetype end = 0;
    while (end < value.size()) {
        const char c = value[end];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_')) break;
        ++end;
    }
    if (end > 0 && value.first(end).compare(product_token, Qt::CaseInsensitive) == 0) return Agent::Us;
    return Agent::Other;
}

struct Group {
    bool us = false;
    bool everyone = false;
    std::vector<std::pair<bool, QByteArray>> rules;  // allow, pattern as written
    std::optional<double> crawl_delay;
};

}  // namespace

bool RobotsRules::Rule::matches(const QByteArray& path) const {
    const QByteArray& first = pieces.front();
    if (!piece_at(path, 0, first)) return false;
    if (pieces.size() == 1) return !anchored || path.size() == first.size();
    // Each middle piece takes its leftmost place, which leaves the most room for those
    // after it.
    qsizetype at = first.size();
    const size_t last = pieces.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        if (pieces[i].isEmpty()) continue;
        const qsizetype found = path.indexOf(pieces[i], at);
        if (found < 0) return false;
        at = found + pieces[i].size();
    }
    const QByteArray& tail = pieces[last];
    if (anchored) return path.size() - tail.size() >= at && piece_at(path, path.size() - tail.size(), tail);
    return tail.isEmpty() || path.indexOf(tail, at) >= 0;
}

RobotsRules RobotsRules::parse(const QByteArray& body, QStringView product_token) {
    QByteArrayView text(body);
    if (text.size() > kRobotsReadLimit) {
        // A line cut at the limit could say less than it does whole ("Disallow: /" read
        // as "Disallow:"), so the line that runs past the limit is dropped with the rest.
        text = text.first(kRobotsReadLimit);
        const qsizetype end = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
        text = text.first(end + 1);
    }
    if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
    const QByteArray token = product_token.toLatin1();

    std::vector<Group> groups;
    // Consecutive user-agent lines open one group; the first rule after them closes the
    // run, so that the next user-agent line opens a new group.
    bool in_agent_lines = false;
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        QByteArrayView raw = text.sliced(begin, end - begin);
        begin = end + 1;
        const qsizetype hash = raw.indexOf('#');
        if (hash >= 0) raw = raw.first(hash);
        raw = trimmed(raw);
        if (raw.isEmpty()) continue;
        const Line line = split_line(raw);
        switch (line.key) {
        case Key::UserAgent: {
            if (!in_agent_lines) groups.emplace_back();
            in_agent_lines = true;
            const Agent agent = agent_named(line.value, token);
            groups.back().us |= agent == Agent::Us;
            groups.back().everyone |= agent == Agent::Everyone;
            break;
        }
        case Key::Allow:
        case Key::Disallow:
            // Rules before the first user-agent line belong to no group.
            if (groups.empty()) break;
            in_agent_lines = false;
            // An empty pattern matches nothing ("Disallow:" allows everything).
            if (!line.value.isEmpty())
                groups.back().rules.emplace_back(line.key == Key::Allow, line.value.toByteArray());
            break;
        case Key::CrawlDelay: {
            if (groups.empty()) break;
            in_agent_lines = false;
            bool ok = false;
            const double seconds = line.value.toByteArray().toDouble(&ok);
            if (ok && std::isfinite(seconds) && seconds >= 0) groups.back().crawl_delay = seconds;
            break;
        }
        case Key::Other:
            // Sitemap, Host and anything unknown: outside the groups' structure.
            break;
        }
    }

    // The groups that name the crawler, merged; else those of "*"; else no rules at all.
    const bool named = std::any_of(groups.begin(), groups.end(), [](const Group& group) { return group.us; });
    RobotsRules result;
    for (const Group& group : groups) {
        if (!(named ? group.us : group.everyone)) continue;
        if (group.crawl_delay) result.crawl_delay_ = group.crawl_delay;
        for (const auto& [allow, written] : group.rules) {
            QByteArrayView pattern(written);
            Rule rule;
            rule.allow = allow;
            // "$" ends the pattern only as its last character; anywhere else it is itself.
            rule.anchored = pattern.endsWith('$');
            if (rule.anchored) pattern.chop(1);
            QByteArray form = comparable(pattern, true);
            // Paths start with "/"; a pattern that starts otherwise is read as if it did.
            if (!form.startsWith('/') && !form.startsWith('*')) form.prepend('/');
            rule.length = form.size() + (rule.anchored ? 1 : 0);
            for (const QByteArray& piece : form.split('*')) rule.pieces.push_back(piece);
            result.rules_.push_back(std::move(rule));
        }
    }
    return result;
}

RobotsRules RobotsRules::allow_all() { return {}; }

RobotsRules RobotsRules::deny_all() {
    RobotsRules rules;
    rules.deny_all_ = true;
    return rules;
}

bool RobotsRules::allowed(const QString& path_and_query) const {
    if (deny_all_) return false;
    if (rules_.empty()) return true;
    QByteArray path = comparable(path_and_query.toUtf8(), false);
    if (!path.startsWith('/')) path.prepend('/');
    // The robots.txt itself is always allowed.
    if (path == "/robots.txt") return true;
    const Rule* best = nullptr;
    for (const Rule& rule : rules_) {
        if (best && (rule.length < best->length || (rule.length == best->length && !rule.allow))) continue;
        if (rule.matches(path)) best = &rule;
    }
    return !best || best->allow;
}

RobotsRules rules_for_status(long http_status, const QByteArray& body) {
    if (http_status >= 200 && http_status < 300) return RobotsRules::parse(body);
    if (http_status >= 300 && http_status < 500) return RobotsRules::allow_all();
    return RobotsRules::deny_all();
}

}  // namespace zimbrel::crawl
