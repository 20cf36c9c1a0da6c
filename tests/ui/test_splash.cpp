// The splash screen: the pixmaps create_splash paints, and the timed sequence driven tick by
// tick.
#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

#include "ui/splash.h"
#include "ui/startup.h"

using zimbrel::ui::SplashSequence;

namespace {

// Compared pixel by pixel for exact equality, so it must match the fill of the drawn and plain
// splash exactly; one step off in a channel would turn the whole background into ink.
const QColor SPLASH_BG(20, 20, 20);

// Rows (and columns) on which a pixmap differs from its background colour.
struct Ink {
    // Image coordinates, both ends inclusive. Real rows start at 0, so -1 in top marks a box that
    // has met no ink, which is what empty() tests.
    int top = -1, bottom = -1, left = -1, right = -1;
    int bright = 0;  // pixels near white in every channel: the cores of white strokes
    bool empty() const { return top < 0; }
};

// Scans area row by row and grows a box around the pixels that differ from background. QRect's
// bottom() and right() are the last row and column inside it, hence the <= loops. Keep area within
// the image: outside it pixelColor gives an invalid colour, which would count as ink.
Ink ink_in(const QImage& image, const QColor& background, const QRect& area) {
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == background)
                continue;
            // The first differing pixel seeds all four edges. Without this the min calls would
            // keep top and left at -1.
            if (ink.empty()) {
                ink.top = ink.bottom = y;
                ink.left = ink.right = x;
            }
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            // The comparison adds 0 or 1. The darkest channel must reach 0xe0 (224), so (230, 225,
            // 240) counts and (255, 255, 200) does not; stroke edges blended into a dark
            // background drop out.
            ink.bright += std::min({c.red(), c.green(), c.blue()}) >= 0xe0;
        }
    return ink;
}

// Both ends are inclusive, hence the + 1: rows 40 to 100 give a height of 61, and bottom() returns
// 100 again.
QRect rows(const QImage& image, int top, int bottom) { return QRect(0, top, image.width(), bottom - top + 1); }

// Every pixel that is not background lies within the bands, and each band holds white text.
void expect_ink_only_in(const QImage& image, const QColor& background, const QList<QRect>& bands) {
    for (const QRect& band : bands) {
        const Ink ink = ink_in(image, background, band);
        // A failing QVERIFY2 returns from this helper only. The calling test is marked failed but
        // carries on with its next statement.
        QVERIFY2(ink.bright > 0,
                 qPrintable(QStringLiteral("no white text in rows %1-%2").arg(band.top()).arg(band.bottom())));
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == background)
                continue;
            // One band holding the pixel is enough, so bands may overlap. This pass covers the
            // whole image, which is how text drawn in an unexpected place is caught.
            bool inside = false;
            for (const QRect& band : bands)
                inside = inside || band.contains(x, y);
            QVERIFY2(inside, qPrintable(QStringLiteral("stray ink at %1,%2").arg(x).arg(y)));
        }
}

// Title and footer are centred: their ink sits about the middle column.
void expect_centred(const QImage& image, const QColor& background, const QRect& band) {
    // The box spans everything inked in the band, so the band must hold just the one text; another
    // stroke in the same rows would shift the middle.
    const Ink ink = ink_in(image, background, band);
    QVERIFY(!ink.empty());
    const int centre = (ink.left + ink.right) / 2;
    // Ink rarely fills the width used to centre a text, so 6 pixels are allowed either way. On an
    // 800 wide image, ink from 300 to 506 has its middle at 403 and passes against 400.
    QVERIFY2(std::abs(centre - image.width() / 2) <= 6, qPrintable(QString::number(centre)));
    QVERIFY2(std::abs((ink.top + ink.bottom) / 2 - band.center().y()) <= 8,
             qPrintable(QStringLiteral("%1-%2").arg(ink.top).arg(ink.bottom)));
}

