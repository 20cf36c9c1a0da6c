// The dark theme: its palette, its style sheet, and what widgets under it really paint.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QComboBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOption>
#include <QTextEdit>
#include <QGroupBox>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "ui/colours.h"
#include "ui/theme.h"

namespace {

// The palette constants are hex names, while the pixel checks compare QColor values. Equality
// covers alpha too, and a name without an alpha part gives an opaque colour, so a grabbed pixel
// must be opaque to match.
QColor colour(const char* hex) { return QColor(QLatin1String(hex)); }

// An aggregate, so the expected sheet can be written as nested braces; swapping the two fields
// would break that table.
struct Rule {
    QString selector;
    QStringList declarations;
};

// The sheet as a list of rules, whitespace between tokens dropped.
QList<Rule> parse_sheet(const QString& sheet) {
    QList<Rule> rules;
    // Matches flat "selector { declarations }" blocks, without nesting. A CSS comment ahead of a
    // rule would end up in its selector and fail the comparison. An empty block still counts as a
    // rule.
    static const QRegularExpression rule_pattern(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    for (const QRegularExpressionMatch& match : rule_pattern.globalMatch(sheet)) {
        Rule rule;
        // simplified() turns line breaks and runs of spaces into one space, so "QLineEdit,\n
        // QTextEdit" reads "QLineEdit, QTextEdit". It does not insert a space that the sheet
        // leaves out.
        rule.selector = match.captured(1).simplified();
        for (const QString& declaration : match.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString clean = declaration.simplified();
            // SkipEmptyParts keeps a part that holds just whitespace, such as the line break
            // between the last semicolon and the closing brace, so that is dropped here.
            if (!clean.isEmpty())
                rule.declarations.append(clean);
        }
        rules.append(rule);
    }
    return rules;
}

// Pixels of an image inside a rectangle.
QList<QColor> pixels_in(const QImage& image, const QRect& area) {
    QList<QColor> out;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence <=. An
    // empty rectangle yields no pixels. Nothing clips the area, so callers must keep it within the
    // image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            out.append(image.pixelColor(x, y));
    return out;
}

// Asks for exactly equal channels. Text drawn with subpixel antialiasing has coloured fringes and
// would fail, so the tests built on this need greyscale antialiasing.
bool is_grey(const QColor& c) { return c.red() == c.green() && c.green() == c.blue(); }

// The share of the pixels of an area that are dark, as the theme's backgrounds are.
double dark_share(const QImage& image, const QRect& area) {
    const QList<QColor> all = pixels_in(image, area);
    // Lightness is the mean of the largest and smallest channel: #333333 gives 51 and is dark,
    // pure green #00ff00 gives 127 and is not, with the limit at 96. Green text therefore lowers
    // the share.
    const auto dark = std::count_if(all.begin(), all.end(), [](const QColor& c) { return c.lightness() < 0x60; });
    // An empty area counts as 0.0 rather than dividing by zero, so a "mostly dark" check on it
    // fails unless the caller allows for that case.
    return all.isEmpty() ? 0.0 : double(dark) / double(all.size());
}

// WCAG 2 contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is first made linear from its sRGB value, then weighted by how bright the eye
    // finds it. The weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The 0.05 keeps the divisor above zero for black and caps the ratio: white on black is 1.05 /
    // 0.05 = 21.
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    // The lighter colour goes on top, so the order of the arguments does not matter and equal
    // colours give 1.
    return la > lb ? la / lb : lb / la;
}

// The pixel of an area that stands out most from a background.
QColor strongest_against(const QImage& image, const QRect& area, const QColor& background) {
    // Starting from the background means that a flat or empty area returns the background itself,
    // with contrast 1. A missing glyph or outline thus fails the caller's threshold instead of
    // passing unnoticed.
    QColor best = background;
    for (const QColor& c : pixels_in(image, area))
        if (contrast(c, background) > contrast(best, background)) best = c;
    return best;
}

// The widgets that Qt left on the light application palette under the window's sheet.
class PatchWindow {
public:
    // Fills the window with enough content to bring out scroll bars, row numbers and both spin
    // arrows, which the tests then measure.
    PatchWindow() {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        console = new QTextEdit;
        // Far more lines than the console can show in a window 700 pixels high, so its vertical
        // scroll bar appears.
        for (int i = 0; i < 80; ++i) console->append(QStringLiteral("[09:05:03] line"));
        follow = new QCheckBox(QStringLiteral("Follow Links Found"));
        spin = new QSpinBox;
        spin->setRange(0, 10);
        // Away from both ends of the range, so that stepping up and stepping down are both
        // possible and neither arrow is drawn as disabled.
        spin->setValue(5);
        // Forty rows and eight columns overflow the window both ways, which gives the table both
        // scroll bars.
        table = new QTableWidget(40, 8);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("CSS Selector"), QStringLiteral("XPath"), QStringLiteral("Regex Pattern")});
        // The list type is spelled out because the five pointers have different types and no
        // common one could be deduced from the braces.
        for (QWidget* widget : std::initializer_list<QWidget*>{console, follow, spin, table, combo})
            layout->addWidget(widget);
        // The window takes ownership of the central widget and, through it, of the laid-out
        // children. The raw pointers below stay valid as long as this object lives.
        window.setCentralWidget(central);
        // Applied when the children already exist and before the first show, so the tests see
        // widgets that were there before the theme.
        zimbrel::ui::apply_dark_theme(window);
        window.resize(500, 700);
        window.show();
    }
    // Held by value, so a test that returns early from a failed check still destroys the window
    // and its widgets.
    QMainWindow window;
    QTextEdit* console = nullptr;
    QCheckBox* follow = nullptr;
    QSpinBox* spin = nullptr;
    QTableWidget* table = nullptr;
    QComboBox* combo = nullptr;
};

}  // namespace

