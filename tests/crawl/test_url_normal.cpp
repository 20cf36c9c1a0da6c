// URL normalisation: the one form in which a crawl compares URLs, and the host it reads.
#include <QtTest>

#include "engine/crawl/url_normal.h"

using zimbrel::crawl::normalize_url;
using zimbrel::crawl::url_host;

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// which fills a table of rows. The test slot then runs once per row, so a pair has to be renamed
// together.
class TestUrlNormal : public QObject {
    Q_OBJECT

private slots:
    // An empty expected string means the URL is refused. normalize() relies on that convention to
    // decide whether a second pass makes sense.
    void normalize_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Scheme and host case.
        QTest::newRow("already normal") << "http://example.com/a/b?x=1" << "http://example.com/a/b?x=1";
        QTest::newRow("scheme upper case") << "HTTP://example.com/" << "http://example.com/";
        QTest::newRow("scheme mixed case https") << "HtTpS://example.com/" << "https://example.com/";
        QTest::newRow("host upper case") << "http://WWW.Example.COM/Path" << "http://www.example.com/Path";
        QTest::newRow("path and query case kept") << "http://h/A/B?Q=X" << "http://h/A/B?Q=X";
        // Lowering stops at the host: User:PW keeps its case although it stands in the same
        // authority part, because credentials can be case sensitive.
        QTest::newRow("user information kept as written") << "http://User:PW@Host/" << "http://User:PW@host/";
        // Ports.
        QTest::newRow("http default port") << "http://h:80/x" << "http://h/x";
        QTest::newRow("https default port") << "https://h:443/x" << "https://h/x";
        // Which port is the default depends on the scheme, so 443 goes only under https and 80
        // only under http.
        QTest::newRow("http port 443 kept") << "http://h:443/x" << "http://h:443/x";
        QTest::newRow("https port 80 kept") << "https://h:80/x" << "https://h:80/x";
        QTest::newRow("other port kept") << "http://h:8080/x" << "http://h:8080/x";
        // The port counts as a number, not as text: 0080 is 80, the http default, and disappears.
        QTest::newRow("default port with leading zeros") << "http://h:0080/" << "http://h/";
        QTest::newRow("empty port") << "http://h:/x" << "http://h/x";
        QTest::newRow("default port, no path") << "http://h:80" << "http://h/";
        QTest::newRow("ipv6 literal with default port") << "http://[::1]:80/" << "http://[::1]/";
        QTest::newRow("ipv6 literal with its port") << "http://[::1]:8080/" << "http://[::1]:8080/";
        QTest::newRow("ipv6 literal upper case") << "http://[FE80::1]/" << "http://[fe80::1]/";
        // Paths and fragments.
        QTest::newRow("empty path") << "http://h" << "http://h/";
        // The slash has to be inserted before the question mark; appended at the end, it would
        // become part of the query.
        QTest::newRow("empty path before a query") << "http://h?q=1" << "http://h/?q=1";
        QTest::newRow("empty path before a fragment") << "http://h#top" << "http://h/";
        QTest::newRow("fragment dropped") << "http://h/a#top" << "http://h/a";
        QTest::newRow("empty fragment dropped") << "http://h/a#" << "http://h/a";
        // The fragment starts at the first #, so the later ?d belongs to it and goes too, leaving
        // b=1 as the whole query.
        QTest::newRow("fragment after a query") << "http://h/a?b=1#c?d" << "http://h/a?b=1";
        QTest::newRow("dot segments kept") << "http://h/a/../b/./c" << "http://h/a/../b/./c";
        QTest::newRow("query order kept") << "http://h/?b=2&a=1&b=1" << "http://h/?b=2&a=1&b=1";
        // A bare ? stays while a bare # goes: an empty query is still sent to the server, a
        // fragment never is.
        QTest::newRow("empty query kept") << "http://h/a?" << "http://h/a?";
        // Escapes.
        QTest::newRow("unreserved escapes decoded") << "http://h/%7Euser/%41%62%2d%2E%5f%30" << "http://h/~user/Ab-._0";
        // Decoding %2f would add a path separator, and decoding %3d or %26 would change how the
        // query splits, so only the hex digits are raised.
        QTest::newRow("reserved escapes upper case") << "http://h/a%2fb?x=%3d%26" << "http://h/a%2Fb?x=%3D%26";
        QTest::newRow("non-ascii escapes upper case") << "http://h/caf%c3%a9" << "http://h/caf%C3%A9";
        QTest::newRow("space escape") << "http://h/a%20b" << "http://h/a%20b";
        QTest::newRow("escape in the query decoded") << "http://h/?q=%61" << "http://h/?q=a";
        // %zz has no hex digits and %4 has just one, so neither is an escape and both are copied
        // through unchanged.
        QTest::newRow("broken escape kept") << "http://h/%zz%4" << "http://h/%zz%4";
        QTest::newRow("percent at the end") << "http://h/a%" << "http://h/a%";
        // Decoding has to come before lowering: %41 becomes A, then a. The other order would leave
        // a capital in the host.
        QTest::newRow("escape in the host decoded and lowered") << "http://%41bc.example/" << "http://abc.example/";
        QTest::newRow("escape in the fragment does not matter") << "http://h/#%41" << "http://h/";
        // %25 is the percent sign itself. Decoded, it would give %41, which a second pass would
        // turn into A, so the result would no longer be stable.
        QTest::newRow("escaped percent stays escaped") << "http://h/%2541" << "http://h/%2541";
        // One change in an otherwise normal URL.
        QTest::newRow("only an escape in the user information") << "http://u%41@h/" << "http://uA@h/";
        // The rows in this group differ from normal form in a single detail, so a shortcut for
        // URLs that already look normal fails here if it overlooks that detail.
        QTest::newRow("only lower-case hex") << "http://h/a%2f" << "http://h/a%2F";
        QTest::newRow("only an empty port") << "http://h:/" << "http://h/";
        QTest::newRow("only a fragment") << "https://h/a?b#" << "https://h/a?b";
        // Lowering covers letters beyond ASCII, and the host is expected back as Unicode text, not
        // in an xn-- form.
        QTest::newRow("only a non-ascii host") << "http://\u00C4.example/" << "http://\u00E4.example/";
        QTest::newRow("normal with escapes and port") << "http://h:81/a%2Fb%20?q=%C3%A9" << "http://h:81/a%2Fb%20?q=%C3%A9";
        // Refused.
        QTest::newRow("relative reference") << "/a/b" << "";
        QTest::newRow("scheme-relative reference") << "//h/a" << "";
        QTest::newRow("other scheme") << "ftp://h/" << "";
        QTest::newRow("mailto") << "mailto:a@h" << "";
        QTest::newRow("no authority") << "http:/a" << "";
        QTest::newRow("empty host") << "http:///a" << "";
        QTest::newRow("empty host with user information") << "http://user@/a" << "";
        QTest::newRow("port not a number") << "http://h:8o/" << "";
        // Ports end at 65535, so this is the first value out of range.
        QTest::newRow("port too large") << "http://h:65536/" << "";
        QTest::newRow("unclosed ipv6 literal") << "http://[::1/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("space before the scheme") << " http://h/" << "";
    }
    void normalize() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(normalize_url(url), expected);
        // Normalising twice changes nothing.
        if (!expected.isEmpty()) QCOMPARE(normalize_url(expected), expected);
    }

    void spellings_of_one_page_meet_data() {
        QTest::addColumn<QStringList>("spellings");
        QTest::newRow("root") << QStringList{"http://h", "http://h/", "HTTP://H:80", "http://h:80/#x", "http://H/#"};
        QTest::newRow("escapes") << QStringList{"http://h/~a?b=%2F", "http://h/%7ea?b=%2f", "http://h/%7E%61?b=%2F#f"};
        QTest::newRow("https") << QStringList{"https://h.example/x", "https://H.EXAMPLE:443/x", "HTTPS://h.example/x#y"};
    }
    // QCOMPARE leaves the function at the first mismatch, so the spellings after a failing one are
    // not tried in that row.
    void spellings_of_one_page_meet() {
        QFETCH(QStringList, spellings);
        const QString first = normalize_url(spellings.first());
        // Without this check a row whose spellings were all refused would pass, since the empty
        // results equal each other.
        QVERIFY(!first.isEmpty());
        for (const QString& spelling : spellings) QCOMPARE(normalize_url(spelling), first);
    }

    void host_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "http://example.com/a" << "example.com";
        QTest::newRow("upper case, port and user") << "https://u:p@WWW.Example.com:8443/" << "www.example.com";
        QTest::newRow("no path") << "http://h" << "h";
        QTest::newRow("query right after the host") << "http://h?x" << "h";
        // The brackets stay part of the host, which keeps the colons of the address apart from the
        // one before the port.
        QTest::newRow("ipv6 literal") << "http://[::1]:8080/" << "[::1]";
        QTest::newRow("not http") << "ftp://h/" << "";
        QTest::newRow("bad port") << "http://h:x/" << "";
    }
    void host() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(url_host(url), expected);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUrlNormal)
#include "test_url_normal.moc"