// A picture of one colour, saved as a PNG in dir.
QString write_picture(const QTemporaryDir& dir, QSize size, const QColor& fill) {
    // PNG is lossless and the format has no alpha, so the colour read back equals fill and can
    // serve as the background in the ink checks. The file goes when dir is destroyed, so dir must
    // outlive each use of the path.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(fill);
    const QString path = dir.filePath(QStringLiteral("splash.png"));
    // Failure is reported as an empty path for the caller to check, because QVERIFY returns
    // without a value and does not fit a function returning QString.
    if (!picture.save(path, "PNG"))
        return {};
    return path;
}

}  // namespace

// QTest runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the one named without it. Each test builds its own windows and folders, so none depends
// on an earlier one. The sequence tests call _tick() themselves instead of waiting for the timer.
class SplashTest : public QObject {
    Q_OBJECT

private slots:
    void skull_lines_are_exact();
    void without_a_picture_the_skull_is_drawn();
    void unreadable_picture_gives_a_plain_dark_splash();
    void pictures_are_fitted_into_800_by_600_data();
    void pictures_are_fitted_into_800_by_600();
    void splash_screen_stays_on_top_and_takes_the_pixmap_size();

    void sequence_shows_five_messages_then_the_window();
    void messages_are_green_at_the_bottom_centre_data();
    void messages_are_green_at_the_bottom_centre();
    void a_click_hides_the_splash_but_the_window_still_comes();
    void show_main_window_runs_the_sequence_on_the_window();
    void without_a_splash_the_window_comes_at_once();
};

void SplashTest::skull_lines_are_exact() {
    // Spelled out by character counts so that an editor trimming trailing blanks shows up.
    const QStringList expected = {
        QString(8, ' ') + QString(11, '_') + QString(6, ' '),
        QString(7, ' ') + "/" + QString(11, ' ') + "\\" + QString(4, ' '),
        QString(6, ' ') + "|  O" + QString(7, ' ') + "O  |" + QString(3, ' '),
        QString(6, ' ') + "|" + QString(6, ' ') + "^" + QString(6, ' ') + "|" + QString(3, ' '),
        QString(6, ' ') + "|   \\_____/   |" + QString(3, ' '),
        QString(7, ' ') + "\\_" + QString(9, ' ') + "_/" + QString(4, ' '),
        QString(9, ' ') + "|_______|" + QString(6, ' '),
    };
    // Checked before the loop, which indexes SKULL_ART by the seven expected entries and would run
    // past a shorter array.
    QCOMPARE(zimbrel::ui::SKULL_ART.size(), std::size_t(7));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(QString::fromLatin1(zimbrel::ui::SKULL_ART[std::size_t(i)]), expected[i]);
    // Only the first line has 25 characters (8 + 11 + 6). The others come to 24, as in 7 + 1 + 11
    // + 1 + 4 for the second.
    QCOMPARE(QString::fromLatin1(zimbrel::ui::SKULL_ART[0]).size(), 25);
}

void SplashTest::without_a_picture_the_skull_is_drawn() {
    // The new folder is empty, so the path names a missing file. That is a different case from a
    // file that exists but cannot be decoded, which gives no skull.
    QTemporaryDir dir;
    const QImage image = zimbrel::ui::splash_pixmap(dir.filePath(QStringLiteral("splash.png"))).toImage();
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(image.pixelColor(0, 0), SPLASH_BG);
    QCOMPARE(image.pixelColor(799, 599), SPLASH_BG);

    // The skull starts at x = 250 with baselines 250 to 400: its ink spans the font's ascent
    // above the first baseline to its descent below the last one.
    const QFont skull_font(QStringLiteral("Courier"), 14);
    const QFontMetrics skull(skull_font);
    // With an ascent of 14 and a descent of 5 the band starts at row 236, is 170 high and ends at
    // row 405, which is 400 plus the descent. The metrics hold only while skull_font is the font
    // the splash paints with.
    const QRect skull_band(250, 250 - skull.ascent(), 550, 150 + skull.ascent() + skull.descent() + 1);
    expect_ink_only_in(image, SPLASH_BG, {rows(image, 40, 100), skull_band, rows(image, 550, 599)});
    expect_centred(image, SPLASH_BG, rows(image, 40, 100));
    expect_centred(image, SPLASH_BG, rows(image, 550, 599));

    // Leading blanks are drawn as blanks: the leftmost stroke is in the cell of the bar after
    // six of them, the rightmost in the cell of the closing bar, the 21st character.
    const Ink art = ink_in(image, SPLASH_BG, skull_band);
    const QFontMetricsF cells(skull_font);
    // Left edge of character n, counted from 0, which relies on all cells being equally wide. With
    // 11 pixel cells, cell 6 starts at 316 and cell 7 at 327, so the leftmost ink must lie in 315
    // to 327; the closing bar, character 20, must end in 470 to 482.
    const auto cell_start = [&](int n) { return 250 + cells.horizontalAdvance(QString(n, QLatin1Char(' '))); };
    QVERIFY2(art.left >= cell_start(6) - 1 && art.left <= cell_start(7), qPrintable(QString::number(art.left)));
    QVERIFY2(art.right >= cell_start(20) && art.right <= cell_start(21) + 1, qPrintable(QString::number(art.right)));
    // The underscores of the first line sit on its baseline, the bars of the last reach past 400.
    QVERIFY2(art.top >= 250 - skull.ascent() && art.top <= 252, qPrintable(QString::number(art.top)));
    QVERIFY2(art.bottom >= 396, qPrintable(QString::number(art.bottom)));
}

