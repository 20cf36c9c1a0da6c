// The window as it is built: its frame, pages and inputs before any job, the console,
// Enter in the inputs, the settings page for each set of components, and the About box.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>

#include "app/console.h"
#include "app/settings_texts.h"
#include "app/zimbrel.h"
#include "engine/capabilities.h"
#include "tests/fixtures/dialogs.h"

using zimbrel::app::LineRole;
using zimbrel::app::PageLine;
using zimbrel::testing::BoxAnswerer;

// The settingsPage table has a column of this type, and QTest stores and fetches its cells through
// Qt's metatype system. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace below and ahead of the first use.
Q_DECLARE_METATYPE(QList<PageLine>)

namespace {

// A separator has no text worth comparing, so it is written as "|". One list then holds the
// entries, their order and their grouping: the File menu reads "Open Job...", "Save Job...", "|",
// "&Export Results", "|", "E&xit".
QStringList action_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

QStringList menu_titles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions()) titles << action->text();
    return titles;
}

// Menus are found by their place in the bar, 0 for File and 1 for Help, so a menu inserted before
// these shifts the callers' indices. The "menus" probe pins that order.
QMenu* menu_at(Zimbrel& w, int index) { return w.menuBar()->actions().at(index)->menu(); }

// The text has to match exactly, mnemonic ampersand included: "E&xit" is found, "Exit" gives
// nullptr.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Reads like "Courier 24 bold" or "Courier 10". QFont::family() gives the family that was asked
// for, not the one the system put in its place, so the expected texts hold on a machine without
// Courier too.
QString font_of(const QWidget* widget) {
    const QFont f = widget->font();
    return QStringLiteral("%1 %2%3").arg(f.family()).arg(f.pointSize()).arg(f.bold() ? QStringLiteral(" bold") : QString());
}

QStringList tab_titles(QTabWidget* tabs) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    return titles;
}

QStringList combo_entries(QComboBox* combo) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
}

// horizontalHeaderItem() is null for a column without a header item, so this needs a table that
// has set one for each of its columns.
QStringList headers(QTableWidget* table) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c) out << table->horizontalHeaderItem(c)->text();
    return out;
}

// Searches the whole window, so groups on tabs that are not showing are found as well. The first
// match wins, which makes a title useful here only while it is unique. The result is nullptr when
// no box has it, and some probes use that as their check.
QGroupBox* group(Zimbrel& w, const QString& title) {
    for (QGroupBox* box : w.findChildren<QGroupBox*>()) {
        if (box->title() == title) return box;
    }
    return nullptr;
}

// The labels of a group box in layout order, with the role their look tells.
QList<PageLine> group_lines(QGroupBox* box) {
    QList<PageLine> lines;
    for (int i = 0; i < box->layout()->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(box->layout()->itemAt(i)->widget());
        // Stretches, nested layouts and widgets of other kinds end up here as null and are passed
        // over, so the result holds labels alone.
        if (!label) continue;
        LineRole role = LineRole::Plain;
        // The role is worked out from the look: bold Courier makes a header, and the exact style
        // sheet "color: #00ff00;" makes it a green one. The style is compared as text, so the same
        // colour written with other spacing would count as a plain header and fail the comparison.
        if (label->font().bold() && label->font().family() == QLatin1String("Courier"))
            role = label->styleSheet() == QLatin1String("color: #00ff00;") ? LineRole::GreenHeader : LineRole::Header;
        lines.append(PageLine{label->text(), role});
    }
    return lines;
}

// One text per line, its role in front, so that a failed comparison shows the lines.
QStringList described(const QList<PageLine>& lines) {
    QStringList out;
    for (const PageLine& line : lines) {
        // Whatever is neither Plain nor Header is written as "green", so a further role in
        // LineRole would need its own word here to be told apart.
        const char* role = line.role == LineRole::Plain ? "plain" : line.role == LineRole::Header ? "header" : "green";
        // Both places are filled by one arg call, so a percent sign in the line's own text is
        // never taken for a place marker.
        out << QStringLiteral("%1: %2").arg(QLatin1String(role), line.text);
    }
    return out;
}

