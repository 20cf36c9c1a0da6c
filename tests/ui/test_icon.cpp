// icon.ico: the committed file is the generator's skull in every size, and the build puts it
// beside the program.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTest>

#include "common/identity.h"
#include "skull_icon.h"

namespace {

QString committed_icon() { return QStringLiteral(ZIMBREL_SOURCE_DIR "/data/icon.ico"); }

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Largest difference in any channel, alpha included, over two images of one size.
int largest_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            for (const int d : {p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue(), p.alpha() - q.alpha()})
                worst = std::max(worst, std::abs(d));
        }
    return worst;
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void committed_icon_is_the_generated_skull_in_four_sizes();
    void desktop_picture_is_the_generated_skull();
    void build_copies_the_icon_beside_the_program();
};

void IconTest::committed_icon_is_the_generated_skull_in_four_sizes() {
    QImageReader reader(committed_icon(), "ico");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.imageCount(), int(zimbrel::icon::ICON_SIZES.size()));

    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage stored = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!stored.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(stored.width(), stored.height());
        sizes.append(stored.width());

        // Transparent outside the rounded tile, opaque bone in the middle of the skull.
        QCOMPARE(stored.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(stored.pixelColor(stored.width() / 2, stored.height() / 4).alpha(), 255);

        // Re-running the generator gives the same picture (allowing for rounding in the
        // stored alpha), so the committed file cannot drift from its source.
        const QImage drawn = zimbrel::icon::draw_skull(stored.width());
        QVERIFY2(largest_difference(stored, drawn) <= 2, qPrintable(QString::number(stored.width())));
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, zimbrel::icon::ICON_SIZES);
}

// The menu entry's picture (data/zimbrel.png) is written by the same generator and must not
// drift from the taskbar icon either.
void IconTest::desktop_picture_is_the_generated_skull() {
    const QImage stored =
        QImage(QStringLiteral(ZIMBREL_SOURCE_DIR "/data/zimbrel.png")).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!stored.isNull());
    QCOMPARE(stored.size(), QSize(256, 256));
    QVERIFY(largest_difference(stored, zimbrel::icon::draw_skull(256)) <= 2);
}

void IconTest::build_copies_the_icon_beside_the_program() {
    const QString beside = zimbrel::resource_path(QStringLiteral("icon.ico"));
    QVERIFY2(QFile::exists(beside), qPrintable(beside));
    QCOMPARE(read_all(beside), read_all(committed_icon()));
}

QTEST_MAIN(IconTest)
#include "test_icon.moc"