void SplashTest::unreadable_picture_gives_a_plain_dark_splash() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("splash.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a PNG file");
    // Closing flushes the text to disk, so that splash_pixmap finds an existing file with unusable
    // content.
    file.close();

    const QImage image = zimbrel::ui::splash_pixmap(file.fileName()).toImage();
    QCOMPARE(image.size(), QSize(800, 600));
    // No band covers the middle rows, so a skull drawn here would fail as stray ink. The footer is
    // at 500 to 550, as on an 800x600 picture, not at 550 to 599 as under the skull.
    expect_ink_only_in(image, SPLASH_BG, {rows(image, 40, 100), rows(image, 500, 550)});
    expect_centred(image, SPLASH_BG, rows(image, 500, 550));
}

// The expected size is the picture times the smaller of 800/width and 600/height. For 1920x1080
// that is 800/1920, giving 800x450; for 600x1200 it is 600/1200, giving 300x600.
void SplashTest::pictures_are_fitted_into_800_by_600_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("splash");
    QTest::newRow("800x600 as it is") << QSize(800, 600) << QSize(800, 600);
    QTest::newRow("1920x1080 shrunk") << QSize(1920, 1080) << QSize(800, 450);
    QTest::newRow("400x300 enlarged") << QSize(400, 300) << QSize(800, 600);
    QTest::newRow("tall 600x1200") << QSize(600, 1200) << QSize(300, 600);
}

void SplashTest::pictures_are_fitted_into_800_by_600() {
    QFETCH(QSize, picture);
    QFETCH(QSize, splash);
    QTemporaryDir dir;
    const QColor blue(10, 40, 160);
    const QString path = write_picture(dir, picture, blue);
    QVERIFY(!path.isEmpty());

    const QImage image = zimbrel::ui::splash_pixmap(path).toImage();
    // The splash takes the fitted size itself, with no border filling it up to 800x600; the corner
    // pixel checked next must already be picture.
    QCOMPARE(image.size(), splash);
    QCOMPARE(image.pixelColor(0, 0), blue);
    // The footer follows the picture's height: rows h-100 to h-50.
    const int h = splash.height();
    expect_ink_only_in(image, blue, {rows(image, 40, 100), rows(image, h - 100, h - 50)});
    expect_centred(image, blue, rows(image, 40, 100));
    expect_centred(image, blue, rows(image, h - 100, h - 50));
}

