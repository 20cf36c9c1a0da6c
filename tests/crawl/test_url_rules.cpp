// Which links a crawl follows: include and exclude globs over the URL, and the scope by
// host or by registrable domain across public suffixes.
#include <QtTest>

#include "engine/crawl/url_rules.h"

using zimbrel::crawl::registrable_domain;
using zimbrel::crawl::Scope;
using zimbrel::crawl::scope_named;
using zimbrel::crawl::ScopeCheck;
using zimbrel::crawl::UrlFilter;
using zimbrel::crawl::UrlGlob;

// The scope table stores Scope values in a QTest column and reads them back with QFETCH, which
// needs the type known to Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Scope)

class TestUrlRules : public QObject {
    Q_OBJECT

private slots:
    // A pattern has to cover the whole URL. A star takes any run of characters, slashes included
    // and possibly none; a question mark takes exactly one.
    void glob_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("matches");
        QTest::newRow("literal whole") << "http://h/a" << "http://h/a" << true;
        QTest::newRow("literal is not a prefix") << "http://h/a" << "http://h/ab" << false;
        QTest::newRow("literal is case sensitive") << "http://h/A" << "http://h/a" << false;
        QTest::newRow("star alone") << "*" << "http://h/" << true;
        QTest::newRow("star matches nothing too") << "http://h/*" << "http://h/" << true;
        QTest::newRow("folder") << "*/catalogue/*" << "http://h/catalogue/page-1.html" << true;
        QTest::newRow("folder needs both slashes") << "*/catalogue/*" << "http://h/catalogue" << false;
        QTest::newRow("query") << "*?sort=*" << "http://h/list?sort=price" << true;
        // A pattern cannot demand a literal question mark: ? accepts the X here just as it accepts
        // the real ? in the row above.
        QTest::newRow("question mark in the pattern is one character") << "*?sort=*" << "http://h/listXsort=price" << true;
        QTest::newRow("question mark needs a character") << "http://h/a?" << "http://h/a" << false;
        QTest::newRow("question mark is exactly one") << "http://h/a?" << "http://h/abc" << false;
        QTest::newRow("suffix") << "*.pdf" << "http://h/doc.pdf" << true;
        // With no star at the end, the last piece is tied to the end of the URL, so a trailing ?x
        // is enough to fail.
        QTest::newRow("suffix not in the middle") << "*.pdf" << "http://h/doc.pdf?x" << false;
        QTest::newRow("pieces in order") << "*a*b*c" << "xaybzc" << true;
        QTest::newRow("pieces out of order") << "*c*b*a" << "xaybzc" << false;
        // The first ab takes characters 0 and 1, leaving 2 and 3 for the last piece. A matcher
        // that let the first piece take the later ab would wrongly fail.
        QTest::newRow("leftmost piece leaves room for the last") << "*ab*ab" << "abab" << true;
        // The fixed pieces need four characters and aba has three. Checking only that it starts
        // with ab and ends with ba would use the b twice.
        QTest::newRow("first and last pieces may not overlap") << "ab*ba" << "aba" << false;
        QTest::newRow("double star") << "http://h/**/x" << "http://h/x" << false;
        QTest::newRow("double star spans") << "http://h/**x" << "http://h/x" << true;
        QTest::newRow("question marks with stars") << "*/p?ge-*.html" << "http://h/page-2.html" << true;
        // A dot stands for itself. Read as a regular expression it would match the x in axhtml.
        QTest::newRow("regex characters are literal") << "*.html" << "http://h/axhtml" << false;
        QTest::newRow("brackets are literal") << "*[1]*" << "http://h/a[1]" << true;
        // Only the refusal of a non-empty URL is checked here; no row tries an empty pattern on an
        // empty URL.
        QTest::newRow("empty pattern matches the empty url only") << "" << "http://h/" << false;
    }
    void glob() {
        QFETCH(QString, pattern);
        QFETCH(QString, url);
        QFETCH(bool, matches);
        QCOMPARE(UrlGlob(pattern).matches(url), matches);
    }

    // With no include patterns every URL counts as included; otherwise one of them has to match.
    // After that, a single matching exclude pattern is enough to refuse.
    void filter_data() {
        QTest::addColumn<QStringList>("include");
        QTest::addColumn<QStringList>("exclude");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        const QStringList catalogue{"*/catalogue/*"};
        const QStringList sort{"*?sort=*"};
        QTest::newRow("no patterns allow all") << QStringList{} << QStringList{} << "http://h/x" << true;
        QTest::newRow("included") << catalogue << QStringList{} << "http://h/catalogue/a" << true;
        QTest::newRow("not included") << catalogue << QStringList{} << "http://h/about" << false;
        QTest::newRow("any include suffices") << QStringList{"*/a/*", "*/b/*"} << QStringList{} << "http://h/b/1" << true;
        QTest::newRow("excluded") << QStringList{} << sort << "http://h/list?sort=price" << false;
        QTest::newRow("not excluded") << QStringList{} << sort << "http://h/list?page=2" << true;
        // The URL matches both lists, which makes this the row that fixes which list has the last
        // word.
        QTest::newRow("exclude wins over include") << catalogue << sort << "http://h/catalogue/?sort=a" << false;
        QTest::newRow("any exclude suffices") << QStringList{} << QStringList{"*.pdf", "*.zip"} << "http://h/f.zip" << false;
    }
    void filter() {
        QFETCH(QStringList, include);
        QFETCH(QStringList, exclude);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(UrlFilter(include, exclude).allows(url), allowed);
    }

    // The scope travels as an int so that -1 can stand for a refused name. This works only while
    // the enumerators of Scope are not negative.
    void scope_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("scope");  // -1: refused
        QTest::newRow("same-host") << "same-host" << int(Scope::SameHost);
        QTest::newRow("same-domain") << "same-domain" << int(Scope::SameDomain);
        QTest::newRow("any") << "any" << int(Scope::Any);
        // Names are matched exactly, with no folding of case.
        QTest::newRow("upper case") << "Same-Host" << -1;
        QTest::newRow("underscore") << "same_host" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void scope_names() {
        QFETCH(QString, name);
        QFETCH(int, scope);
        const std::optional<Scope> named = scope_named(name);
        // This comparison comes first because it ends the test on a mismatch. For a refused name,
        // named is empty and must not be dereferenced, hence the condition on the next check.
        QCOMPARE(named.has_value(), scope >= 0);
        if (named) QCOMPARE(int(*named), scope);
    }

    // The registrable domain is the public suffix plus one more label. A host with no such label,
    // or an address, is expected back whole.
    void registrable_domains_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::newRow("plain") << "www.example.com" << "example.com";
        QTest::newRow("the domain itself") << "example.com" << "example.com";
        // The suffix is co.uk, so three labels are kept. Always keeping the last two would return
        // co.uk and join unrelated sites.
        QTest::newRow("under a two-label suffix") << "a.example.co.uk" << "example.co.uk";
        QTest::newRow("deep under a two-label suffix") << "x.y.example.co.uk" << "example.co.uk";
        QTest::newRow("a public suffix itself") << "co.uk" << "co.uk";
        // github.io counts as a suffix although it is a private domain, so each name directly
        // under it is a domain of its own.
        QTest::newRow("a private suffix") << "me.github.io" << "me.github.io";
        QTest::newRow("one label") << "localhost" << "localhost";
        // An address must not be split at its dots; keeping two labels would give 0.1.
        QTest::newRow("ipv4") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("ipv6") << "[::1]" << "[::1]";
        // The dot that marks a fully qualified name is dropped, so both spellings of a host give
        // the same domain.
        QTest::newRow("final dot") << "www.example.com." << "example.com";
    }
    void registrable_domains() {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QCOMPARE(registrable_domain(host), domain);
    }

    // Each row gives a scope, the start URLs and one link. The start URLs alone define what is
    // inside; the link is judged against them.
    void scope_data() {
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        const QStringList uk{"https://a.example.co.uk/start"};
        const QStringList com{"http://www.example.com/"};
        QTest::newRow("same host") << Scope::SameHost << com << "http://www.example.com/x" << true;
        // Only the host is compared, after lowering; scheme and port may differ.
        QTest::newRow("same host, other case and port") << Scope::SameHost << com << "HTTPS://WWW.example.com:8443/x" << true;
        QTest::newRow("same host refuses a sibling") << Scope::SameHost << com << "http://shop.example.com/" << false;
        QTest::newRow("same host refuses the parent") << Scope::SameHost << com << "http://example.com/" << false;
        // The link matches the second start URL, so one match among the start URLs is enough.
        QTest::newRow("same host of any start url") << Scope::SameHost << QStringList{"http://a.test/", "http://b.test/"}
                                                    << "http://b.test/x" << true;
        QTest::newRow("same domain takes a sibling") << Scope::SameDomain << com << "http://shop.example.com/" << true;
        QTest::newRow("same domain takes the parent") << Scope::SameDomain << com << "http://example.com/" << true;
        QTest::newRow("same domain across a public suffix") << Scope::SameDomain << uk << "http://b.example.co.uk/" << true;
        // The two hosts share only the suffix co.uk. Their registrable domains are example.co.uk
        // and other.co.uk, so the link is outside.
        QTest::newRow("same domain refuses another domain under the suffix")
            << Scope::SameDomain << QStringList{"http://example.co.uk/"} << "http://other.co.uk/" << false;
        QTest::newRow("same domain refuses the suffix itself") << Scope::SameDomain << uk << "http://co.uk/" << false;
        // The host begins with the start domain, but its labels count from the right and place it
        // under evil.test. A search for example.com in the text would accept it.
        QTest::newRow("same domain refuses a look-alike") << Scope::SameDomain << com << "http://example.com.evil.test/" << false;
        QTest::newRow("same domain on private suffixes") << Scope::SameDomain << QStringList{"https://me.github.io/"}
                                                         << "https://you.github.io/" << false;
        QTest::newRow("same domain, ip address is the whole host") << Scope::SameDomain << QStringList{"http://127.0.0.1:8080/"}
                                                                   << "http://127.0.0.1/x" << true;
        QTest::newRow("same domain, other ip address") << Scope::SameDomain << QStringList{"http://127.0.0.1/"}
                                                       << "http://127.0.0.2/" << false;
        // Both addresses end in 0.1, so treating them as names and keeping two labels would make
        // them equal.
        QTest::newRow("same domain, ip address shares no suffix") << Scope::SameDomain << QStringList{"http://10.0.0.1/"}
                                                                  << "http://20.0.0.1/" << false;
        // A single label is its own domain, and the differing ports play no part.
        QTest::newRow("same domain, single label") << Scope::SameDomain << QStringList{"http://localhost:1/"}
                                                   << "http://localhost:2/" << true;
        QTest::newRow("same domain, single labels differ") << Scope::SameDomain << QStringList{"http://localhost/"}
                                                           << "http://otherhost/" << false;
        QTest::newRow("any") << Scope::Any << com << "https://elsewhere.test/" << true;
        // Even the widest scope keeps to http and https.
        QTest::newRow("any refuses another scheme") << Scope::Any << com << "ftp://elsewhere.test/" << false;
        QTest::newRow("same host refuses a relative url") << Scope::SameHost << com << "/x" << false;
        // A mailto URL yields no host, so nothing can match. A start list without a usable URL
        // refuses links instead of allowing them all.
        QTest::newRow("no usable start url") << Scope::SameHost << QStringList{"mailto:a@b"} << "http://b/" << false;
    }
    // The check is built anew from each row's scope and start URLs, so no row depends on an
    // earlier one.
    void scope() {
        QFETCH(Scope, scope);
        QFETCH(QStringList, start);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ScopeCheck(scope, start).allows(url), allowed);
    }
};

QTEST_GUILESS_MAIN(TestUrlRules)
#include "test_url_rules.moc"
