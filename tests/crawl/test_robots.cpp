// The robots.txt matcher: RFC 9309's own examples, then a table of the edges of its
// grammar, group choice, matching and the percent-encoding it compares in.
#include <QtTest>

#include "engine/crawl/robots.h"

using zimbrel::crawl::kRobotsReadLimit;
using zimbrel::crawl::RobotsRules;
using zimbrel::crawl::rules_for_status;

namespace {

// RFC 9309, section 5.1, as the RFC prints it (its last line included).
const QByteArray kSimpleExample =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n"
    "\n"
    "EOF\n";

// RFC 9309, section 5.2.
const QByteArray kLongestMatchExample =
    "User-Agent: foobot\n"
    "Allow: /example/page/\n"
    "Disallow: /example/page/disallowed.gif\n";

// Puts the rules in a group for everyone. Tests that ask as Zimbrel get these rules because the
// text names no Zimbrel group of its own.
QByteArray star(const QByteArray& rules) { return "User-agent: *\n" + rules; }

// The body starts with a zero octet, so its length must be passed explicitly; a constructor that
// looks for the terminator would see an empty text. The minus 1 leaves out the terminator that the
// compiler adds to the literal.
QByteArray binary_junk() {
    static constexpr char kBody[] = "\x00\xFF\xFE:\x01\nUser-agent: *\nDisallow: /a\n";
    return QByteArray(kBody, sizeof kBody - 1);
}

}  // namespace

// The two large tables share add_columns() and check(). Both stand outside the private slots, so
// Qt Test does not run them as tests of their own. The other tests bring their own columns.
class TestRobots : public QObject {
    Q_OBJECT