// Two tests of the palette and one of the sheet read the theme as data; the others show real
// widgets, grab them into images and check pixels. QTest calls the private slots in turn and feeds
// a slot from the one of the same name ending in _data. The class has no fields, and each painting
// test builds its own window, so the tests share no widgets. A failed QCOMPARE or QVERIFY returns
// from the function it stands in, which is why the checks sit directly in the slots.
class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void palette_sets_nine_roles_in_every_group_data();
    void palette_sets_nine_roles_in_every_group();
    void palette_leaves_other_roles_alone();
    void sheet_has_the_rules_in_order();
    void buttons_paint_their_face_border_and_text();
    void hovered_and_pressed_buttons_data();
    void hovered_and_pressed_buttons();
    void table_rows_alternate_and_selection_is_green();
    void group_box_title_is_green_in_the_top_margin();
    void selected_tab_is_green_with_dark_text();
    void status_bar_shows_green_on_darker_background();
    void message_box_over_the_window_is_light_with_black_text();
    void parentless_box_keeps_the_platform_look();
    void open_combo_list_is_dark();
    void scroll_bars_are_dark_data();
    void scroll_bars_are_dark();
    void unchecked_box_is_an_outlined_dark_square();
    void spin_arrows_stand_out();
    void row_numbers_and_corner_are_dark();
    void open_combo_list_has_no_light_margins_and_shows_the_hovered_entry();
    void file_dialog_over_the_window_is_dark_throughout();
};

void ThemeTest::palette_sets_nine_roles_in_every_group_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("hex");
    // QTest stores a streamed char literal as a QString, which matches the type of the "hex"
    // column. The digits must be lower case, since QColor::name() returns them that way.
    QTest::newRow("Window") << int(QPalette::Window) << "#1a1a1a";
    QTest::newRow("WindowText") << int(QPalette::WindowText) << "#e0e0e0";
    QTest::newRow("Base") << int(QPalette::Base) << "#0d0d0d";
    QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << "#1a1a1a";
    QTest::newRow("Text") << int(QPalette::Text) << "#e0e0e0";
    QTest::newRow("Button") << int(QPalette::Button) << "#333333";
    QTest::newRow("ButtonText") << int(QPalette::ButtonText) << "#e0e0e0";
    QTest::newRow("Highlight") << int(QPalette::Highlight) << "#00ff00";
    QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << "#0d0d0d";
}

void ThemeTest::palette_sets_nine_roles_in_every_group() {
    QFETCH(int, role);
    QFETCH(QString, hex);
    // Active, Inactive and Disabled hold separate colours, so a role set for one group alone would
    // leave, say, disabled widgets in the platform's shade.
    const QPalette palette = zimbrel::ui::dark_palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(palette.color(group, QPalette::ColorRole(role)).name(), hex);
}

void ThemeTest::palette_leaves_other_roles_alone() {
    // The same nine roles as the data rows above. A role added to the theme has to go into both
    // lists, or this test reports it as changed.
    const QList<QPalette::ColorRole> themed = {
        QPalette::Window, QPalette::WindowText, QPalette::Base,      QPalette::AlternateBase,  QPalette::Text,
        QPalette::Button, QPalette::ButtonText, QPalette::Highlight, QPalette::HighlightedText,
    };
    const QPalette palette = zimbrel::ui::dark_palette();
    // A default QPalette carries the application's colours, so the comparison adapts to the
    // platform instead of relying on fixed values.
    const QPalette plain;
    // Running to NColorRoles also takes in roles that a newer Qt adds.
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = QPalette::ColorRole(r);
        if (themed.contains(role))
            continue;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(palette.color(group, role), plain.color(group, role));
    }
}

