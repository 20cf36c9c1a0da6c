// The scraper page at every window size: the inputs keep their size hints, the console
// gives way first, the splitter collapses neither pane, and the inputs scroll when even
// that does not fit.
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QWheelEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>

#include "app/scraper_split.h"
#include "app/zimbrel.h"

namespace {

// Gathers the ten inputs in a fixed order, which matters because sizes() reports an overlap by
// index: 0 is the URL box, 9 the Stop button. The pointers belong to the window, so the list must
// not outlive it. An input missing here escapes the height and overlap checks.
QList<QWidget*> inputs_of(const Zimbrel& w) {
    return {w.url_input,         w.method_combo,   w.use_headers_check, w.selector_type_combo, w.selector_input,
            w.follow_links_check, w.max_depth_spin, w.delay_spin,        w.start_button,        w.stop_button};
}

// Searches all descendants and returns null if there is no splitter. The callers use the result
// unchecked, so the window must contain one, and it must be the first that findChild meets.
QSplitter* splitter_of(const Zimbrel& w) { return w.findChild<QSplitter*>(); }
// Index 0 is the inputs pane and index 1 the console. The cast gives null if the first pane stops
// being a scroll area.
QScrollArea* upper_of(const Zimbrel& w) { return qobject_cast<QScrollArea*>(splitter_of(w)->widget(0)); }

// Geometry of a widget in the coordinates of the scrolled inputs pane.
QRect in_pane(const Zimbrel& w, QWidget* widget) {
    // Mapping to the scrolled content instead of the viewport keeps the rectangles the same
    // wherever the pane is scrolled. mapTo needs the pane to be an ancestor of the widget.
    QWidget* pane = upper_of(w)->widget();
    return QRect(widget->mapTo(pane, QPoint(0, 0)), widget->size());
}

}  // namespace