// Compares the full text, which keeps the title label "Zimbrel" apart from the "Zimbrel v1.0.0"
// line of the About group. Gives nullptr when no label matches.
QLabel* label_with(Zimbrel& w, const QString& text) {
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

// Takes the first splitter found at any depth, so it relies on the window having just one. Its
// widget 0 is the scroll area around the job inputs and its widget 1 is the Console group.
QSplitter* splitter(Zimbrel& w) { return w.findChild<QSplitter*>(); }
// The upper pane with the job inputs, inside the scroll area that lets it scroll.
QWidget* upper_pane(Zimbrel& w) { return qobject_cast<QScrollArea*>(splitter(w)->widget(0))->widget(); }

// The items of a layout in order: a label or button shows as its text, a group box as its
// title, a stretch as "~", a nested layout in brackets; other widgets show their class.
QString layout_items(const QLayout* layout);

// Calls layout_items for a nested layout, which calls back here for each item, hence the
// declaration above. The row with the method choice comes out as "[Method: | QComboBox | ~]". A
// group box gives its title alone; what is inside it is read separately through group_items.
QString item_text(QLayoutItem* item) {
    if (QLayout* nested = item->layout()) return QStringLiteral("[%1]").arg(layout_items(nested));
    // Has to come before the widget cases: a spacer item has no widget, and the last line of this
    // function uses the widget without a null check.
    if (item->spacerItem()) return QStringLiteral("~");
    QWidget* widget = item->widget();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    // Check boxes are abstract buttons too, so they show their text here and not their class name.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return QStringLiteral("<%1>").arg(box->title());
    // This is the class of the object itself, so replacing a QLineEdit by a subclass with its own
    // Q_OBJECT changes the text and the probes that expect it.
    return QString::fromLatin1(widget->metaObject()->className());
}

QString layout_items(const QLayout* layout) {
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) items << item_text(layout->itemAt(i));
    return items.join(QLatin1String(" | "));
}

// Spacing and margins of a layout, then its items.
QString layout_text(const QLayout* layout) {
    // The numbers are the spacing, then the left, top, right and bottom margins: "10 10,10,10,6:
    // ..." has a bottom margin of 6. The items are filled in by the last arg call, so nothing in
    // their texts can be taken for a place marker.
    const QMargins m = layout->contentsMargins();
    return QStringLiteral("%1 %2,%3,%4,%5: %6")
        .arg(layout->spacing()).arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())
        .arg(layout_items(layout));
}

// The items of the layout of the group box with this title.
QString group_items(Zimbrel& w, const char* title) {
    QGroupBox* box = group(w, title);
    // A missing group gives an empty string, so the probe fails with a readable comparison instead
    // of a crash.
    return box ? layout_items(box->layout()) : QString();
}

// One check of a newly built window. The name becomes the row's tag in the test output, read takes
// one reading from the window, and expected is compared with it as a QVariant. Both sides should
// therefore hold the same kind of value, such as a QStringList against a QStringList.
struct Probe {
    const char* name;
    std::function<QVariant(Zimbrel&)> read;
    QVariant expected;
};

