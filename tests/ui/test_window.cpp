// The theme and the taskbar members on the real window.
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <optional>
#include <vector>

#include "app/zimbrel.h"
#include "ui/colours.h"
#include "ui/theme.h"

namespace {

// Counts the queued calls delivered to one object: that is what a zero-delay single-shot
// timer turns into.
class QueuedCallCounter : public QObject {
public:
    explicit QueuedCallCounter(QObject* target) { target->installEventFilter(this); }
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        calls += event->type() == QEvent::MetaCall;
        return false;
    }
};

// The first square of `side` pixels that is light all over, as the light application
// palette paints its backgrounds; text strokes are thinner than that.
std::optional<QPoint> light_patch(const QImage& image, int side) {
    const int w = image.width();
    const int h = image.height();
    // Light pixels counted over the rectangle from the origin to each point, so that a
    // square's count is four look-ups.
    std::vector<int> sums(size_t(w + 1) * size_t(h + 1), 0);
    const auto at = [&](int x, int y) -> int& { return sums[size_t(y) * size_t(w + 1) + size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x + 1, y + 1) = (image.pixelColor(x, y).lightness() >= 0xc8) + at(x, y + 1) + at(x + 1, y) - at(x, y);
    for (int y = 0; y + side <= h; ++y)
        for (int x = 0; x + side <= w; ++x)
            if (at(x + side, y + side) - at(x, y + side) - at(x + side, y) + at(x, y) == side * side) return QPoint(x, y);
    return std::nullopt;
}

zimbrel::ResultItem long_item(int n) {
    zimbrel::ResultItem item;
    item.add(QStringLiteral("tag"), QStringLiteral("div"));
    item.add(QStringLiteral("text"), QString(150, QLatin1Char('t')) + QString::number(n));
    item.add(QStringLiteral("html"), QStringLiteral("<div>") + QString(300, QLatin1Char('h')) + QStringLiteral("</div>"));
    item.add(QStringLiteral("url"), QStringLiteral("http://127.0.0.1/page"));
    item.add(QStringLiteral("timestamp"), QStringLiteral("2024-03-05T09:05:03"));
    return item;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void constructor_applies_the_theme_to_the_window_only();
    void show_event_schedules_nothing_outside_windows();
    void no_light_patch_anywhere_data();
    void no_light_patch_anywhere();
};

void WindowTest::constructor_applies_the_theme_to_the_window_only() {
    Zimbrel window;
    QCOMPARE(window.styleSheet(), zimbrel::ui::dark_style_sheet());
    QCOMPARE(window.palette().color(QPalette::Window).name(), QString::fromLatin1(zimbrel::DARK_BG));
    QCOMPARE(window.palette().color(QPalette::Highlight).name(), QString::fromLatin1(zimbrel::GREEN_ACCENT));
    QCOMPARE(qApp->styleSheet(), QString());
    QVERIFY(QApplication::palette().color(QPalette::Window).name() != QString::fromLatin1(zimbrel::DARK_BG));
}

void WindowTest::show_event_schedules_nothing_outside_windows() {
#ifdef Q_OS_WIN
    QSKIP("on Windows every show schedules the taskbar icons");
#else
    Zimbrel window;
    QueuedCallCounter counter(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    window.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(counter.calls, 0);
#endif
}

void WindowTest::no_light_patch_anywhere_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("page");
    for (const QSize size : {QSize(800, 600), QSize(1200, 800)}) {
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTest::addRow("scraper page, %s", qPrintable(at)) << size << 0;
        QTest::addRow("results page with rows, %s", qPrintable(at)) << size << 1;
        QTest::addRow("settings page, %s", qPrintable(at)) << size << 2;
    }
}

// The window at its minimum and its initial size, each page with whatever scroll bars,
// check boxes, row numbers and spin boxes it has: dark throughout.
void WindowTest::no_light_patch_anywhere() {
    QFETCH(QSize, size);
    QFETCH(int, page);
    Zimbrel window;
    for (int i = 0; i < 60; ++i) window.current_results.append(long_item(i));
    window._update_results_table();
    for (int i = 0; i < 80; ++i) window._log(QStringLiteral("Fetching http://127.0.0.1/page..."));
    window.tabs->setCurrentIndex(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(size);
    QTRY_COMPARE(window.size(), size);
    const QImage image = window.grab().toImage();
    const std::optional<QPoint> patch = light_patch(image, 6);
    QVERIFY2(!patch, patch ? qPrintable(QStringLiteral("light at %1,%2").arg(patch->x()).arg(patch->y())) : "");
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"