    void add_columns() {
        // Rows stream their values in this order and with these types, and check() fetches them by
        // these names, so a change here touches each row of both tables and check() itself.
        QTest::addColumn<QByteArray>("robots");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
    }
    // Parses the text anew for each row, with the row's token choosing the group, then asks about
    // one path. No state passes from row to row.
    void check() {
        QFETCH(QByteArray, robots);
        QFETCH(QString, token);
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        QCOMPARE(RobotsRules::parse(robots, token).allowed(path), allowed);
    }

private slots:
    void rfc_examples_data() {
        // Qt Test needs the columns before the first row is added.
        add_columns();
        const QByteArray& simple = kSimpleExample;
        // Two rules match: the disallow of "/" with 1 octet and the allow of the whole path with
        // 18. The longer one decides.
        QTest::newRow("5.1 foobot: its allowed page") << simple << "foobot" << "/example/page.html" << true;
        QTest::newRow("5.1 foobot: its allowed gif") << simple << "foobot" << "/example/allowed.gif" << true;
        QTest::newRow("5.1 foobot: everything else") << simple << "foobot" << "/example/other.html" << false;
        QTest::newRow("5.1 foobot: the root") << simple << "foobot" << "/" << false;
        // A crawler with a group of its own gets nothing from the star group, so only the disallow
        // of "/" is left to match.
        QTest::newRow("5.1 foobot: not the * group's allow") << simple << "foobot" << "/publications/" << false;
        QTest::newRow("5.1 the token in other case") << simple << "FooBot" << "/example/page.html" << true;
        QTest::newRow("5.1 barbot") << simple << "barbot" << "/example/page.html" << false;
        // User-agent lines that follow each other directly head one group, so the rule below them
        // counts for both names.
        QTest::newRow("5.1 bazbot shares barbot's group") << simple << "bazbot" << "/example/page.html" << false;
        QTest::newRow("5.1 barbot: not the * group's gif rule") << simple << "barbot" << "/a.gif" << true;
        QTest::newRow("5.1 barbot: not the * group's folder") << simple << "barbot" << "/example/other.html" << true;
        // A group without rules is still a match for its token. Falling back to the star group
        // here would refuse the path through its /example/ rule.
        QTest::newRow("5.1 quxbot: an empty group allows all") << simple << "quxbot" << "/example/page.html" << true;
        // The star takes "/images/a", and ".gif" then ends the path as the dollar demands.
        QTest::newRow("5.1 other: * and $") << simple << "otherbot" << "/images/a.gif" << false;
        // The query belongs to the text being matched, so ".gif" is no longer at the end and the
        // anchored rule does not apply.
        QTest::newRow("5.1 other: $ ends the path and query") << simple << "otherbot" << "/images/a.gif?x=1" << true;
        QTest::newRow("5.1 other: a folder") << simple << "otherbot" << "/example/a" << false;
        QTest::newRow("5.1 other: an allow") << simple << "otherbot" << "/publications/a" << true;
        QTest::newRow("5.1 other: no rule") << simple << "otherbot" << "/index.html" << true;
        // None of the star group's rules match this path anyway; the row under "Disallow: /" in
        // edge_cases_data() is the one that shows the exemption.
        QTest::newRow("5.1 other: the file itself") << simple << "otherbot" << "/robots.txt" << true;
        const QByteArray& longest = kLongestMatchExample;
        // The disallow has 28 octets against 14 for the allow, so it wins although it comes
        // second.
        QTest::newRow("5.2 the longer disallow wins") << longest << "foobot" << "/example/page/disallowed.gif" << false;
        QTest::newRow("5.2 the allow elsewhere") << longest << "foobot" << "/example/page/other.gif" << true;
        QTest::newRow("5.2 the allow's own path") << longest << "foobot" << "/example/page/" << true;
        // Section 2.2.1: two groups for one token are one group.
        const QByteArray merged = "user-agent: ExampleBot\ndisallow: /foo\ndisallow: /bar\n\n"
                                  "user-agent: ExampleBot\ndisallow: /baz\n";
        QTest::newRow("2.2.1 merged groups: the first") << merged << "examplebot" << "/foo" << false;
        // The rule for /baz is in the second group of the same name. A parser that stopped at the
        // first group would allow it.
        QTest::newRow("2.2.1 merged groups: the second") << merged << "examplebot" << "/baz" << false;
        QTest::newRow("2.2.1 merged groups: neither") << merged << "examplebot" << "/qux" << true;
        // Section 2.2.3.
        const QByteArray exactly = star("Disallow: /\nallow: /this/path/exactly$\n");
        const QByteArray any = star("Disallow: /\nallow: /this/*/exactly\n");
        // The plain "/" rule matches too, but it is shorter than the anchored allow. In the next
        // row the extra x breaks the anchored match, and "/" decides alone.
        QTest::newRow("2.2.3 $: the exact path") << exactly << "Zimbrel" << "/this/path/exactly" << true;
        QTest::newRow("2.2.3 $: more after it") << exactly << "Zimbrel" << "/this/path/exactlyx" << false;
        // A star is not held to one folder: here it takes "a/b", slash included.
        QTest::newRow("2.2.3 *: any folder") << any << "Zimbrel" << "/this/a/b/exactly" << true;
        // Without a dollar a pattern only has to match the start of the path, so "/more" may
        // follow.
        QTest::newRow("2.2.3 *: any folder, more after it") << any << "Zimbrel" << "/this/a/exactly/more" << true;
        QTest::newRow("2.2.3 *: the pieces missing") << any << "Zimbrel" << "/this/exact" << false;
        // Section 2.2.2, figure 4: the URI's encoding against the rule's.
        const QByteArray encoded = star("Disallow: /\nAllow: /foo/bar?baz=quz\nAllow: /foo/bar/\xE3\x83\x84\n"
                                        "Allow: /enc/%62%61%7A\nAllow: /q?u=https%3A%2F%2Ffoo.bar\n");
        // The rules begin with a disallow of everything, so a true in these rows proves that one
        // of the allow lines matched.
        QTest::newRow("2.2.2 a query as written") << encoded << "Zimbrel" << "/foo/bar?baz=quz" << true;
        // The rule holds the raw octets E3 83 84 and the path holds their escapes. Both sides must
        // be brought to one form before they are compared.
        QTest::newRow("2.2.2 utf-8 in the rule, escaped in the uri") << encoded << "Zimbrel" << "/foo/bar/%E3%83%84" << true;
        QTest::newRow("2.2.2 lower-case hex in the uri") << encoded << "Zimbrel" << "/foo/bar/%e3%83%84" << true;
        QTest::newRow("2.2.2 utf-8 unescaped in the uri") << encoded << "Zimbrel" << "/foo/bar/\u30C4" << true;
        // %62%61%7A spells baz. These letters are unreserved, so escaped and plain forms are
        // equal, in the rule here and in the path of the next row.
        QTest::newRow("2.2.2 unreserved escapes in the rule") << encoded << "Zimbrel" << "/enc/baz" << true;
        QTest::newRow("2.2.2 unreserved escapes in the uri") << encoded << "Zimbrel" << "/foo/b%61r?baz=quz" << true;
        QTest::newRow("2.2.2 escaped reserved characters") << encoded << "Zimbrel" << "/q?u=https%3a%2f%2ffoo.bar" << true;
        // Colon and slash are reserved: written plainly they differ from %3A and %2F. The allow
        // line does not match, which leaves the disallow of "/".
        QTest::newRow("2.2.2 a reserved character is not its escape") << encoded << "Zimbrel" << "/q?u=https://foo.bar" << false;
        // Section 2.2.3, figure 6: the special characters escaped to match themselves.
        const QByteArray literal = star("Disallow: /path/file-with-a-%2A.html\nDisallow: /path/foo-%24\n");
        QTest::newRow("2.2.3 %2A is a star") << literal << "Zimbrel" << "/path/file-with-a-*.html" << false;
        // An escaped star in a rule matches a star and nothing else. Unescaping the rule before
        // looking for wildcards would make this b match.
        QTest::newRow("2.2.3 %2A is no wildcard") << literal << "Zimbrel" << "/path/file-with-a-b.html" << true;
        QTest::newRow("2.2.3 %24 is a dollar") << literal << "Zimbrel" << "/path/foo-$" << false;
        // An escaped dollar at the end of a rule is an ordinary character. Taken as an anchor, the
        // rule would refuse exactly this path.
        QTest::newRow("2.2.3 %24 is no anchor") << literal << "Zimbrel" << "/path/foo-" << true;
    }
    // Qt Test pairs this slot with rfc_examples_data() by name and calls it once for each row.
    void rfc_examples() { check(); }