// Built once, on the first call, and returned by reference. The data function and the test both
// index this list, so a row only has to carry an int, and that index means the same probe in both.
// A new check needs just one more entry here.
const QList<Probe>& fresh_probes() {
    static const QList<Probe> probes{
        {"window title", [](Zimbrel& w) { return QVariant(w.windowTitle()); }, QStringLiteral("Zimbrel v1.0.0")},
        {"initial size", [](Zimbrel& w) { return QVariant(w.size()); }, QSize(1200, 800)},
        {"minimum size", [](Zimbrel& w) { return QVariant(w.minimumSize()); }, QSize(800, 600)},
        {"menus", [](Zimbrel& w) { return QVariant(menu_titles(w.menuBar())); },
         QStringList{"&File", "&Help"}},
        {"file menu", [](Zimbrel& w) { return QVariant(action_texts(menu_at(w, 0))); },
         QStringList{"Open Job...", "Save Job...", "|", "&Export Results", "|", "E&xit"}},
        {"help menu", [](Zimbrel& w) { return QVariant(action_texts(menu_at(w, 1))); }, QStringList{"&About"}},
        {"no shortcuts in menus",
         [](Zimbrel& w) {
             int with_shortcut = 0;
             // Looks at every action below the window, not only those in the two menus, so a
             // shortcut on an action elsewhere in the window counts as well.
             for (QAction* a : w.findChildren<QAction*>()) with_shortcut += a->shortcut().isEmpty() ? 0 : 1;
             return QVariant(with_shortcut);
         },
         0},
        {"title label", [](Zimbrel& w) { return QVariant(font_of(label_with(w, "Zimbrel"))); },
         QStringLiteral("Courier 24 bold")},
        {"title label height", [](Zimbrel& w) { return QVariant(label_with(w, "Zimbrel")->maximumHeight()); }, 50},
        {"tabs", [](Zimbrel& w) { return QVariant(tab_titles(w.tabs)); },
         QStringList{"\u2699 Scraper", "\U0001F4CA Results", "\u2699 Settings"}},
        {"current tab", [](Zimbrel& w) { return QVariant(w.tabs->currentIndex()); }, 0},
        {"status", [](Zimbrel& w) { return QVariant(w.status_bar->currentMessage()); }, QStringLiteral("Ready")},
        {"status bar installed", [](Zimbrel& w) { return QVariant(w.statusBar() == w.status_bar); }, true},
        {"no results", [](Zimbrel& w) { return QVariant(w.current_results.size()); }, 0},
        {"no worker", [](Zimbrel& w) { return QVariant(w.scraper_thread.isNull()); }, true},

        {"url box", [](Zimbrel& w) { return QVariant(w.url_input->text()); }, QString()},
        {"url placeholder", [](Zimbrel& w) { return QVariant(w.url_input->placeholderText()); },
         QStringLiteral("https://example.com")},
        {"url font", [](Zimbrel& w) { return QVariant(font_of(w.url_input)); }, QStringLiteral("Courier 10")},
        {"method entries", [](Zimbrel& w) { return QVariant(combo_entries(w.method_combo)); },
         QStringList{"HTTP (libcurl + HTML parser) - Fast", "Browser (headless Chromium) - JavaScript support"}},
        {"method", [](Zimbrel& w) { return QVariant(w.method_combo->currentIndex()); }, 0},
        {"headers check", [](Zimbrel& w) { return QVariant(w.use_headers_check->text()); },
         QStringLiteral("Use Stealth Headers (Anti-Detection)")},
        {"headers on", [](Zimbrel& w) { return QVariant(w.use_headers_check->isChecked()); }, true},
        {"selector types", [](Zimbrel& w) { return QVariant(combo_entries(w.selector_type_combo)); },
         QStringList{"CSS Selector", "XPath (Browser method only)", "Regex Pattern"}},
        {"selector type", [](Zimbrel& w) { return QVariant(w.selector_type_combo->currentText()); },
         QStringLiteral("CSS Selector")},
        {"selector box", [](Zimbrel& w) { return QVariant(w.selector_input->text()); }, QString()},
        {"selector placeholder", [](Zimbrel& w) { return QVariant(w.selector_input->placeholderText()); },
         QStringLiteral("Enter selector here (required)")},
        {"selector font", [](Zimbrel& w) { return QVariant(font_of(w.selector_input)); }, QStringLiteral("Courier 9")},
        {"examples", [](Zimbrel& w) {
             // The 0 in the expected text is Qt::PlainText. The label holds "<title>", which has
             // to show as typed and not be read as markup. If the label's text changes, the lookup
             // gives null and the reading is an empty string.
             QLabel* l = label_with(w, "Examples: div.content  |  //h1  |  <title>(.*?)</title>");
             return QVariant(l ? QStringLiteral("%1 %2 %3").arg(font_of(l)).arg(int(l->textFormat())).arg(l->styleSheet())
                               : QString());
         },
         QStringLiteral("Courier 8 0 color: #333333;")},
        {"follow links", [](Zimbrel& w) { return QVariant(w.follow_links_check->text() + (w.follow_links_check->isChecked() ? " on" : " off")); },
         QStringLiteral("Follow Links Found off")},
        {"max depth", [](Zimbrel& w) { auto* s = w.max_depth_spin; return QVariant::fromValue(QList<int>{s->minimum(), s->maximum(), s->value()}); },
         QVariant::fromValue(QList<int>{1, 5, 1})},
        {"delay", [](Zimbrel& w) { auto* s = w.delay_spin; return QVariant::fromValue(QList<int>{s->minimum(), s->maximum(), s->value()}); },
         QVariant::fromValue(QList<int>{0, 10, 1})},
        {"start button", [](Zimbrel& w) { return QVariant(w.start_button->text() + (w.start_button->isEnabled() ? " on" : " off")); },
         QStringLiteral("\u26A1 START SCRAPING on")},
        {"stop button", [](Zimbrel& w) { return QVariant(w.stop_button->text() + (w.stop_button->isEnabled() ? " on" : " off")); },
         QStringLiteral("\u2B1B STOP off")},
        {"job button look", [](Zimbrel& w) { return QVariant(QStringList{font_of(w.start_button), font_of(w.stop_button), QString::number(w.start_button->minimumHeight()), QString::number(w.stop_button->minimumHeight())}); },
         QStringList{"Courier 12 bold", "Courier 12 bold", "50", "50"}},
        {"no default button", [](Zimbrel& w) {
             int defaults = 0;
             // Either property lets Enter press a push button, so both must be off. A button with
             // both still counts once, and the reading is the number of such buttons.
             for (QPushButton* b : w.findChildren<QPushButton*>()) defaults += (b->autoDefault() || b->isDefault()) ? 1 : 0;
             return QVariant(defaults);
         },
         0},
        {"console", [](Zimbrel& w) { return QVariant(QStringLiteral("%1 %2 [%3]").arg(w.console_output->isReadOnly()).arg(font_of(w.console_output), w.console_output->toPlainText())); },
         QStringLiteral("1 Courier 9 []")},
        {"scraper groups", [](Zimbrel& w) {
             // Collects the titles that were found and compares their number, so one missing group
             // reads as 4 against 5. The Fields and Crawl groups are left to the "upper pane
             // layout" probe.
             QStringList titles;
             for (const char* t : {"Target URL", "Scraping Method", "Element Selector", "Advanced Options", "Console"})
                 if (group(w, t)) titles << t;
             return QVariant(titles.size());
         },
         5},
        {"splitter", [](Zimbrel& w) {
             QSplitter* s = splitter(w);
             // QSplitter keeps the stretch factors of its children in their size policies, which
             // is why 7 and 3 are read from there. The last part stays empty if the lower widget
             // is no group box.
             return QVariant(QStringLiteral("%1 %2 %3:%4 %5").arg(s->orientation() == Qt::Vertical ? "vertical" : "horizontal")
                                 .arg(s->handleWidth()).arg(s->widget(0)->sizePolicy().verticalStretch())
                                 .arg(s->widget(1)->sizePolicy().verticalStretch())
                                 .arg(qobject_cast<QGroupBox*>(s->widget(1)) ? qobject_cast<QGroupBox*>(s->widget(1))->title() : QString()));
         },
         QStringLiteral("vertical 6 7:3 Console")},
        {"splitter handle style", [](Zimbrel& w) { return QVariant(splitter(w)->styleSheet().remove(' ')); },
         QStringLiteral("QSplitter::handle{background-color:#333333;}QSplitter::handle:hover{background-color:#00ff00;}")},

        {"results label", [](Zimbrel& w) { return QVariant(w.results_label->text() + " / " + font_of(w.results_label)); },
         QStringLiteral("Results: 0 items / Courier 10 bold")},
        {"results table", [](Zimbrel& w) { return QVariant(QStringLiteral("%1x%2").arg(w.results_table->rowCount()).arg(w.results_table->columnCount())); },
         QStringLiteral("0x5")},
        {"results headers", [](Zimbrel& w) { return QVariant(headers(w.results_table)); },
         QStringList{"Tag", "Text", "URL", "Timestamp", "HTML"}},
        {"results table look", [](Zimbrel& w) {
             QHeaderView* h = w.results_table->horizontalHeader();
             bool interactive = true;
             // One column with another resize mode turns the flag false for good. The bound of 5
             // is the column count that the "results table" probe expects.
             for (int c = 0; c < 5; ++c) interactive = interactive && h->sectionResizeMode(c) == QHeaderView::Interactive;
             return QVariant::fromValue(QList<bool>{interactive, h->stretchLastSection(), w.results_table->alternatingRowColors(), w.results_table->isSortingEnabled()});
         },
         QVariant::fromValue(QList<bool>{true, true, true, false})},
        {"results buttons", [](Zimbrel& w) {
             QStringList texts;
             // Searches only the results page, tab 1, so the Start and Stop buttons of the scraper
             // page do not turn up in the list.
             for (QPushButton* b : w.tabs->widget(1)->findChildren<QPushButton*>()) texts << b->text();
             return QVariant(texts);
         },
         QStringList{"Clear Results", "Export Results"}},
        {"settings groups", [](Zimbrel& w) { return QVariant(bool(group(w, "Dependencies Status")) && bool(group(w, "About"))); }, true},
        {"central layout", [](Zimbrel& w) { return QVariant(layout_text(w.centralWidget()->layout())); },
         QStringLiteral("10 10,10,10,10: Zimbrel | QTabWidget")},
        {"scraper page layout", [](Zimbrel& w) { return QVariant(layout_text(w.tabs->widget(0)->layout())); },
         QStringLiteral("0 0,0,0,0: QSplitter")},
        {"upper pane layout", [](Zimbrel& w) { return QVariant(layout_text(upper_pane(w)->layout())); },
         QStringLiteral("10 10,10,10,6: <Target URL> | <Scraping Method> | <Element Selector> | [<Fields> | <Crawl>] | "
                        "<Advanced Options> | [\u26A1 START SCRAPING | \u2B1B STOP] | ~")},
        {"target url group", [](Zimbrel& w) { return QVariant(group_items(w, "Target URL")); },
         QStringLiteral("QLineEdit")},
        {"scraping method group", [](Zimbrel& w) { return QVariant(group_items(w, "Scraping Method")); },
         QStringLiteral("[Method: | QComboBox | ~] | Use Stealth Headers (Anti-Detection)")},
        {"element selector group", [](Zimbrel& w) { return QVariant(group_items(w, "Element Selector")); },
         QStringLiteral("[Selector Type: | QComboBox | ~] | [Selector: | QLineEdit] | "
                        "Examples: div.content  |  //h1  |  <title>(.*?)</title>")},
        {"advanced options group", [](Zimbrel& w) { return QVariant(group_items(w, "Advanced Options")); },
         QStringLiteral("[Follow Links Found | Max Depth: | QSpinBox | ~] | "
                        "[Delay Between Requests (seconds): | QSpinBox | ~]")},
        {"console group", [](Zimbrel& w) {
             // Gives the margins without the spacing, unlike layout_text, so this probe does not
             // depend on the spacing of the group's layout.
             const QMargins m = group(w, "Console")->layout()->contentsMargins();
             return QVariant(QStringLiteral("%1,%2,%3,%4: %5").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())
                                 .arg(group_items(w, "Console")));
         },
         QStringLiteral("6,6,6,6: QTextEdit")},
        {"results page layout", [](Zimbrel& w) { return QVariant(layout_text(w.tabs->widget(1)->layout())); },
         QStringLiteral("8 10,10,10,10: [Results: 0 items | ~ | Clear Results | Export Results] | QTableWidget")},
        {"stretch of tabs and results table", [](Zimbrel& w) {
             auto* central = qobject_cast<QBoxLayout*>(w.centralWidget()->layout());
             auto* results = qobject_cast<QBoxLayout*>(w.tabs->widget(1)->layout());
             // "0 1 / 0 1" means that the title and the row of result buttons take no extra
             // height, while the tabs and the table get all of it. The indices follow the order of
             // items in each layout. frameLayout checks the same rule for the tabs in pixels.
             return QVariant(QStringLiteral("%1 %2 / %3 %4").arg(central->stretch(0)).arg(central->stretch(1))
                                 .arg(results->stretch(0)).arg(results->stretch(1)));
         },
         QStringLiteral("0 1 / 0 1")},
    };
    return probes;
}

}  // namespace

