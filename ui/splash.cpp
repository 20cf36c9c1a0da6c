/*
 * Builds the start-up splash and plays its timed messages before the main window is shown.
 * splash_pixmap paints the texts over a picture file or on a dark canvas with the skull, and
 * create_splash wraps the result in a StartupSplash that knows how low its messages may go.
 * SplashSequence then owns the splash and steps through the messages on a timer. A standard
 * exception on the way to the splash becomes a printed line and a null pointer in create_splash;
 * SplashSequence dereferences its splash, so it must be given a real one.
 */
#include "ui/splash.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QPainter>

#include <algorithm>
#include <iostream>

#include "common/identity.h"
#include "engine/failure.h"
#include "ui/colours.h"

namespace zimbrel::ui {

// Each doubled backslash is drawn as one character, so those rows look wider here than on screen.
// The columns line up only in a fixed-pitch font, which is why skull_font asks for Courier.
const std::array<const char*, 7> SKULL_ART = {
    "        ___________      ",
    "       /           \\    ",
    "      |  O       O  |   ",
    "      |      ^      |   ",
    "      |   \\_____/   |   ",
    "       \\_         _/    ",
    "         |_______|      ",
};

namespace {

constexpr int SPLASH_WIDTH = 800;
constexpr int SPLASH_HEIGHT = 600;
constexpr int SKULL_LEFT = 250;
constexpr int SKULL_FIRST_BASELINE = 250;
constexpr int SKULL_LINE_STEP = 25;
constexpr int MESSAGE_LINE_FEEDS = 7;
// QSplashScreen keeps its message this far from the edges.
constexpr int MESSAGE_MARGIN = 5;
// Height of the drawn splash's footer band, at the very bottom.
constexpr int DRAWN_FOOTER_HEIGHT = 50;

const QColor BACKGROUND(20, 20, 20);
const QColor INK(255, 255, 255);

QFont title_font() { return QFont(QStringLiteral("Courier"), 38, QFont::Bold); }
QFont footer_font() { return QFont(QStringLiteral("Courier"), 14, QFont::Bold); }
QFont skull_font() { return QFont(QStringLiteral("Courier"), 14); }

// A full-width band of the pixmap between two rows, both inside the band.
QRect band(const QPixmap& pixmap, int top, int bottom) {
    QRect rect = pixmap.rect();
    // setTop and setBottom each move one edge and leave the other, and both rows count: 40 to 100
    // is 61 rows.
    rect.setTop(top);
    rect.setBottom(bottom);
    return rect;
}

QPixmap dark_pixmap() {
    QPixmap pixmap(SPLASH_WIDTH, SPLASH_HEIGHT);
    if (pixmap.isNull())
        throw Failure(QStringLiteral("cannot create an %1 x %2 pixmap").arg(SPLASH_WIDTH).arg(SPLASH_HEIGHT));
    pixmap.fill(BACKGROUND);
    return pixmap;
}

void begin_painting(QPainter& painter, QPixmap& pixmap) {
    if (!painter.begin(&pixmap))
        throw Failure(QStringLiteral("cannot paint on the splash pixmap"));
    painter.setPen(INK);
}

QPixmap picture_splash(const QString& picture_path) {
    QPixmap pixmap(picture_path);
    if (pixmap.isNull())
        pixmap = dark_pixmap();
    // Keeping the aspect ratio can leave one side short: a 1000 x 500 picture becomes 800 x 400.
    // The footer is therefore placed from the pixmap's real height, here on rows 300 to 350.
    if (pixmap.width() != SPLASH_WIDTH || pixmap.height() != SPLASH_HEIGHT)
        pixmap = pixmap.scaled(SPLASH_WIDTH, SPLASH_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QPainter painter;
    begin_painting(painter, pixmap);
    const int height = pixmap.height();
    painter.setFont(title_font());
    painter.drawText(band(pixmap, 40, 100), Qt::AlignCenter | Qt::AlignVCenter, QLatin1String(APP_NAME));
    painter.setFont(footer_font());
    painter.drawText(band(pixmap, height - 100, height - 50), Qt::AlignCenter | Qt::AlignVCenter,
                     QLatin1String(ORG_NAME));
    // The painter is still alive at the return, so it lets go of the pixmap first.
    painter.end();
    return pixmap;
}

QPixmap drawn_splash() {
    QPixmap pixmap = dark_pixmap();

    QPainter painter;
    begin_painting(painter, pixmap);
    painter.setFont(title_font());
    painter.drawText(band(pixmap, 40, 100), Qt::AlignCenter | Qt::AlignVCenter, QLatin1String(APP_NAME));
    painter.setFont(skull_font());
    for (std::size_t i = 0; i < SKULL_ART.size(); ++i) {
        // This drawText overload takes the baseline, not the top of the text: the seven lines sit
        // at 250, 275 and so on down to 400.
        const int baseline = SKULL_FIRST_BASELINE + SKULL_LINE_STEP * static_cast<int>(i);
        painter.drawText(SKULL_LEFT, baseline, QString::fromLatin1(SKULL_ART[i]));
    }
    painter.setFont(footer_font());
    const int height = pixmap.height();
    painter.drawText(band(pixmap, height - DRAWN_FOOTER_HEIGHT, height), Qt::AlignCenter | Qt::AlignVCenter,
                     QLatin1String(ORG_NAME));
    painter.end();
    return pixmap;
}

}  // namespace

QPixmap splash_pixmap(const QString& picture_path) {
    return QFile::exists(picture_path) ? picture_splash(picture_path) : drawn_splash();
}

StartupSplash::StartupSplash(const QPixmap& pixmap, int message_bottom)
    : QSplashScreen(pixmap, Qt::WindowStaysOnTopHint), message_bottom_(message_bottom) {}

void StartupSplash::drawContents(QPainter* painter) {
    // QSplashScreen lays the message out (colour, alignment, the line feeds before it) in
    // its rectangle less the margin; moved up, its last row lands on message_bottom.
    const int default_bottom = rect().bottom() - MESSAGE_MARGIN;
    painter->save();
    // On the 600-row drawn splash the default bottom is 599 - 5 = 594 and message_bottom is 544,
    // so the message moves up 50 rows. On a picture splash both are equal and nothing moves; min()
    // rules out a shift downwards.
    painter->translate(0, std::min(0, message_bottom_ - default_bottom));
    QSplashScreen::drawContents(painter);
    painter->restore();
}

std::unique_ptr<QSplashScreen> create_splash(const QString& picture_path) {
    try {
        const bool drawn = !QFile::exists(picture_path);
        const QPixmap pixmap = splash_pixmap(picture_path);
        // The picture splash has its footer 50 rows above the bottom, and the message fits
        // below it; the drawn one has it on the last rows.
        const int bottom = pixmap.height() - 1 - MESSAGE_MARGIN;
        return std::make_unique<StartupSplash>(pixmap, drawn ? bottom - DRAWN_FOOTER_HEIGHT : bottom);
    } catch (const std::exception& error) {
        std::cout << "Splash error: " << error.what() << std::endl;
        return nullptr;
    }
}

std::unique_ptr<QSplashScreen> create_splash() {
    return create_splash(resource_path(QStringLiteral("splash.png")));
}

// Takes over the splash but only watches the window: the QPointer turns null if the window is
// destroyed while messages are still running.
SplashSequence::SplashSequence(std::unique_ptr<QSplashScreen> splash, QMainWindow& window,
                               QObject* parent)
    : QObject(parent), _splash(std::move(splash)), _window(&window) {
    _timer.setInterval(interval_ms());
    connect(&_timer, &QTimer::timeout, this, &SplashSequence::_tick);
}

SplashSequence::~SplashSequence() = default;

const QStringList& SplashSequence::messages() {
    static const QStringList list = {
        QStringLiteral("Initializing scraper engine..."),
        QStringLiteral("Loading dependencies..."),
        QStringLiteral("Configuring anti-detection..."),
        QStringLiteral("Setting up selectors..."),
        QStringLiteral("Almost ready..."),
    };
    return list;
}

// Five messages share 5500 ms, which gives 1100 ms each; a longer list shortens each step and
// keeps the total, less any remainder of the integer division.
int SplashSequence::interval_ms() { return TOTAL_MS / static_cast<int>(messages().size()); }

void SplashSequence::start() {
    _counter = 0;
    _splash->show();
    QCoreApplication::processEvents();
    _timer.start();
    // This direct call shows the first message at 0 ms. The timer brings the other four from 1100
    // to 4400 ms, and its fifth timeout, at about 5500 ms, shows the window.
    _tick();
}

void SplashSequence::_tick() {
    const QStringList& list = messages();
    if (_counter < list.size()) {
        // The line feeds put empty lines above the text; with bottom alignment the text itself
        // stays on the last line.
        _splash->showMessage(QString(MESSAGE_LINE_FEEDS, QLatin1Char('\n')) + list.at(_counter),
                             Qt::AlignBottom | Qt::AlignCenter, QColor(QLatin1String(GREEN_ACCENT)));
        ++_counter;
        return;
    }
    // Without this stop, each later timeout would raise and activate the window again.
    _timer.stop();
    if (!_window)
        return;
    _window->showNormal();
    _window->raise();
    _window->activateWindow();
    // finish() waits for the window to appear before it closes the splash, so the window has to be
    // shown first.
    _splash->finish(_window);
}

}  // namespace zimbrel::ui