void ThemeTest::sheet_has_the_rules_in_order() {
    // Order is part of the contract, because among selectors of equal weight the later rule wins:
    // :pressed comes after :hover, so a button that is both takes the pressed background. The
    // comparison is textual, so a value that means the same but is written differently fails.
    const QList<Rule> expected = {
        {"QMainWindow", {"background-color: #1a1a1a"}},
        {"QLabel", {"color: #e0e0e0"}},
        {"QGroupBox",
         {"color: #00ff00", "border: 2px solid #333333", "border-radius: 5px", "margin-top: 10px",
          "font-weight: bold"}},
        {"QGroupBox::title", {"subcontrol-origin: margin", "left: 10px", "padding: 0 5px 0 5px"}},
        {"QPushButton",
         {"background-color: #333333", "color: #e0e0e0", "border: 2px solid #00ff00", "border-radius: 5px",
          "padding: 8px", "font-weight: bold"}},
        {"QPushButton:hover", {"background-color: #00ff00", "color: #0d0d0d"}},
        {"QPushButton:pressed", {"background-color: #0d0d0d"}},
        {"QPushButton:disabled", {"background-color: #0d0d0d", "color: #333333", "border-color: #333333"}},
        {"QLineEdit, QTextEdit, QComboBox, QSpinBox",
         {"background-color: #0d0d0d", "color: #e0e0e0", "border: 1px solid #333333", "border-radius: 3px",
          "padding: 5px"}},
        {"QTableWidget",
         {"background-color: #0d0d0d", "color: #e0e0e0", "gridline-color: #333333", "border: 1px solid #333333",
          "alternate-background-color: #1a1a1a"}},
        {"QTableWidget::item", {"background-color: #0d0d0d", "color: #e0e0e0"}},
        {"QTableWidget::item:alternate", {"background-color: #1a1a1a", "color: #e0e0e0"}},
        {"QTableWidget::item:selected", {"background-color: #00ff00", "color: #0d0d0d"}},
        {"QTableWidget::item:selected:alternate", {"background-color: #00ff00", "color: #0d0d0d"}},
        {"QHeaderView::section",
         {"background-color: #333333", "color: #00ff00", "padding: 5px", "border: 1px solid #0d0d0d",
          "font-weight: bold"}},
        {"QTabWidget::pane", {"border: 2px solid #333333", "border-radius: 5px"}},
        {"QTabBar::tab",
         {"background-color: #333333", "color: #e0e0e0", "padding: 8px 16px", "margin: 2px", "border-radius: 3px"}},
        {"QTabBar::tab:selected", {"background-color: #00ff00", "color: #0d0d0d", "font-weight: bold"}},
        {"QCheckBox", {"color: #e0e0e0"}},
        {"QCheckBox::indicator:checked", {"background-color: #00ff00", "border: 1px solid #00ff00"}},
        {"QMenuBar", {"background-color: #0d0d0d", "color: #e0e0e0"}},
        {"QMenuBar::item:selected", {"background-color: #00ff00", "color: #0d0d0d"}},
        {"QMenu", {"background-color: #1a1a1a", "color: #e0e0e0", "border: 1px solid #333333"}},
        {"QMenu::item:selected", {"background-color: #00ff00", "color: #0d0d0d"}},
        {"QStatusBar", {"background-color: #0d0d0d", "color: #00ff00"}},
        {"QMessageBox", {"background-color: #e0e0e0"}},
        {"QMessageBox QLabel", {"color: #000000", "background-color: #e0e0e0"}},
        {"QMessageBox QPushButton",
         {"background-color: #333333", "color: #e0e0e0", "border: 2px solid #00ff00", "min-width: 80px"}},
        {"QMessageBox QPushButton:hover", {"background-color: #00ff00", "color: #000000"}},
    };
    const QList<Rule> actual = parse_sheet(zimbrel::ui::dark_style_sheet());
    // Checked before the loop, which indexes both lists by the same number; a shorter actual list
    // would be read past its end.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].selector, expected[i].selector);
        QCOMPARE(actual[i].declarations, expected[i].declarations);
    }
    // Nothing outside the rules: a stray character would make Qt drop the rest of the sheet.
    QString rest = zimbrel::ui::dark_style_sheet();
    // Cuts out the complete rules and expects just whitespace to remain. A stray "}" between two
    // rules slips past parse_sheet, whose pattern simply resumes after it, but is left over here.
    rest.remove(QRegularExpression(QStringLiteral("[^{}]+\\{[^{}]*\\}")));
    QCOMPARE(rest.trimmed(), QString());
}