    // Most rows ask for /a as Zimbrel and differ in the robots text alone, so the result shows
    // whether that one detail was read as intended.
    void edge_cases_data() {
        add_columns();
        // Reading the file.
        QTest::newRow("empty file") << QByteArray() << "Zimbrel" << "/a" << true;
        QTest::newRow("only comments") << QByteArray("# nothing\n  # here\n") << "Zimbrel" << "/a" << true;
        // A byte order mark left on the first key would hide the user-agent line. The disallow
        // would then stand before any group and be dropped, and /a would be allowed.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBFUser-agent: *\nDisallow: /a\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("crlf") << QByteArray("User-agent: *\r\nDisallow: /a\r\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("cr alone") << QByteArray("User-agent: *\rDisallow: /a\r") << "Zimbrel" << "/a" << false;
        QTest::newRow("no final line end") << QByteArray("User-agent: *\nDisallow: /a") << "Zimbrel" << "/a" << false;
        QTest::newRow("comment after a rule") << star("Disallow: /a # not /b\n") << "Zimbrel" << "/a" << false;
        // The comment starts at the hash even without a space before it, so the rule is "/a". Read
        // whole, "/a#b" would not match this path.
        QTest::newRow("comment leaves the rule short") << star("Disallow: /a#b\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("keys in any case") << QByteArray("USER-AGENT: *\nDISALLOW: /a\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("white space around the colon") << QByteArray("User-agent :  *\nDisallow\t:\t/a\n") << "Zimbrel" << "/a" << false;
        // Without a colon, white space parts the key from its value; the next row does the same
        // with a key that itself contains a space.
        QTest::newRow("missing colon") << QByteArray("User-agent *\nDisallow /a\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("missing colon, two-word key") << QByteArray("User agent Zimbrel\nDisallow /a\n") << "Zimbrel" << "/a" << false;
        QTest::newRow("misspelt disallow") << star("Dissallow: /a\n") << "Zimbrel" << "/a" << false;
        // Lines with unknown keys or no meaning leave the group open, so the disallow after them
        // still belongs to the star group.
        QTest::newRow("unknown lines ignored") << star("Sitemap: http://h/s.xml\nFoo: bar\nnonsense\nDisallow: /a\n")
                                               << "Zimbrel" << "/a" << false;
        // The first disallow has no group to belong to and is dropped; only /b is refused.
        QTest::newRow("rules before any user-agent ignored") << QByteArray("Disallow: /a\nUser-agent: *\nDisallow: /b\n")
                                                             << "Zimbrel" << "/a" << true;
        // An empty value must not be taken as an empty prefix, which would match each path and
        // refuse them all.
        QTest::newRow("empty disallow allows all") << star("Disallow:\n") << "Zimbrel" << "/a" << true;
        // Paths begin with a slash and this pattern does not, yet it has to refuse /private/x.
        QTest::newRow("pattern without a slash") << star("Disallow: private\n") << "Zimbrel" << "/private/x" << false;
        // The first line, zero octet included, is skipped as an unknown line and must not end the
        // reading early.
        QTest::newRow("binary junk") << binary_junk()
                                     << "Zimbrel" << "/a" << false;
        // Choosing the group.
        const QByteArray both = "User-agent: *\nDisallow: /star\n\nUser-agent: Zimbrel\nDisallow: /ours\n";
        // Our group replaces the star group rather than adding to it, so the rule for /star does
        // not count.
        QTest::newRow("our group, not the * group") << both << "Zimbrel" << "/star" << true;
        QTest::newRow("our group's rule") << both << "Zimbrel" << "/ours" << false;
        QTest::newRow("the * group for another crawler") << both << "Other" << "/star" << false;
        QTest::newRow("token in lower case") << QByteArray("User-agent: zimbrel\nDisallow: /a\n") << "Zimbrel" << "/a" << false;
        // The product token ends at the slash, so the version does not take part in the
        // comparison.
        QTest::newRow("token with a version") << QByteArray("User-agent: Zimbrel/1.0\nDisallow: /a\n") << "Zimbrel" << "/a" << false;
        // The hyphen is part of the token, so Zimbrel-News is a different name. Tokens have to be
        // equal; a common beginning is not enough, as the shorter Zim shows next.
        QTest::newRow("a longer token is another crawler") << QByteArray("User-agent: Zimbrel-News\nDisallow: /a\n")
                                                           << "Zimbrel" << "/a" << true;
        QTest::newRow("a part of our token is another crawler") << QByteArray("User-agent: Zim\nDisallow: /a\n")
                                                                << "Zimbrel" << "/a" << true;
        QTest::newRow("several user-agents, one group") << QByteArray("User-agent: a\nUser-agent: Zimbrel\nDisallow: /a\n")
                                                        << "Zimbrel" << "/a" << false;
        QTest::newRow("a user-agent after a rule opens a group")
            << QByteArray("User-agent: Zimbrel\nDisallow: /a\nUser-agent: other\nDisallow: /b\n") << "Zimbrel" << "/b" << true;
        // The empty disallow allows everything but still counts as a rule line. If it were
        // skipped, both user-agent lines would head one group and /a would be refused to other as
        // well.
        QTest::newRow("an empty disallow ends the user-agent lines")
            << QByteArray("User-agent: other\nDisallow:\nUser-agent: Zimbrel\nDisallow: /a\n") << "other" << "/a" << true;
        // Merging must go on past groups for other tokens: /c stands in the second Zimbrel group,
        // after the star group.
        QTest::newRow("our groups merged across the * group")
            << QByteArray("User-agent: Zimbrel\nDisallow: /a\nUser-agent: *\nDisallow: /b\nUser-agent: Zimbrel\nDisallow: /c\n")
            << "Zimbrel" << "/c" << false;
        QTest::newRow("several * groups merged")
            << QByteArray("User-agent: *\nDisallow: /a\nUser-agent: x\nDisallow: /\nUser-agent: *\nDisallow: /c\n")
            << "Zimbrel" << "/c" << false;
        QTest::newRow("no group for us and no * group") << QByteArray("User-agent: other\nDisallow: /\n") << "Zimbrel" << "/a" << true;
        // The comment is cut from the value before it is compared, which leaves the star alone.
        QTest::newRow("a * with a version is still everyone") << QByteArray("User-agent: * # all\nDisallow: /a\n")
                                                              << "Zimbrel" << "/a" << false;
        // Matching.
        QTest::newRow("a prefix") << star("Disallow: /fish\n") << "Zimbrel" << "/fish.html" << false;
        QTest::newRow("case sensitive") << star("Disallow: /fish\n") << "Zimbrel" << "/Fish" << true;
        // Patterns are tied to the start of the path, so "/fish" is not looked for further along
        // in "/a/fish".
        QTest::newRow("the match starts at the first octet") << star("Disallow: /fish\n") << "Zimbrel" << "/a/fish" << true;
        QTest::newRow("a query is part of the path") << star("Disallow: /*?sort=\n") << "Zimbrel" << "/list?sort=a" << false;
        QTest::newRow("a star after the slash") << star("Disallow: /*.php\n") << "Zimbrel" << "/a/b.php?x" << false;
        QTest::newRow("a star at the start") << star("Disallow: *.php\n") << "Zimbrel" << "/index.php" << false;
        // The first star takes "x" and the second "xx", so the pieces are found in order.
        QTest::newRow("two stars") << star("Disallow: /*a*b\n") << "Zimbrel" << "/xaxxb" << false;
        // After the b this pattern needs an a at the end of the path, but the only a comes before
        // the b.
        QTest::newRow("two stars out of order") << star("Disallow: /*b*a$\n") << "Zimbrel" << "/xaxxb" << true;
        // Stopping at the first ".gif" would leave text over and miss the anchor. The last piece
        // has to be matched at the end, with the star taking "a.gif".
        QTest::newRow("stars with the anchor") << star("Disallow: /*.gif$\n") << "Zimbrel" << "/a.gif.gif" << false;
        QTest::newRow("the anchor needs the end") << star("Disallow: /*.gif$\n") << "Zimbrel" << "/a.gifs" << true;
        // Pieces may not overlap. The opening "/a" uses up the only a, and the "b" that is left is
        // too short for "ab".
        QTest::newRow("the anchor piece after the others") << star("Disallow: /a*ab$\n") << "Zimbrel" << "/ab" << true;
        QTest::newRow("$ only ends a pattern at its end") << star("Disallow: /a$b\n") << "Zimbrel" << "/a$b" << false;
        // A dollar counts as an anchor only as the last character of a rule. Here it is a literal
        // that the path lacks.
        QTest::newRow("$ in the middle is not an anchor") << star("Disallow: /a$b\n") << "Zimbrel" << "/a" << true;
        QTest::newRow("$ alone is the root") << star("Disallow: /$\n") << "Zimbrel" << "/" << false;
        QTest::newRow("$ alone is only the root") << star("Disallow: /$\n") << "Zimbrel" << "/a" << true;
        QTest::newRow("disallow all") << star("Disallow: /\n") << "Zimbrel" << "/anything?x" << false;
        // This path is allowed whatever the rules say, but only as an exact match: the next row
        // shows that a longer name gets no exemption.
        QTest::newRow("the robots.txt always allowed") << star("Disallow: /\n") << "Zimbrel" << "/robots.txt" << true;
        QTest::newRow("only the robots.txt itself") << star("Disallow: /\n") << "Zimbrel" << "/robots.txt.bak" << false;
        // An empty path is taken as "/", so the rule for the root alone refuses it.
        QTest::newRow("an empty path is the root") << star("Disallow: /$\n") << "Zimbrel" << "" << false;
        QTest::newRow("a longer allow wins") << star("Disallow: /a\nAllow: /a/b\n") << "Zimbrel" << "/a/b/c" << true;
        // The disallow has 4 octets and the allow 2. Length decides, not which line is read last.
        QTest::newRow("a longer disallow wins, whatever the order") << star("Disallow: /a/b\nAllow: /a\n") << "Zimbrel"
                                                                    << "/a/b/c" << false;
        QTest::newRow("allow on a tie") << star("Disallow: /a\nAllow: /a\n") << "Zimbrel" << "/a" << true;
        QTest::newRow("allow on a tie, the other order") << star("Allow: /a\nDisallow: /a\n") << "Zimbrel" << "/a" << true;
        // Lengths are compared after the encoding is evened out: "/%61" becomes "/a", both have 2
        // octets, and the tie goes to allow. Measured as written, 4 against 2, the disallow would
        // win.
        QTest::newRow("a tie by the encoded length") << star("Disallow: /%61\nAllow: /a\n") << "Zimbrel" << "/a" << true;
        // The allow pattern has 7 octets, its star counted as one, against 4 for the disallow.
        QTest::newRow("the longer pattern counts, not the match")
            << star("Allow: /*.html\nDisallow: /a/b\n") << "Zimbrel" << "/a/b.html" << true;
        // An escaped slash is data inside a segment, not a separator, so the rule's "/a/b" does
        // not match it.
        QTest::newRow("%2F is not a slash") << star("Disallow: /a/b\n") << "Zimbrel" << "/a%2Fb" << true;
        QTest::newRow("a space is escaped on both sides") << star("Disallow: /a b\n") << "Zimbrel" << "/a%20b" << false;
        // A percent sign without two hex digits after it stands for itself, and so equals %25 on
        // the other side.
        QTest::newRow("a broken escape in the rule") << star("Disallow: /a%zz\n") << "Zimbrel" << "/a%25zz" << false;
        QTest::newRow("an escaped star in the uri") << star("Disallow: /a%2A\n") << "Zimbrel" << "/a%2a" << false;
        QTest::newRow("a star in the uri is no wildcard") << star("Disallow: /a*c$\n") << "Zimbrel" << "/a*c" << false;
        QTest::newRow("a star in the uri matches a literal one") << star("Disallow: /a%2Ac\n") << "Zimbrel" << "/abc" << true;
    }
    void edge_cases() { check(); }

    // A delay of -1 means that no value is expected. In the negative row it therefore says that
    // the number is turned down, not that it is returned.
    void crawl_delay_data() {
        QTest::addColumn<QByteArray>("robots");
        QTest::addColumn<double>("delay");  // -1: none
        QTest::newRow("none") << star("Disallow: /a\n") << -1.0;
        QTest::newRow("whole seconds") << star("Crawl-delay: 5\n") << 5.0;
        QTest::newRow("fraction") << star("Crawl-delay: 0.5\n") << 0.5;
        QTest::newRow("key in other case, no colon") << star("crawl-DELAY 2\n") << 2.0;
        QTest::newRow("not a number") << star("Crawl-delay: soon\n") << -1.0;
        QTest::newRow("negative") << star("Crawl-delay: -1\n") << -1.0;
        // The delay follows the same choice of group as the rules: with a Zimbrel group present,
        // the 9 of the star group is ignored.
        QTest::newRow("from our group, not the * group")
            << QByteArray("User-agent: *\nCrawl-delay: 9\nUser-agent: Zimbrel\nCrawl-delay: 3\n") << 3.0;
        QTest::newRow("the * group's when we have none")
            << QByteArray("User-agent: other\nCrawl-delay: 9\nUser-agent: *\nCrawl-delay: 4\n") << 4.0;
        QTest::newRow("before any user-agent") << QByteArray("Crawl-delay: 7\n") << -1.0;
        // When merged groups each set a delay, the later line replaces the earlier one, so 2 is
        // the result.
        QTest::newRow("the last of merged groups")
            << QByteArray("User-agent: Zimbrel\nCrawl-delay: 1\nUser-agent: Zimbrel\nCrawl-delay: 2\n") << 2.0;
    }
    void crawl_delay() {
        QFETCH(QByteArray, robots);
        QFETCH(double, delay);
        // No token is passed, so the default one is used; the row that expects 3 needs it to pick
        // the Zimbrel group.
        const std::optional<double> found = RobotsRules::parse(robots).crawl_delay();
        // Checks for presence before the value, so that the optional is read only when it holds a
        // delay.
        QCOMPARE(found.has_value(), delay >= 0);
        if (found) QCOMPARE(*found, delay);
    }

    // Only the first 500 KiB count, and a line that the limit cuts is not read at all.
    void read_limit_data() {
        QTest::addColumn<qsizetype>("padding");
        QTest::addColumn<bool>("allowed");
        // These two texts only supply lengths, 27 and 12 octets, and must stay the same as the
        // lines that read_limit() writes around the padding.
        const QByteArray head = "User-agent: *\nDisallow: /a\n";
        const QByteArray tail = "Disallow: /\n";
        // Padding by comment lines, so that the rule after them starts at a chosen offset.
        QTest::newRow("the rule inside the limit") << kRobotsReadLimit - head.size() - tail.size() << false;
        // One octet more pushes only the final line end past the limit. The rule's text is
        // complete by then, but its line is not, so it is dropped. A text that really ends without
        // a line end keeps its last rule, as an earlier row shows.
        QTest::newRow("the rule cut by the limit") << kRobotsReadLimit - head.size() - tail.size() + 1 << true;
        QTest::newRow("the rule past the limit") << kRobotsReadLimit << true;
    }
    void read_limit() {
        QFETCH(qsizetype, padding);
        QFETCH(bool, allowed);
        QByteArray body = "User-agent: *\nDisallow: /a\n";
        // One comment line of padding - 1 hashes and a line end takes exactly padding octets.
        body += QByteArray(padding - 1, '#') + '\n';
        body += "Disallow: /\n";
        const RobotsRules rules = RobotsRules::parse(body);
        // The rule ahead of the padding must hold in each row, which shows that a long text is cut
        // and not thrown away.
        QVERIFY(!rules.allowed(QStringLiteral("/a")));
        // Only the last rule can refuse /b, so this answer tells whether that rule was read.
        QCOMPARE(rules.allowed(QStringLiteral("/b")), allowed);
    }

    void status_data() {
        QTest::addColumn<long>("status");
        QTest::addColumn<bool>("allowed");  // of /private, with a body that disallows it
        // Any 2xx status has the body parsed, so /private is refused by its own rule and not by a
        // general ban.
        QTest::newRow("200 parses") << 200L << false;
        QTest::newRow("204 parses") << 204L << false;
        // Redirects left over and 4xx answers count as having no robots rules, and the body that
        // came with them is not used.
        QTest::newRow("301 left over allows all") << 301L << true;
        QTest::newRow("401 allows all") << 401L << true;
        QTest::newRow("403 allows all") << 403L << true;
        QTest::newRow("404 allows all") << 404L << true;
        QTest::newRow("429 allows all") << 429L << true;
        // For a server error or no answer at all, given as status 0, the rules are unknown and
        // each path tested is refused.
        QTest::newRow("500 allows nothing") << 500L << false;
        QTest::newRow("503 allows nothing") << 503L << false;
        QTest::newRow("unreachable allows nothing") << 0L << false;
    }
    void status() {
        QFETCH(long, status);
        QFETCH(bool, allowed);
        // The body is the same for each status, so differences in the result come from the status
        // alone.
        const RobotsRules rules = rules_for_status(status, "User-agent: *\nDisallow: /private\n");
        QCOMPARE(rules.allowed(QStringLiteral("/private")), allowed);
        // Only the parsed body tells /public apart; the other outcomes treat all alike.
        QCOMPARE(rules.allowed(QStringLiteral("/public")), allowed || (status >= 200 && status < 300));
    }

    void fixed_rules() {
        QVERIFY(RobotsRules::allow_all().allowed(QStringLiteral("/anything")));
        QVERIFY(!RobotsRules::deny_all().allowed(QStringLiteral("/")));
        QVERIFY(!RobotsRules::deny_all().allowed(QStringLiteral("/anything?x")));
        // The ready-made rules carry no delay either: the optional is empty.
        QVERIFY(!RobotsRules::allow_all().crawl_delay());
    }
};

// Makes a main() without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestRobots)
#include "test_robots.moc"