void SplashTest::splash_screen_stays_on_top_and_takes_the_pixmap_size() {
    QTemporaryDir dir;
    const QString path = write_picture(dir, QSize(1920, 1080), Qt::darkRed);
    const std::unique_ptr<QSplashScreen> picture = zimbrel::ui::create_splash(path);
    QVERIFY(picture);
    QVERIFY(picture->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(picture->windowFlags().testFlag(Qt::SplashScreen));
    QCOMPARE(picture->pixmap().size(), QSize(800, 450));

    // Beside the test program there is no splash.png, so the product's drawn splash comes.
    const std::unique_ptr<QSplashScreen> drawn = zimbrel::ui::create_splash();
    QVERIFY(drawn);
    QCOMPARE(drawn->pixmap().size(), QSize(800, 600));
    QCOMPARE(drawn->pixmap().toImage().pixelColor(10, 10), SPLASH_BG);
}

void SplashTest::sequence_shows_five_messages_then_the_window() {
    // Declared before the sequence on purpose: locals are destroyed in reverse order, so the
    // window outlives the sequence that refers to it.
    QMainWindow window;
    SplashSequence sequence(zimbrel::ui::create_splash(), window);
    QCOMPARE(SplashSequence::interval_ms(), 1100);

    sequence.start();
    QVERIFY(sequence.splash().isVisible());
    QCOMPARE(sequence.timer().interval(), 1100);
    QVERIFY(sequence.timer().isActive());
    // The timer must repeat, since a single start() has to bring all the later steps.
    QVERIFY(!sequence.timer().isSingleShot());

    const QStringList expected = {
        "Initializing scraper engine...", "Loading dependencies...", "Configuring anti-detection...",
        "Setting up selectors...", "Almost ready...",
    };
    // message() returns the text with its seven leading line feeds, so the comparison has to
    // include them.
    const QString feeds(7, QLatin1Char('\n'));
    // The first message came with start(), before any event loop; each tick brings the next.
    for (int i = 0; i < expected.size(); ++i) {
        // start() already took the first step, leaving the counter at 1, so four ticks bring
        // messages two to five. No event loop runs in between, so the real timer cannot add a
        // step.
        if (i > 0)
            sequence._tick();
        QCOMPARE(sequence.splash().message(), feeds + expected[i]);
        QCOMPARE(sequence.counter(), i + 1);
        QVERIFY(!window.isVisible());
        QVERIFY(sequence.timer().isActive());
    }

    // Sixth step but fifth tick, as start() made the first. On the real timer that is 5 x 1100 ms,
    // or 5.5 seconds after start().
    sequence._tick();  // the sixth
    QVERIFY(!sequence.timer().isActive());
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // QTRY_VERIFY keeps the event loop running while it polls, so the splash may disappear
    // slightly later than the window appears.
    QTRY_VERIFY(!sequence.splash().isVisible());
}

void SplashTest::messages_are_green_at_the_bottom_centre_data() {
    QTest::addColumn<QSize>("picture");  // empty: no splash.png, the drawn splash
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("footer_top");
    QTest::addColumn<int>("footer_bottom");
    // QSize() is empty, which the test turns into a path without a file. In the picture rows the
    // footer is height - 100 to height - 50, so 450 gives 350 to 400.
    QTest::newRow("drawn") << QSize() << 600 << 550 << 599;
    QTest::newRow("picture") << QSize(800, 600) << 600 << 500 << 550;
    QTest::newRow("wide picture") << QSize(1920, 1080) << 450 << 350 << 400;
}

// Whatever the message changed is green, centred, as low as it can be, and never on the
// footer's rows: below the footer where there is room, else just above it.
void SplashTest::messages_are_green_at_the_bottom_centre() {
    QFETCH(QSize, picture);
    QFETCH(int, height);
    QFETCH(int, footer_top);
    QFETCH(int, footer_bottom);
    QTemporaryDir dir;
    const QString path = picture.isEmpty() ? QStringLiteral("/nonexistent/splash.png")
                                           : write_picture(dir, picture, QColor(40, 40, 90));
    QVERIFY(!path.isEmpty());
    QMainWindow window;
    SplashSequence sequence(zimbrel::ui::create_splash(path), window);
    // Grabbed before start(), while there is no message yet. Both grabs go through the same widget
    // painting, so what differs between them is the message.
    const QImage before = sequence.splash().grab().toImage();
    sequence.start();
    const QImage after = sequence.splash().grab().toImage();
    QCOMPARE(after.size(), QSize(800, height));

    // The same growing box as in ink_in, but measured against the earlier grab: with a single
    // background colour the title, footer and skull would count too.
    Ink changed;
    int green = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QColor c = after.pixelColor(x, y);
            if (c == before.pixelColor(x, y))
                continue;
            if (changed.empty()) {
                changed.top = changed.bottom = y;
                changed.left = changed.right = x;
            }
            changed.top = std::min(changed.top, y);
            changed.bottom = std::max(changed.bottom, y);
            changed.left = std::min(changed.left, x);
            changed.right = std::max(changed.right, x);
            // Smoothed glyph edges blend with what lies beneath, so only pure green is counted,
            // and one such pixel is enough.
            green += c == QColor(0, 255, 0);
        }
    QVERIFY(!changed.empty());
    QVERIFY(green > 0);
    const QString rows = QStringLiteral("%1-%2").arg(changed.top).arg(changed.bottom);
    QVERIFY2(changed.bottom < footer_top || changed.top > footer_bottom, qPrintable(rows));
    // Decides whether more than 40 rows remain under the footer. For the 450 high splash 400 < 410
    // holds, so the text must start below 400 and reach row 430. For the drawn one 599 < 560
    // fails, so it must end at row 530 or lower, above the footer, and start below row 400.
    if (footer_bottom < height - 40)
        QVERIFY2(changed.top > footer_bottom && changed.bottom >= height - 20, qPrintable(rows));
    else  // right above the footer, below the skull
        QVERIFY2(changed.bottom >= footer_top - 20 && changed.top > 400, qPrintable(rows));
    QVERIFY2(std::abs((changed.left + changed.right) / 2 - 400) <= 6, qPrintable(QString::number(changed.left)));
}