// A themed main window with the widgets under test, shown on the offscreen platform.
class ThemedWindow {
public:
    // Builds plain instances of the styled widgets, each in the state that one of the tests needs.
    ThemedWindow() {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        enabled = new QPushButton(QStringLiteral("START SCRAPING"));
        disabled = new QPushButton(QStringLiteral("STOP"));
        // Gives the :disabled rule something to apply to.
        disabled->setEnabled(false);
        table = new QTableWidget(4, 2);
        // Off by default; without it the :alternate rules would not show in any row.
        table->setAlternatingRowColors(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The items have no text, so the centre of each cell shows pure background. The table owns
        // them.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 2; ++column)
                table->setItem(row, column, new QTableWidgetItem);
        group = new QGroupBox(QStringLiteral("Target URL"));
        auto* group_layout = new QVBoxLayout(group);
        group_layout->addWidget(new QLabel(QStringLiteral("inside")));
        tabs = new QTabWidget;
        // The first tab added becomes the current one, so tab 0 is the selected tab in the tab
        // test.
        tabs->addTab(new QWidget, QStringLiteral("Scraper"));
        tabs->addTab(new QWidget, QStringLiteral("Results"));
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        layout->addWidget(tabs);
        layout->addWidget(table);
        layout->addWidget(group);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("HTTP"), QStringLiteral("Browser")});
        layout->addWidget(combo);
        window.setCentralWidget(central);
        // The first call to statusBar() creates the bar, and the message supplies the green
        // strokes that its test counts.
        window.statusBar()->showMessage(QStringLiteral("Ready"));
        zimbrel::ui::apply_dark_theme(window);
        window.resize(600, 400);
        window.show();
    }
    QMainWindow window;
    QPushButton* enabled = nullptr;
    QPushButton* disabled = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* table = nullptr;
    QGroupBox* group = nullptr;
    QComboBox* combo = nullptr;
};

void ThemeTest::buttons_paint_their_face_border_and_text() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));

    const QImage on = themed.enabled->grab().toImage();
    const int mid = on.width() / 2;
    // Sampled in the middle of the top edge, away from the rounded corners. The border is 2 pixels
    // wide, so rows 0 and 1 belong to it and row 3 is already the face.
    QCOMPARE(on.pixelColor(mid, 0), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(on.pixelColor(mid, 1), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(on.pixelColor(mid, 3), colour(zimbrel::GRAY_BORDER));
    // Column 4 lies past the 2-pixel border and inside the 8 pixels of padding, where the caption
    // cannot reach.
    QCOMPARE(on.pixelColor(4, on.height() / 2), colour(zimbrel::GRAY_BORDER));
    // The label: light grey strokes on the grey face, nothing brighter than LIGHT_TEXT.
    const QList<QColor> on_inner = pixels_in(on, on.rect().adjusted(3, 3, -3, -3));
    int lightest = 0;
    for (const QColor& c : on_inner) {
        QVERIFY2(is_grey(c), qPrintable(c.name()));
        lightest = std::max(lightest, c.red());
    }
    // The lower limit proves that a caption was drawn, as the face alone would give 0x33. It stays
    // below 0xe0 because thin antialiased strokes may not reach the full text colour.
    QVERIFY2(lightest >= 0xc0 && lightest <= 0xe0, qPrintable(QString::number(lightest, 16)));

    const QImage off = themed.disabled->grab().toImage();
    QCOMPARE(off.pixelColor(off.width() / 2, 0), colour(zimbrel::GRAY_BORDER));
    QCOMPARE(off.pixelColor(off.width() / 2, 3), colour(zimbrel::DARKER_BG));
    QCOMPARE(off.pixelColor(4, off.height() / 2), colour(zimbrel::DARKER_BG));
    int text_pixels = 0;
    for (const QColor& c : pixels_in(off, off.rect().adjusted(3, 3, -3, -3))) {
        // Disabled text is #333333 on #0d0d0d, so each blend of the two is a grey between 0x0d and
        // 0x33.
        QVERIFY2(is_grey(c) && c.red() >= 0x0d && c.red() <= 0x33, qPrintable(c.name()));
        text_pixels += c != colour(zimbrel::DARKER_BG);
    }
    QVERIFY(text_pixels > 0);
}

void ThemeTest::hovered_and_pressed_buttons_data() {
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QString>("face");
    QTest::newRow("under the mouse") << true << false << "#00ff00";
    QTest::newRow("pressed") << false << true << "#0d0d0d";
}

void ThemeTest::hovered_and_pressed_buttons() {
    QFETCH(bool, hovered);
    QFETCH(bool, pressed);
    QFETCH(QString, face);
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    if (hovered) {
        // The move reaches the button through the event loop, so the next line keeps processing
        // events until underMouse() holds; grabbing at once could catch the resting look.
        QTest::mouseMove(themed.enabled, themed.enabled->rect().center());
        QTRY_VERIFY(themed.enabled->underMouse());
    }
    // setDown() gives the pressed look without a click. In the hover row it passes false and
    // changes nothing.
    themed.enabled->setDown(pressed);
    const QImage image = themed.enabled->grab().toImage();
    QCOMPARE(image.pixelColor(4, image.height() / 2).name(), face);
    if (hovered) {
        // Dark caption on green: the darkest inner pixel is close to DARKER_BG.
        int darkest = 255;
        // The green channel separates the two colours: 0xff on the face, 0x0d in the text. Red is
        // low in both and would tell nothing.
        for (const QColor& c : pixels_in(image, image.rect().adjusted(3, 3, -3, -3)))
            darkest = std::min(darkest, c.green());
        QVERIFY2(darkest <= 0x40, qPrintable(QString::number(darkest, 16)));
    }
}

void ThemeTest::table_rows_alternate_and_selection_is_green() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    // Row 1 is odd, so it is alternate and selected at once and exercises the :selected:alternate
    // rule; row 2 further down covers the plain :selected one.
    themed.table->selectRow(1);
    const QImage image = themed.table->viewport()->grab().toImage();
    const auto row_colour = [&](int row) {
        // visualRect() answers in viewport coordinates, so the viewport is grabbed and not the
        // table, whose headers and frame would shift the cells. Using them as image positions
        // assumes a device pixel ratio of 1.
        const QRect cell = themed.table->visualRect(themed.table->model()->index(row, 0));
        return image.pixelColor(cell.center()).name();
    };
    QCOMPARE(row_colour(0), QString::fromLatin1(zimbrel::DARKER_BG));
    QCOMPARE(row_colour(1), QString::fromLatin1(zimbrel::GREEN_ACCENT));  // selected, alternate
    QCOMPARE(row_colour(2), QString::fromLatin1(zimbrel::DARKER_BG));
    QCOMPARE(row_colour(3), QString::fromLatin1(zimbrel::DARK_BG));
    themed.table->selectRow(2);
    // A new grab is needed, because the first image still shows the earlier selection.
    const QImage even = themed.table->viewport()->grab().toImage();
    const QRect cell = themed.table->visualRect(themed.table->model()->index(2, 0));
    QCOMPARE(even.pixelColor(cell.center()).name(), QString::fromLatin1(zimbrel::GREEN_ACCENT));

    const QImage header = themed.table->horizontalHeader()->grab().toImage();
    // Column 3 falls in the section's 5 pixels of padding after its 1-pixel border, ahead of any
    // caption.
    QCOMPARE(header.pixelColor(3, header.height() / 2).name(), QString::fromLatin1(zimbrel::GRAY_BORDER));
}

