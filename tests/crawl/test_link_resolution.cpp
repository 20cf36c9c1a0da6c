// Links joined as text give exactly what QUrl::resolved gives, on a table of references
// and on many generated ones.
#include <QRandomGenerator>
#include <QtTest>

#include "engine/link_resolution.h"

namespace {

// Gives the expected value for both tests. QUrl joins the two and writes the result fully encoded,
// so "a b" on a shop.test page ends in a%20b, and resolve() must return that same escaped text.
QString by_qurl(const QString& base, const QString& reference) {
    return QUrl(base).resolved(QUrl(reference)).toString(QUrl::FullyEncoded);
}

}  // namespace

// No expected URL is written out here: each case runs PageBase::resolve and by_qurl on the same
// pair and compares the strings.
class LinkResolutionTest : public QObject {
    Q_OBJECT

private slots:
    void same_as_qurl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        // The bases vary what a join must drop or keep: a query and fragment, a port, an
        // upper-case host, an escaped space and a dot segment.
        const QStringList bases{"http://shop.test/catalogue/page-2.html", "https://a.test:8443/x/y/?q=1#f",
                                "http://shop.test/", "http://shop.test/a/b/c", "http://Shop.test/A%20B/c",
                                "http://shop.test/a/./b/"};
        // Colons need care: "a:b" reads as a URL with scheme a, while "./a:b" and "a/b:c" stay
        // relative paths.
        const QStringList references{"page-3.html", "../book-1.html", "../../../../up", "/abs/path?x=1&y=2",
                                     "./same", ".", "..", "./", "../", "a/../b", "dir/", "a?b?c", "a#frag",
                                     "a#x#y", "?only=query", "#only", "", "//other.test/p", "mailto:x@y.test",
                                     "https://full.test/p", "a b", "%41", "caf\u00e9", "a:b", "./a:b", "a/b:c",
                                     "/..", "/a/./b/../c/.", "x.html?u=http://y/", ".hidden/file", "a..b/...",
                                     "a+b,c;d=e!$@:f", "[x]", "a'b", "a\"b", "a\\b"};
        // Crosses 6 bases with 36 references, giving 216 rows named after their pair.
        for (const QString& base : bases)
            for (const QString& reference : references)
                QTest::addRow("%s + %s", qPrintable(base), qPrintable(reference)) << base << reference;
    }

    void same_as_qurl() {
        QFETCH(QString, base);
        QFETCH(QString, reference);
        QCOMPARE(zimbrel::PageBase(base).resolve(reference), by_qurl(base, reference));
    }

    // References made of the characters that matter to the text path: slashes, dots,
    // query and fragment marks, colons and ordinary letters.
    void generated_references() {
        // The constant seed repeats the same references in each run, so a failure can be
        // reproduced.
        QRandomGenerator random(20261221);
        // The dot stands in 3 of the 17 places, which makes runs such as ".." more frequent.
        const QString alphabet = QStringLiteral("ab./..?#:=&%20-_~");
        const QStringList bases{"http://shop.test/catalogue/page-2.html", "http://shop.test/", "https://a.test:81/x/y/?q"};
        for (int i = 0; i < 20000; ++i) {
            QString reference;
            // Lengths run from 0 to 11, so empty references occur too.
            const int length = int(random.bounded(12));
            for (int c = 0; c < length; ++c) reference += alphabet[int(random.bounded(alphabet.size()))];
            const QString& base = bases[i % bases.size()];
            QCOMPARE(zimbrel::PageBase(base).resolve(reference), by_qurl(base, reference));
        }
    }
};

QTEST_GUILESS_MAIN(LinkResolutionTest)
#include "test_link_resolution.moc"