// Tests that need a window build their own, so no text, tab or console line carries over from one
// to the next. The availability flags are global, and settingsPage, which changes them, puts them
// back itself.
class WindowFrameTest : public QObject {
    Q_OBJECT

private slots:
    void freshWindow_data() {
        QTest::addColumn<int>("probe");
        // One row per probe, so a failure names the probe and the other probes still run.
        for (int i = 0; i < fresh_probes().size(); ++i) QTest::newRow(fresh_probes()[i].name) << i;
    }
    void freshWindow() {
        QFETCH(int, probe);
        // Each probe reads a window of its own, so what one reading does cannot show up in
        // another.
        Zimbrel window;
        QCOMPARE(fresh_probes()[probe].read(window), fresh_probes()[probe].expected);
    }

    // All height beyond the title and the margins goes to the pages, at any height.
    void frameLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("initial") << QSize(1200, 800);
        QTest::newRow("smallest") << QSize(800, 600);
        QTest::newRow("tall") << QSize(1000, 1400);
    }
    void frameLayout() {
        QFETCH(QSize, size);
        Zimbrel window;
        window.show();
        window.resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The size may settle only after the window system has answered, so the comparison is
        // retried. expandedTo takes the larger value in each direction, which leaves these rows
        // unchanged and would lift a smaller one to 800 by 600.
        QTRY_COMPARE(window.size(), size.expandedTo(QSize(800, 600)));
        QLabel* title = label_with(window, "Zimbrel");
        QWidget* central = window.centralWidget();
        QCOMPARE(title->height(), 50);
        QCOMPARE(title->geometry().top(), 10);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. The
        // title runs from 10 to 59, so the tabs start at 59 + 1 + 10 = 70, the 10 being the
        // layout's spacing.
        QCOMPARE(window.tabs->geometry().top(), title->geometry().bottom() + 1 + 10);
        // The last row of the central widget is its height less 1, and the bottom margin takes 10
        // more: at a height of 700 the tabs would end at row 689.
        QCOMPARE(window.tabs->geometry().bottom(), central->height() - 1 - 10);
        QCOMPARE(window.tabs->geometry().left(), 10);
        // Start and Stop stand side by side and share the row.
        QCOMPARE(window.start_button->geometry().top(), window.stop_button->geometry().top());
        QVERIFY(window.start_button->geometry().right() < window.stop_button->geometry().left());
        // An odd width cannot be shared equally, so one of the buttons may be a pixel wider.
        QVERIFY(qAbs(window.start_button->width() - window.stop_button->width()) <= 1);
        window.close();
    }

    void windowCannotShrinkBelowMinimum() {
        Zimbrel window;
        window.show();
        window.resize(300, 200);
        // QWidget::resize keeps to the minimum size itself, so the result can be compared at once,
        // without waiting.
        QCOMPARE(window.size(), QSize(800, 600));
    }

    void consoleLines_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("morning") << QTime(9, 5, 3) << "Results cleared" << "[09:05:03] Results cleared";
        QTest::newRow("afternoon") << QTime(14, 15, 0) << "x" << "[14:15:00] x";
        // An empty message still gives the time and the blank after it.
        QTest::newRow("midnight") << QTime(0, 0, 0) << "" << "[00:00:00] ";
    }
    void consoleLines() {
        QFETCH(QTime, time);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // The time is passed in, so the format is checked with fixed values and not against the
        // clock.
        QCOMPARE(zimbrel::app::console_line(time, message), line);
    }

    // Markup and selectors show as typed; a message with line breaks gives several lines
    // of which only the first carries the time.
    void logWritesPlainParagraphs() {
        Zimbrel window;
        window._log(QStringLiteral("<b>bold?</b> <title>(.*?)</title>"));
        window._log(QStringLiteral("first\nsecond"));
        const QStringList lines = window.console_output->toPlainText().split(QLatin1Char('\n'));
        // One line from the first message and two from the second. A blank line between messages
        // would make the number larger.
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
        QVERIFY(stamp.match(lines[0]).hasMatch());
        // The stamp "[HH:MM:SS] " is 11 characters long: two brackets, eight for the time and one
        // blank. What follows has to be the message unchanged.
        QCOMPARE(lines[0].mid(11), QStringLiteral("<b>bold?</b> <title>(.*?)</title>"));
        QVERIFY(stamp.match(lines[1]).hasMatch());
        QCOMPARE(lines[1].mid(11), QStringLiteral("first"));
        QCOMPARE(lines[2], QStringLiteral("second"));
    }

    void logBringsViewToNewestLine() {
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 300; ++i) window._log(QStringLiteral("line %1").arg(i));
        QScrollBar* bar = window.console_output->verticalScrollBar();
        // Without a range to scroll, the checks below would pass whatever _log did, so the 300
        // lines must overflow the console first.
        QVERIFY(bar->maximum() > 0);
        // Puts the view at the oldest line, so that only the next _log call can bring it back
        // down.
        bar->setValue(0);
        window._log(QStringLiteral("newest"));
        QVERIFY(window.console_output->textCursor().atEnd());
        QVERIFY(bar->value() > bar->maximum() / 2);
        // cursorRect() is in viewport coordinates, so this says that the end of the text, where
        // the newest line stands, is really in view.
        QVERIFY(window.console_output->viewport()->rect().contains(window.console_output->cursorRect()));
    }

    void consoleRefusesTyping() {
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.console_output->setFocus();
        QTest::keyClicks(window.console_output, QStringLiteral("typed"));
        QCOMPARE(window.console_output->toPlainText(), QString());
    }

    // Enter in any input box starts nothing: no box, no console line, no worker.
    void enterStartsNothing() {
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // URL and selector are both filled in, so an empty input cannot be the reason that no job
        // starts.
        window.url_input->setText(QStringLiteral("http://127.0.0.1:9/"));
        window.selector_input->setText(QStringLiteral("a"));
        BoxAnswerer answerer;
        // The list names QWidget* as its type because the inputs are of different classes and no
        // common type could be deduced from them.
        for (QWidget* input : std::initializer_list<QWidget*>{window.url_input, window.selector_input,
                                                               window.max_depth_spin, window.delay_spin,
                                                               window.method_combo, window.selector_type_combo}) {
            input->setFocus();
            QTest::keyClick(input, Qt::Key_Return);
            // Qt has two codes, Key_Return for the main key and Key_Enter for the keypad, and
            // neither may start a job.
            QTest::keyClick(input, Qt::Key_Enter);
        }
        // Lets the event loop run, so that a start or a message box that was only queued would
        // show before the checks that there is none.
        QTest::qWait(30);
        QCOMPARE(answerer.seen.size(), 0);
        QCOMPARE(window.console_output->toPlainText(), QString());
        QVERIFY(window.scraper_thread.isNull());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Ready"));
    }

    void settingsPage_data() {
        QTest::addColumn<bool>("http");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<QList<PageLine>>("lines");
        const PageLine http_ok{"libcurl + HTML5 parser: \u2705 Installed"};
        const PageLine http_missing{"libcurl + HTML5 parser: \u274C Not Installed"};
        const PageLine browser_ok{"WebDriver client (Chromium + ChromeDriver): \u2705 Installed"};
        const PageLine browser_missing{"WebDriver client (Chromium + ChromeDriver): \u274C Not Installed"};
        // The header comes only when something is missing, and the HTTP hint stands before the
        // browser hint when both are.
        const PageLine header{"\nInstall missing dependencies:", LineRole::Header};
        const PageLine http_hint{"  sudo apt-get install libcurl4 libuchardet0"};
        const PageLine browser_hint{"  sudo apt-get install chromium chromium-driver"};
        QTest::newRow("both present") << true << true << QList<PageLine>{http_ok, browser_ok};
        QTest::newRow("no http") << false << true << QList<PageLine>{http_missing, browser_ok, header, http_hint};
        QTest::newRow("no browser") << true << false
                                    << QList<PageLine>{http_ok, browser_missing, header, browser_hint};
        QTest::newRow("neither") << false << false
                                 << QList<PageLine>{http_missing, browser_missing, header, http_hint, browser_hint};
    }
    void settingsPage() {
        QFETCH(bool, http);
        QFETCH(bool, browser);
        QFETCH(QList<PageLine>, lines);
        // exchange sets the flag and hands back its old value. Both must be set before the window
        // is built, since the lines under test are those it is built with.
        const bool old_http = zimbrel::HTTP_AVAILABLE.exchange(http);
        const bool old_browser = zimbrel::BROWSER_AVAILABLE.exchange(browser);
        Zimbrel window;
        // Restored before the first comparison: a failed QCOMPARE returns from the function at
        // once and would leave the changed flags to the tests that follow.
        zimbrel::HTTP_AVAILABLE = old_http;
        zimbrel::BROWSER_AVAILABLE = old_browser;

        QCOMPARE(described(group_lines(group(window, "Dependencies Status"))), described(lines));
        // The same lines straight from the function behind them, so a failure here points to the
        // texts, and a failure of the check above alone points to how the page shows them.
        QCOMPARE(described(zimbrel::app::dependency_lines(http, browser)), described(lines));
    }

    void aboutGroup() {
        Zimbrel window;
        const QList<PageLine> common{
            {"Zimbrel v1.0.0"},
            {"Talvoro"},
            {"\nAdvanced web scraping tool with:"},
            {"\u2022 Multiple scraping methods (HTTP/Browser)"},
            {"\u2022 CSS, XPath, and Regex selectors"},
            {"\u2022 Anti-detection headers"},
            {"\u2022 Link following with depth control"},
            {"\u2022 Export to JSON, CSV, SQLite"},
        };
#ifdef Q_OS_WIN
        // On Windows the group goes on after these eight lines with the icon note, so only its
        // beginning is compared. Elsewhere the eight must be all there is.
        QCOMPARE(described(group_lines(group(window, "About")).mid(0, 8)), described(common));
#else
        QCOMPARE(described(group_lines(group(window, "About"))), described(common));
#endif
        // Passing true asks for the Windows lines on any platform, so the note is checked wherever
        // the test runs.
        const QList<PageLine> windows = zimbrel::app::about_lines(true);
        QCOMPARE(described(windows.mid(0, 8)), described(common));
        // The 8 common lines and 5 of the note, at indices 8 to 12. The size is checked before
        // those indices are used.
        QCOMPARE(windows.size(), 13);
        QCOMPARE(described({windows[8]}), described({{"\n\u26A0 Windows Icon Note:", LineRole::GreenHeader}}));
        QCOMPARE(windows[9].text, QStringLiteral("To see the skull icon in the taskbar,"));
        QVERIFY(windows[10].text.endsWith(QLatin1Char(':')));
        QVERIFY(windows[11].text.startsWith(QLatin1String("  ")));
        QCOMPARE(windows[12].text, QStringLiteral("Then run the .exe from the dist/ folder."));
    }

    void aboutBox() {
        Zimbrel window;
        // Has to exist before the action is triggered, as it records the box in its seen list.
        BoxAnswerer answerer;
        window.menuBar()->actions().at(1)->menu()->actions().at(0)->trigger();
        // Compared without waiting, so the box must have been shown and recorded by the time
        // trigger() returns.
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("About Zimbrel"));
        QCOMPARE(answerer.seen[0].text,
                 QStringLiteral("<h2>Zimbrel</h2><p>Version 1.0.0</p><p>Talvoro</p><br>"
                                "<p>Advanced web scraping tool with support for:</p><ul>"
                                "<li>Multiple scraping methods (HTTP/Browser)</li>"
                                "<li>CSS, XPath, and Regex selectors</li>"
                                "<li>Anti-detection headers</li>"
                                "<li>Link following with depth control</li>"
                                "<li>Export to JSON, CSV, SQLite</li></ul>"));
        // As plain text the tags would show literally. Rich text and automatic detection both
        // pass.
        QVERIFY(answerer.seen[0].format != Qt::PlainText);
    }

    // Opening a menu does not wipe the message of the last job.
    void menusKeepTheStatusMessage() {
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.status_bar->showMessage(QStringLiteral("Complete - 3 results"));
        QMenu* file = menu_at(window, 0);
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        file->popup(window.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // Making an action active does what hovering over it does, including the status tip it
        // sends. An action without a tip sends an empty one, which a QMainWindow by default shows
        // by clearing the status bar.
        file->setActiveAction(action_named(file, QStringLiteral("&Export Results")));
        file->setActiveAction(action_named(file, QStringLiteral("E&xit")));
        file->close();
        // An empty tip sent straight to the window, so the check does not depend on which tips the
        // menu sent by itself. sendEvent delivers it before returning, so the event can live on
        // the stack.
        QStatusTipEvent empty_tip{QString()};
        QApplication::sendEvent(&window, &empty_tip);
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Complete - 3 results"));
    }

    void exitClosesTheWindow() {
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        action_named(menu_at(window, 0), QStringLiteral("E&xit"))->trigger();
        // With no job running, closing has nothing to wait for, so the window must be hidden as
        // soon as trigger() returns.
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(WindowFrameTest)
#include "test_window_frame.moc"