void ThemeTest::group_box_title_is_green_in_the_top_margin() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    const QImage image = themed.group->grab().toImage();
    // The title's strokes: green pixels, the first of them just past 10 px of margin and
    // 5 px of padding, all above the frame's top edge region.
    int first_green = -1;
    int lowest_green = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Accepts nearly pure green and leaves out the faint antialiased edges of the strokes.
            // The first hit can therefore lie slightly off the computed 10 + 5 = 15, which the
            // range 14 to 20 allows for.
            if (c.green() > 0xc0 && c.red() < 0x40 && c.blue() < 0x40) {
                first_green = first_green < 0 ? x : std::min(first_green, x);
                lowest_green = std::max(lowest_green, y);
            }
        }
    QVERIFY(first_green >= 0);
    QVERIFY2(first_green >= 14 && first_green <= 20, qPrintable(QString::number(first_green)));
    QVERIFY2(lowest_green < 25, qPrintable(QString::number(lowest_green)));
    // The frame: a 2-pixel GRAY_BORDER line down the left side.
    QCOMPARE(image.pixelColor(0, image.height() / 2).name(), QString::fromLatin1(zimbrel::GRAY_BORDER));
    QCOMPARE(image.pixelColor(1, image.height() / 2).name(), QString::fromLatin1(zimbrel::GRAY_BORDER));
}

void ThemeTest::selected_tab_is_green_with_dark_text() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    QTabBar* bar = themed.tabs->tabBar();
    const QImage image = bar->grab().toImage();

    const QRect selected = bar->tabRect(0);
    const QRect other = bar->tabRect(1);
    // Five pixels in is past the 2-pixel margin and within the 16 pixels of side padding, so
    // neither the bar behind the tab nor the caption is hit.
    QCOMPARE(image.pixelColor(selected.left() + 5, selected.center().y()), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(image.pixelColor(other.left() + 5, other.center().y()), colour(zimbrel::GRAY_BORDER));
    // Its caption is dark: the darkest pixel inside the tab is DARKER_BG, or a blend towards it.
    int darkest = 255;
    // The inset matters: the margin around the tab shows the dark background, which would pass for
    // dark text even if the caption were missing.
    for (const QColor& c : pixels_in(image, selected.adjusted(4, 4, -4, -4)))
        darkest = std::min(darkest, c.green());
    QVERIFY2(darkest <= 0x40, qPrintable(QString::number(darkest, 16)));
}

