// The theme and the taskbar members on the real window.
#include <QTest>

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

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void constructor_applies_the_theme_to_the_window_only();
    void show_event_schedules_nothing_outside_windows();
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

QTEST_MAIN(WindowTest)
#include "test_window.moc"