void SplashTest::a_click_hides_the_splash_but_the_window_still_comes() {
    QMainWindow window;
    SplashSequence sequence(zimbrel::ui::create_splash(), window);
    sequence.start();
    // The splash has to be on screen before it is clicked. QSplashScreen hides itself on a mouse
    // press, and the click is delivered at once, so the next check needs no waiting.
    QVERIFY(QTest::qWaitForWindowExposed(&sequence.splash()));
    QTest::mouseClick(&sequence.splash(), Qt::LeftButton);
    QVERIFY(!sequence.splash().isVisible());
    QVERIFY(sequence.timer().isActive());
    // Four ticks for the remaining messages, now on a hidden splash, and a fifth that shows the
    // window.
    for (int i = 0; i < 5; ++i)
        sequence._tick();
    QVERIFY(window.isVisible());
    QVERIFY(!sequence.timer().isActive());
}

void SplashTest::show_main_window_runs_the_sequence_on_the_window() {
    // The optional lets the test destroy the window halfway through with reset(). QMainWindow can
    // be neither copied nor moved, so it is built in place.
    std::optional<QMainWindow> window(std::in_place);
    zimbrel::ui::show_main_window(*window);
    QVERIFY(!window->isVisible());

    // Being found by findChild means the sequence is a QObject child of the window, which deletes
    // it. QPointer turns null when its object is deleted, so the checks after reset() do not touch
    // freed memory.
    QPointer<SplashSequence> sequence = window->findChild<SplashSequence*>();
    QVERIFY(sequence);
    QPointer<QSplashScreen> splash = &sequence->splash();
    QVERIFY(splash->isVisible());
    QCOMPARE(sequence->counter(), 1);
    for (int i = 0; i < 5; ++i)
        sequence->_tick();
    QVERIFY(window->isVisible());

    // The splash and its timer go with the window, not before.
    QVERIFY(sequence);
    window.reset();
    QVERIFY(!sequence);
    QVERIFY(!splash);
}

void SplashTest::without_a_splash_the_window_comes_at_once() {
    QMainWindow window;
    // A null splash skips the sequence altogether. findChild searches all levels below the window,
    // so the checks at the end also rule out a leftover timer deeper down.
    zimbrel::ui::show_main_window(window, nullptr);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!window.findChild<SplashSequence*>());
    QVERIFY(!window.findChild<QTimer*>());
}

// Supplies main() with the QApplication that widgets and pixmaps need. The moc file has to be
// included after it because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(SplashTest)
#include "test_splash.moc"
