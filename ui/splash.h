#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

class QMainWindow;

namespace zimbrel::ui {

// The skull of the drawn splash, one entry per line; the leading and trailing spaces are part
// of the picture.
extern const std::array<const char*, 7> SKULL_ART;

// The splash picture: splash.png at picture_path scaled to fit 800 x 600, or a plain dark
// 800 x 600 when that file is not a readable image, or the drawn skull splash when no file is
// there; with the product's name on top and the maker's name below. Throws zimbrel::Failure
// when it cannot paint.
QPixmap splash_pixmap(const QString& picture_path);

// The splash screen of the program: a QSplashScreen whose messages stay clear of the
// footer. QSplashScreen draws a bottom-aligned message on the last rows of the picture,
// which is where the drawn splash has its footer; there the message is drawn just above
// the footer instead. Where the footer leaves the last rows free (the picture splash),
// the message stays at the bottom.
class StartupSplash : public QSplashScreen {
public:
    // message_bottom: the last row a message may use.
    StartupSplash(const QPixmap& pixmap, int message_bottom);

    int message_bottom() const { return message_bottom_; }

protected:
    void drawContents(QPainter* painter) override;

private:
    int message_bottom_;
};

// A stay-on-top splash screen showing splash_pixmap(picture_path), or nothing after writing
// the "Splash error:" line to standard output.
std::unique_ptr<QSplashScreen> create_splash(const QString& picture_path);

// As above, for splash.png beside the program.
std::unique_ptr<QSplashScreen> create_splash();

// The timed start-up messages over the splash screen. The window is shown when the last
// message has been up for one interval, and the splash closes once the window is on screen.
class SplashSequence : public QObject {
    Q_OBJECT

public:
    static constexpr int TOTAL_MS = 5500;

    SplashSequence(std::unique_ptr<QSplashScreen> splash, QMainWindow& window,
                   QObject* parent = nullptr);
    ~SplashSequence() override;

    static const QStringList& messages();
    static int interval_ms();

    // Shows the splash, lets it reach the screen, starts the timer and shows the first
    // message at once, so that it is up before the event loop runs.
    void start();

    // One step: the next message, or, after the last one, the window.
    void _tick();

    int counter() const { return _counter; }
    const QTimer& timer() const { return _timer; }
    QSplashScreen& splash() const { return *_splash; }

private:
    std::unique_ptr<QSplashScreen> _splash;
    QPointer<QMainWindow> _window;
    QTimer _timer;
    int _counter = 0;
};

}  // namespace zimbrel::ui
