// The dark theme: its palette, its style sheet, and what widgets under it really paint.
#include <QLabel>
#include <QMainWindow>
#include <QComboBox>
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

QColor colour(const char* hex) { return QColor(QLatin1String(hex)); }

struct Rule {
    QString selector;
    QStringList declarations;
};

// The sheet as a list of rules, whitespace between tokens dropped.
QList<Rule> parse_sheet(const QString& sheet) {
    QList<Rule> rules;
    static const QRegularExpression rule_pattern(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    for (const QRegularExpressionMatch& match : rule_pattern.globalMatch(sheet)) {
        Rule rule;
        rule.selector = match.captured(1).simplified();
        for (const QString& declaration : match.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString clean = declaration.simplified();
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
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            out.append(image.pixelColor(x, y));
    return out;
}

bool is_grey(const QColor& c) { return c.red() == c.green() && c.green() == c.blue(); }

}  // namespace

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
};

void ThemeTest::palette_sets_nine_roles_in_every_group_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("hex");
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
    const QPalette palette = zimbrel::ui::dark_palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(palette.color(group, QPalette::ColorRole(role)).name(), hex);
}

void ThemeTest::palette_leaves_other_roles_alone() {
    const QList<QPalette::ColorRole> themed = {
        QPalette::Window, QPalette::WindowText, QPalette::Base,      QPalette::AlternateBase,  QPalette::Text,
        QPalette::Button, QPalette::ButtonText, QPalette::Highlight, QPalette::HighlightedText,
    };
    const QPalette palette = zimbrel::ui::dark_palette();
    const QPalette plain;
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = QPalette::ColorRole(r);
        if (themed.contains(role))
            continue;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(palette.color(group, role), plain.color(group, role));
    }
}

void ThemeTest::sheet_has_the_rules_in_order() {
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
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].selector, expected[i].selector);
        QCOMPARE(actual[i].declarations, expected[i].declarations);
    }
    // Nothing outside the rules: a stray character would make Qt drop the rest of the sheet.
    QString rest = zimbrel::ui::dark_style_sheet();
    rest.remove(QRegularExpression(QStringLiteral("[^{}]+\\{[^{}]*\\}")));
    QCOMPARE(rest.trimmed(), QString());
}