void ThemeTest::status_bar_shows_green_on_darker_background() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    const QImage image = themed.window.statusBar()->grab().toImage();
    QCOMPARE(image.pixelColor(1, image.height() / 2), colour(zimbrel::DARKER_BG));
    int green = 0;
    // Just the left half, where the message stands; the size grip at the other end paints in its
    // own colours.
    for (const QColor& c : pixels_in(image, QRect(0, 0, image.width() / 2, image.height()))) {
        // From #0d0d0d towards #00ff00, red and blue fall together while green climbs: a half
        // blend is about #068606. A pixel outside that line comes from some other colour.
        QVERIFY2(c.red() == c.blue() && c.red() <= 0x0d, qPrintable(c.name()));
        green += c.green() > 0x80;
    }
    QVERIFY(green > 0);
}

void ThemeTest::message_box_over_the_window_is_light_with_black_text() {
    ThemedWindow themed;
    // The parent is what brings the style sheet to the box, since a sheet set on a widget also
    // applies to its child dialogs.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("No Results"), QStringLiteral("No results to export!"),
                    QMessageBox::Ok, &themed.window);
    // show() returns at once, whereas exec() would wait here for an answer.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QImage face = box.grab().toImage();
    QCOMPARE(face.pixelColor(1, 1), colour(zimbrel::LIGHT_TEXT));

    // Looked up by the object name Qt gives the message text, because the box's icon is a QLabel
    // too and a search by type alone could return that one.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    const QImage text = label->grab().toImage();
    QCOMPARE(text.pixelColor(0, 0), colour(zimbrel::LIGHT_TEXT));
    int darkest = 255;
    for (const QColor& c : pixels_in(text, text.rect())) {
        QVERIFY2(is_grey(c), qPrintable(c.name()));
        darkest = std::min(darkest, c.red());
    }
    QVERIFY2(darkest <= 0x20, qPrintable(QString::number(darkest, 16)));

    QAbstractButton* ok = box.button(QMessageBox::Ok);
    QVERIFY(ok);
    // min-width: 80px sets the content width; border and padding come on top, so the whole button
    // is at least that wide.
    QVERIFY(ok->width() >= 80);
    const QImage button = ok->grab().toImage();
    QCOMPARE(button.pixelColor(button.width() / 2, 0), colour(zimbrel::GREEN_ACCENT));
    // The message box rules set no padding, but the general QPushButton rule still adds its 8
    // pixels, so column 4 is clear of the caption here too.
    QCOMPARE(button.pixelColor(4, button.height() / 2), colour(zimbrel::GRAY_BORDER));
}

void ThemeTest::parentless_box_keeps_the_platform_look() {
    ThemedWindow themed;
    // Without a parent the box inherits no sheet. The themed window is alive at the same time, so
    // a theme that leaked into the whole application would show here.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Export"), QStringLiteral("Choose export format:"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage face = box.grab().toImage();
    QCOMPARE(face.pixelColor(1, 1), box.palette().color(QPalette::Window));
    // The comparison above would also hold if the application palette itself had turned dark,
    // since the box would then report that colour; these two checks rule out the theme's
    // backgrounds.
    QVERIFY(face.pixelColor(1, 1) != colour(zimbrel::LIGHT_TEXT));
    QVERIFY(face.pixelColor(1, 1) != colour(zimbrel::DARK_BG));
}

// The generated code needs just the class definition above, so the slots defined from here on are
// part of the same test run.
QTEST_MAIN(ThemeTest)
#include "test_theme.moc"

// The list opens in a popup window, which the window's palette does not reach by itself.
void ThemeTest::open_combo_list_is_dark() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    themed.combo->showPopup();
    QAbstractItemView* view = themed.combo->view();
    // view() sits in a top-level container of its own, so the wait is for that window and not for
    // the main one.
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    const QImage image = view->viewport()->grab().toImage();
    // Row 1 is not the current entry, so it shows the bare list background.
    const QRect unselected = view->visualRect(view->model()->index(1, 0));
    // Light text on Qt's white list was the fault; the list behind the entries must be dark.
    // The current entry (the first) is marked green; the others show the list itself.
    for (const QPoint at : {QPoint(1, unselected.top() + 1), QPoint(2, unselected.center().y()), QPoint(image.width() / 2, unselected.center().y())})
        QVERIFY2(image.pixelColor(at).lightness() < 64, qPrintable(image.pixelColor(at).name()));
    themed.combo->hidePopup();
}