// One table tests the floor arithmetic by itself; the other tests each build and show or query a
// fresh window, so no size, focus or check state carries over between them.
class ScraperLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void floor_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("natural");
        QTest::addColumn<int>("console");
        QTest::addColumn<int>("floor");
        // The rows fit the smaller of natural and available minus console, but at least 1: 700 -
        // 90 = 610 is capped at 480, 570 - 90 is exactly 480, 400 - 90 leaves 310, and 50 - 90 =
        // -40 becomes 1.
        QTest::newRow("room for both") << 700 << 480 << 90 << 480;
        QTest::newRow("exactly enough") << 570 << 480 << 90 << 480;
        QTest::newRow("console at its minimum, inputs scroll") << 400 << 480 << 90 << 310;
        QTest::newRow("nothing left") << 50 << 480 << 90 << 1;
    }
    void floor() {
        QFETCH(int, available);
        QFETCH(int, natural);
        QFETCH(int, console);
        QFETCH(int, floor);
        QCOMPARE(zimbrel::app::upper_pane_floor(available, natural, console), floor);
    }

    void sizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        // The scrolls column is the expected visibility of the inputs' vertical scroll bar at that
        // window size.
        QTest::newRow("minimum") << QSize(800, 600) << true;
        QTest::newRow("800x700") << QSize(800, 700) << true;
        QTest::newRow("initial 1200x800") << QSize(1200, 800) << false;
        QTest::newRow("maximised on a full-HD screen") << QSize(1920, 1050) << false;
    }
    void sizes() {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        // A window system may apply a resize later, so the size is polled. The events processed
        // after it let pending layout work finish before any geometry is read.
        QTRY_COMPARE(window.size(), size);
        QCoreApplication::processEvents();

        for (QWidget* input : inputs_of(window)) {
            QVERIFY2(input->height() >= input->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(input->metaObject()->className())
                                    .arg(input->height())
                                    .arg(input->sizeHint().height())));
        }
        const QList<QWidget*> inputs = inputs_of(window);
        // Starting j at i + 1 compares each pair once, 45 pairs for ten inputs, and never an input
        // with itself. Rectangles that merely touch do not intersect.
        for (qsizetype i = 0; i < inputs.size(); ++i)
            for (qsizetype j = i + 1; j < inputs.size(); ++j)
                QVERIFY2(!in_pane(window, inputs[i]).intersects(in_pane(window, inputs[j])),
                         qPrintable(QStringLiteral("inputs %1 and %2 overlap").arg(i).arg(j)));

        QWidget* console = splitter_of(window)->widget(1);
        QVERIFY(console->height() >= console->minimumSizeHint().height());
        QVERIFY(window.console_output->height() > 0);
        QScrollArea* upper = upper_of(window);
        // isVisible() is also false while a parent is hidden, so this check depends on the window
        // having been shown.
        QCOMPARE(upper->verticalScrollBar()->isVisible(), scrolls);
        if (scrolls) {
            // The console has given all it can before the inputs scroll.
            QCOMPARE(console->height(), console->minimumSizeHint().height());
            // Start may lie below the visible part, so the pane is scrolled first. The button is
            // then mapped to the viewport, where its whole rectangle must fit, not just an edge.
            upper->ensureWidgetVisible(window.start_button);
            QVERIFY(upper->viewport()->rect().contains(
                QRect(window.start_button->mapTo(upper->viewport(), QPoint(0, 0)), window.start_button->size())));
        }
    }

    // Dragging the handle to either end leaves both panes standing.
    void dragging_the_handle_collapses_nothing_data() {
        // Pixels along the vertical axis, negative being up. 2000 is more than the window's height
        // of 1050, so either drag runs past its end.
        QTest::addColumn<int>("towards");
        QTest::newRow("up") << -2000;
        QTest::newRow("down") << 2000;
    }
    void dragging_the_handle_collapses_nothing() {
        QFETCH(int, towards);
        Zimbrel window;
        window.resize(1920, 1050);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSplitter* splitter = splitter_of(window);
        QVERIFY(!splitter->childrenCollapsible());
        const QList<int> before = splitter->sizes();
        // The handle between panes 0 and 1 has index 1; the one at index 0 stays hidden.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, towards / 2));
        QTest::mouseMove(handle, grip + QPoint(0, towards));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, towards));
        const QList<int> sizes = splitter->sizes();
        // Guards the checks below, which would also hold if the drag had done nothing. Dragging up
        // must enlarge the console, dragging down the inputs.
        QVERIFY2(towards < 0 ? sizes[1] > before[1] : sizes[0] > before[0], "the drag did not move the handle");
        QWidget* console = splitter->widget(1);
        QVERIFY(sizes[1] >= console->minimumSizeHint().height());
        for (QWidget* input : inputs_of(window)) QVERIFY(input->height() >= input->sizeHint().height());
        QVERIFY(sizes[0] >= upper_of(window)->widget()->sizeHint().height());
    }

    // The wheel over a combo box or spin box without focus leaves its value alone and is
    // passed on (ignored) to the pane that scrolls; with focus it changes the value.
    void wheel_changes_only_a_focused_input() {
        Zimbrel window;
        // The spin boxes are disabled while links are not followed, and a disabled widget cannot
        // take the focus this test needs.
        window.follow_links_check->setChecked(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QWidget*> inputs{window.method_combo, window.selector_type_combo, window.max_depth_spin,
                                     window.delay_spin};
        // Works for combo boxes and spin boxes alone: anything else would make the second cast
        // null.
        const auto value = [](QWidget* input) {
            if (auto* combo = qobject_cast<QComboBox*>(input)) return combo->currentIndex();
            return qobject_cast<QSpinBox*>(input)->value();
        };
        for (QWidget* input : inputs) {
            // With Qt's wheel focus policy, turning the wheel could itself focus the input and so
            // defeat the rule.
            QCOMPARE(input->focusPolicy(), Qt::StrongFocus);
            // The previous round left the focus on its own input, so each round moves it away
            // before the first wheel event.
            window.url_input->setFocus();
            const int before = value(input);
            const QPoint at = input->rect().center();
            // Downwards for a combo box (next entry), upwards for a spin box (one more).
            const QPoint delta(0, qobject_cast<QComboBox*>(input) ? -120 : 120);
            // A delta of 120 is one notch of a common wheel. sendEvent delivers it before
            // returning, so the value and the accepted flag can be read straight away.
            QWheelEvent away(at, input->mapToGlobal(at), {}, delta, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(input, &away);
            QCOMPARE(value(input), before);
            QVERIFY(!away.isAccepted());
            QVERIFY(!input->hasFocus());

            input->setFocus();
            QVERIFY(input->hasFocus());
            QWheelEvent focused(at, input->mapToGlobal(at), {}, delta, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(input, &focused);
            QVERIFY2(value(input) != before, input->metaObject()->className());
        }
    }

    // Max Depth and the delay, with their labels, only while links are followed.
    void link_options_follow_the_check_box() {
        Zimbrel window;
        QGroupBox* options = nullptr;
        // The group is found by its title, so renaming it makes the QVERIFY below fail.
        for (QGroupBox* group : window.findChildren<QGroupBox*>())
            if (group->title() == QLatin1String("Advanced Options")) options = group;
        QVERIFY(options);
        QList<QWidget*> link_options{window.max_depth_spin, window.delay_spin};
        for (QLabel* label : options->findChildren<QLabel*>()) link_options << label;
        // Two spin boxes and two labels. The count keeps a label that was moved or lost from
        // silently shrinking the check.
        QCOMPARE(link_options.size(), 4);
        // Off, on and off again covers both changes of state, not just the first.
        for (bool on : {false, true, false}) {
            window.follow_links_check->setChecked(on);
            for (QWidget* widget : link_options) QCOMPARE(widget->isEnabled(), on);
        }
        // The check box must stay usable while off, or the options could not be turned on again.
        QVERIFY(window.follow_links_check->isEnabled());
    }
};

// Provides main() with a QApplication. The moc file is included after the class because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ScraperLayoutTest)
#include "test_scraper_layout.moc"