// A themed main window with the widgets under test, shown on the offscreen platform.
class ThemedWindow {
public:
    ThemedWindow() {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        enabled = new QPushButton(QStringLiteral("START SCRAPING"));
        disabled = new QPushButton(QStringLiteral("STOP"));
        disabled->setEnabled(false);
        table = new QTableWidget(4, 2);
        table->setAlternatingRowColors(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 2; ++column)
                table->setItem(row, column, new QTableWidgetItem);
        group = new QGroupBox(QStringLiteral("Target URL"));
        auto* group_layout = new QVBoxLayout(group);
        group_layout->addWidget(new QLabel(QStringLiteral("inside")));
        tabs = new QTabWidget;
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
    QCOMPARE(on.pixelColor(mid, 0), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(on.pixelColor(mid, 1), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(on.pixelColor(mid, 3), colour(zimbrel::GRAY_BORDER));
    QCOMPARE(on.pixelColor(4, on.height() / 2), colour(zimbrel::GRAY_BORDER));
    // The label: light grey strokes on the grey face, nothing brighter than LIGHT_TEXT.
    const QList<QColor> on_inner = pixels_in(on, on.rect().adjusted(3, 3, -3, -3));
    int lightest = 0;
    for (const QColor& c : on_inner) {
        QVERIFY2(is_grey(c), qPrintable(c.name()));
        lightest = std::max(lightest, c.red());
    }
    QVERIFY2(lightest >= 0xc0 && lightest <= 0xe0, qPrintable(QString::number(lightest, 16)));

    const QImage off = themed.disabled->grab().toImage();
    QCOMPARE(off.pixelColor(off.width() / 2, 0), colour(zimbrel::GRAY_BORDER));
    QCOMPARE(off.pixelColor(off.width() / 2, 3), colour(zimbrel::DARKER_BG));
    QCOMPARE(off.pixelColor(4, off.height() / 2), colour(zimbrel::DARKER_BG));
    int text_pixels = 0;
    for (const QColor& c : pixels_in(off, off.rect().adjusted(3, 3, -3, -3))) {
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
        QTest::mouseMove(themed.enabled, themed.enabled->rect().center());
        QTRY_VERIFY(themed.enabled->underMouse());
    }
    themed.enabled->setDown(pressed);
    const QImage image = themed.enabled->grab().toImage();
    QCOMPARE(image.pixelColor(4, image.height() / 2).name(), face);
    if (hovered) {
        // Dark caption on green: the darkest inner pixel is close to DARKER_BG.
        int darkest = 255;
        for (const QColor& c : pixels_in(image, image.rect().adjusted(3, 3, -3, -3)))
            darkest = std::min(darkest, c.green());
        QVERIFY2(darkest <= 0x40, qPrintable(QString::number(darkest, 16)));
    }
}

void ThemeTest::table_rows_alternate_and_selection_is_green() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    themed.table->selectRow(1);
    const QImage image = themed.table->viewport()->grab().toImage();
    const auto row_colour = [&](int row) {
        const QRect cell = themed.table->visualRect(themed.table->model()->index(row, 0));
        return image.pixelColor(cell.center()).name();
    };
    QCOMPARE(row_colour(0), QString::fromLatin1(zimbrel::DARKER_BG));
    QCOMPARE(row_colour(1), QString::fromLatin1(zimbrel::GREEN_ACCENT));  // selected, alternate
    QCOMPARE(row_colour(2), QString::fromLatin1(zimbrel::DARKER_BG));
    QCOMPARE(row_colour(3), QString::fromLatin1(zimbrel::DARK_BG));
    themed.table->selectRow(2);
    const QImage even = themed.table->viewport()->grab().toImage();
    const QRect cell = themed.table->visualRect(themed.table->model()->index(2, 0));
    QCOMPARE(even.pixelColor(cell.center()).name(), QString::fromLatin1(zimbrel::GREEN_ACCENT));

    const QImage header = themed.table->horizontalHeader()->grab().toImage();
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
    QCOMPARE(image.pixelColor(selected.left() + 5, selected.center().y()), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(image.pixelColor(other.left() + 5, other.center().y()), colour(zimbrel::GRAY_BORDER));
    // Its caption is dark: the darkest pixel inside the tab is DARKER_BG, or a blend towards it.
    int darkest = 255;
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
    for (const QColor& c : pixels_in(image, QRect(0, 0, image.width() / 2, image.height()))) {
        QVERIFY2(c.red() == c.blue() && c.red() <= 0x0d, qPrintable(c.name()));
        green += c.green() > 0x80;
    }
    QVERIFY(green > 0);
}

void ThemeTest::message_box_over_the_window_is_light_with_black_text() {
    ThemedWindow themed;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("No Results"), QStringLiteral("No results to export!"),
                    QMessageBox::Ok, &themed.window);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QImage face = box.grab().toImage();
    QCOMPARE(face.pixelColor(1, 1), colour(zimbrel::LIGHT_TEXT));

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
    QVERIFY(ok->width() >= 80);
    const QImage button = ok->grab().toImage();
    QCOMPARE(button.pixelColor(button.width() / 2, 0), colour(zimbrel::GREEN_ACCENT));
    QCOMPARE(button.pixelColor(4, button.height() / 2), colour(zimbrel::GRAY_BORDER));
}

void ThemeTest::parentless_box_keeps_the_platform_look() {
    ThemedWindow themed;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Export"), QStringLiteral("Choose export format:"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage face = box.grab().toImage();
    QCOMPARE(face.pixelColor(1, 1), box.palette().color(QPalette::Window));
    QVERIFY(face.pixelColor(1, 1) != colour(zimbrel::LIGHT_TEXT));
    QVERIFY(face.pixelColor(1, 1) != colour(zimbrel::DARK_BG));
}

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"

// The list opens in a popup window, which the window's palette does not reach by itself.
void ThemeTest::open_combo_list_is_dark() {
    ThemedWindow themed;
    QVERIFY(QTest::qWaitForWindowExposed(&themed.window));
    themed.combo->showPopup();
    QAbstractItemView* view = themed.combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    const QImage image = view->viewport()->grab().toImage();
    const QRect unselected = view->visualRect(view->model()->index(1, 0));
    // Light text on Qt's white list was the fault; the list behind the entries must be dark.
    for (const QPoint at : {QPoint(1, 1), QPoint(2, unselected.center().y()), QPoint(image.width() / 2, unselected.center().y())})
        QVERIFY2(image.pixelColor(at).lightness() < 64, qPrintable(image.pixelColor(at).name()));
    themed.combo->hidePopup();
}