void ThemeTest::scroll_bars_are_dark_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("vertical");
    // The console has no horizontal case because a QTextEdit wraps its lines to its width by
    // default.
    QTest::newRow("console") << "console" << true;
    QTest::newRow("table, vertical") << "table" << true;
    QTest::newRow("table, horizontal") << "table" << false;
}

void ThemeTest::scroll_bars_are_dark() {
    QFETCH(QString, owner);
    QFETCH(bool, vertical);
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    // The cast gives both branches the common base type, which the conditional operator cannot
    // find by itself for two unrelated widget classes.
    QAbstractScrollArea* area = owner == QLatin1String("console") ? static_cast<QAbstractScrollArea*>(themed.console)
                                                                   : themed.table;
    QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    // grab() would paint a hidden bar as well, so this makes sure that the content really
    // overflows.
    QVERIFY(bar->isVisible());
    const QImage image = bar->grab().toImage();
    QVERIFY2(dark_share(image, image.rect()) > 0.9, qPrintable(QString::number(dark_share(image, image.rect()))));
    // The handle can still be told from the groove it slides in.
    QStyleOptionSlider option;
    // Filled by hand because initStyleOption() is protected. The values must mirror the live bar,
    // or the style would place the handle somewhere other than where the grab shows it.
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    QVERIFY(!handle.isEmpty());
    // The groove at the end farther from the handle.
    const bool handle_first = vertical ? handle.top() - groove.top() < groove.bottom() - handle.bottom()
                                       : handle.left() - groove.left() < groove.right() - handle.right();
    // Samples 2 pixels from the end with the larger gap. With 0 pixels free above the handle and
    // 100 below, handle_first is true and the point lies near the bottom.
    const QPoint in_groove = vertical ? QPoint(groove.center().x(), handle_first ? groove.bottom() - 2 : groove.top() + 2)
                                      : QPoint(handle_first ? groove.right() - 2 : groove.left() + 2, groove.center().y());
    // Fails when the handle fills nearly the whole groove; both samples would then be of the
    // handle and the comparison below would mean nothing.
    QVERIFY(!handle.contains(in_groove));
    const QColor handle_colour = image.pixelColor(handle.center());
    const QColor groove_colour = image.pixelColor(in_groove);
    QVERIFY2(std::abs(handle_colour.lightness() - groove_colour.lightness()) >= 0x10,
             qPrintable(handle_colour.name() + " on " + groove_colour.name()));
}

void ThemeTest::unchecked_box_is_an_outlined_dark_square() {
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    // A checked box would be filled green by the :checked rule and hide what is tested here.
    QVERIFY(!themed.follow->isChecked());
    QStyleOptionButton option;
    option.initFrom(themed.follow);
    // The style reports the indicator in the check box's own coordinates, which are also those of
    // the grab.
    const QRect box = themed.follow->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, themed.follow);
    const QImage image = themed.follow->grab().toImage();
    QCOMPARE(image.pixelColor(box.center()), colour(zimbrel::DARKER_BG));
    // Its edge stands out from the window behind it as the label's text does.
    const QColor edge = strongest_against(image, QRect(box.left(), box.center().y(), 2, 1), colour(zimbrel::DARK_BG));
    // 3:1 is WCAG's minimum for the parts of a control, against 4.5:1 for normal text. The outline
    // must reach it on both sides, window and filling. #333333 on #1a1a1a gives about 1.4, so the
    // sheet's usual border grey would not do.
    QVERIFY2(contrast(edge, colour(zimbrel::DARK_BG)) >= 3.0, qPrintable(edge.name()));
    QVERIFY2(contrast(edge, colour(zimbrel::DARKER_BG)) >= 3.0, qPrintable(edge.name()));
}

void ThemeTest::spin_arrows_stand_out() {
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    QStyleOptionSpinBox option;
    option.initFrom(themed.spin);
    // The style works out the arrow rectangles from these fields, so they have to describe the box
    // as painted: every part present, a frame, and both steps possible.
    option.subControls = QStyle::SC_All;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    const QImage image = themed.spin->grab().toImage();
    for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRect button = themed.spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, themed.spin);
        QVERIFY(!button.isEmpty());
        // One pixel in from the left edge at half height is beside the arrow, so it gives the
        // button's own colour to measure against.
        const QColor face = image.pixelColor(button.left() + 1, button.center().y());
        const QColor arrow = strongest_against(image, button, face);
        QVERIFY2(contrast(arrow, face) >= 4.5, qPrintable(arrow.name() + " on " + face.name()));
    }
}

void ThemeTest::row_numbers_and_corner_are_dark() {
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    QHeaderView* rows = themed.table->verticalHeader();
    QVERIFY(rows->isVisible());
    const QImage numbers = rows->grab().toImage();
    // A section reads like the column headers: green numbers on GRAY_BORDER.
    const int first = rows->sectionViewportPosition(0);
    QCOMPARE(numbers.pixelColor(2, first + rows->sectionSize(0) / 2), colour(zimbrel::GRAY_BORDER));
    // The limit leaves a fifth of the area for the green digits, which dark_share does not count
    // as dark.
    QVERIFY2(dark_share(numbers, numbers.rect()) > 0.8, qPrintable(QString::number(dark_share(numbers, numbers.rect()))));

    // QTableWidget offers no accessor for the button in its corner, and the button's class is
    // private to Qt, so it is found through its public base class.
    auto* corner = themed.table->findChild<QAbstractButton*>();
    QVERIFY(corner);
    const QImage face = corner->grab().toImage();
    QVERIFY2(dark_share(face, face.rect()) > 0.95, qPrintable(face.pixelColor(face.rect().center()).name()));
}

void ThemeTest::open_combo_list_has_no_light_margins_and_shows_the_hovered_entry() {
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    themed.combo->showPopup();
    QAbstractItemView* view = themed.combo->view();
    QWidget* popup = view->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    // The frame around the entries, above and below them included.
    const QImage whole = popup->grab().toImage();
    // Moves the viewport's rectangle into popup coordinates, so the strips around the entries can
    // be cut out of the grab of the whole popup.
    const QRect entries(view->viewport()->mapTo(popup, QPoint(0, 0)), view->viewport()->size());
    // With no strip above the entries the area is empty and dark_share gives 0.0, so the second
    // half of the condition accepts that case.
    QVERIFY(dark_share(whole, QRect(0, 0, whole.width(), entries.top())) > 0.9 || entries.top() == 0);
    // The strip below starts one row after the entries. With their last row at 63 in a popup 68
    // high, it begins at 64 and has 68 - 63 - 1 = 4 rows.
    QVERIFY(dark_share(whole, QRect(0, entries.bottom() + 1, whole.width(), whole.height() - entries.bottom() - 1)) >
                0.9 || entries.bottom() + 1 >= whole.height());

    // The entry under the mouse is marked, with readable text on its mark.
    const QRect hovered = view->visualRect(view->model()->index(2, 0));
    QTest::mouseMove(view->viewport(), hovered.center());
    // The popup makes the entry under the mouse current once the event is processed. Row 0 was
    // current at first, so reaching row 2 shows that the move took effect.
    QTRY_COMPARE(view->currentIndex().row(), 2);
    const QImage image = view->viewport()->grab().toImage();
    const QColor mark = image.pixelColor(hovered.left() + 2, hovered.center().y());
    // Row 0 has lost its mark by now, so it serves as the plain look, taken at the same distance
    // from the left edge as the marked entry.
    const QColor resting = image.pixelColor(hovered.left() + 2, view->visualRect(view->model()->index(0, 0)).center().y());
    QVERIFY2(contrast(mark, resting) >= 3.0, qPrintable(mark.name() + " against " + resting.name()));
    const QColor text = strongest_against(image, hovered, mark);
    QVERIFY2(contrast(text, mark) >= 4.5, qPrintable(text.name() + " on " + mark.name()));
    themed.combo->hidePopup();
}

// Labels and fields of one look: the dialog is dark throughout, with readable labels.
void ThemeTest::file_dialog_over_the_window_is_dark_throughout() {
    PatchWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    // Created after the theme was applied, so its colours have to come through the parent window
    // and not from a pass over existing widgets.
    QFileDialog dialog(&themed.window, QStringLiteral("Export as JSON"), QDir::tempPath(), QStringLiteral("JSON Files (*.json)"));
    // A native dialog is drawn by the platform, ignores style sheets and has no Qt child widgets
    // to look up. It has to be ruled out before the dialog is shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QImage face = dialog.grab().toImage();
    const QColor background = face.pixelColor(1, 1);
    QVERIFY2(background.lightness() < 0x60, qPrintable(background.name()));
    // These are object names inside Qt's own file dialog, not part of its public interface. If one
    // is missing, the failure message is the name itself.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label && label->isVisible(), name);
        const QImage text = label->grab().toImage();
        // The corner pixel is taken as the label's background, ahead of the first letter.
        const QColor behind = text.pixelColor(0, 0);
        const QColor ink = strongest_against(text, text.rect(), behind);
        QVERIFY2(contrast(ink, behind) >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3").arg(name, ink.name(), behind.name())));
    }
    for (const char* name : {"listView", "sidebar", "fileNameEdit"}) {
        // Searched as plain QWidget because the three are of different classes. The limit of 0.8
        // leaves room for text and icons.
        auto* field = dialog.findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(field, name);
        const QImage image = field->grab().toImage();
        QVERIFY2(dark_share(image, image.rect()) > 0.8, name);
    }
}
