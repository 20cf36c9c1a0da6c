// The results page: the cell texts of every item shape, and the table and count as the
// window rebuilds and clears them.
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include "app/result_cell_item.h"
#include "app/result_cells.h"
#include "app/zimbrel.h"
#include "tests/fixtures/dialogs.h"

using zimbrel::ItemValue;
using Ranges = QList<QTableWidgetSelectionRange>;
// QList of a declared type is itself known to the meta-type system, so declaring the element is
// enough for copyKey_data to use Ranges as a column type.
Q_DECLARE_METATYPE(QTableWidgetSelectionRange)
using zimbrel::ResultItem;
using zimbrel::testing::BoxAnswerer;

// Needed to carry a ResultItem through addColumn, newRow and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(zimbrel::ResultItem)

namespace {

// Entries are added in the order given. A key that is left out stays absent from the item, which
// is not the same case as a key with an empty value; cells_data tests both.
ResultItem item(std::initializer_list<std::pair<const char*, ItemValue>> entries) {
    ResultItem out;
    for (const auto& [key, value] : entries) out.add(QString::fromUtf8(key), value);
    return out;
}

// The shape with a tag and a text of its own. The default timestamp has a fraction of a second, so
// a test that expects "09:05:03" also checks that the fraction is dropped. "attr_class" has no
// column: its "c" appears in none of the expected rows.
ResultItem element(const QString& text, const QString& html = QStringLiteral("<p>x</p>"),
                   const QString& timestamp = QStringLiteral("2024-03-05T09:05:03.123456")) {
    return item({{"tag", QStringLiteral("p")},
                 {"text", text},
                 {"html", html},
                 {"url", QStringLiteral("https://h/")},
                 {"timestamp", timestamp},
                 {"attr_class", QStringLiteral("c")}});
}

// The shape without "tag", "text" and "html". Its content is either one string or a QStringList of
// groups, and the Tag and Text columns both have to fall back to it.
ResultItem regex(const ItemValue& content, const QString& timestamp = QStringLiteral("2024-03-05T09:05:03")) {
    return item({{"content", content}, {"url", QStringLiteral("https://h/")}, {"timestamp", timestamp}});
}

QString x(int n) { return QString(n, QLatin1Char('x')); }
const QString kGrin = QStringLiteral("\U0001F600");  // one code point, two UTF-16 units

// What a reader of the tool tip sees: its rich text laid out and read back.
QString shown_tip(const QTableWidgetItem* cell) {
    // A cell without a tip gives a null string, which QCOMPARE treats as equal to the "" in the
    // expected lists.
    const QString tip = cell->toolTip();
    if (tip.isEmpty()) return {};
    QTextDocument document;
    // Reading the tip as HTML is what tests its escaping: an unescaped "<b>" would be taken as
    // markup and be missing from the plain text, and unprotected runs of spaces would collapse
    // into one.
    document.setHtml(tip);
    return document.toPlainText();
}

// Markup, an ampersand entity, runs of spaces and a line break, all to be shown as typed.
const QString kLongHtml = QStringLiteral("<div class=\"a\">\n  <b>&amp;  'q'</b>") + x(200) + QStringLiteral("</div>");

}  // namespace

// The tests fill current_results by hand and call _update_results_table() themselves, so no job is
// started. Every test that needs a window builds its own, and no results, edits or filter text
// pass from one data row to the next. What they do share is application-wide: the clipboard and
// the tool tip.
class ResultsViewTest : public QObject {
    Q_OBJECT

private slots:
    // Each expected list gives the five columns in table order: tag, text, URL, timestamp, HTML.
    // The limits are 100 code points for text and 200 for HTML, and the "..." comes on top, so a
    // cut text cell is 103 characters long.
    void cells_data() {
        QTest::addColumn<ResultItem>("item");
        QTest::addColumn<QStringList>("cells");

        const QString url = QStringLiteral("https://h/");
        const QString when = QStringLiteral("2024-03-05 09:05:03");
        QTest::newRow("element item") << element("Hello", "<p>Hello</p>")
                                      << QStringList{"p", "Hello", url, when, "<p>Hello</p>"};
        QTest::newRow("text of 100 is whole") << element(x(100)) << QStringList{"p", x(100), url, when, "<p>x</p>"};
        QTest::newRow("text of 101 is cut") << element(x(101)) << QStringList{"p", x(100) + "...", url, when, "<p>x</p>"};
        QTest::newRow("html of 200 is whole") << element("t", x(200)) << QStringList{"p", "t", url, when, x(200)};
        QTest::newRow("html of 201 is cut") << element("t", x(201)) << QStringList{"p", "t", url, when, x(200) + "..."};
        // 99 + 1 code points are exactly at the limit, but they take 101 UTF-16 units. A limit
        // counted with QString::size() would cut this text.
        QTest::newRow("100 code points with one outside the BMP")
            << element(x(99) + kGrin) << QStringList{"p", x(99) + kGrin, url, when, "<p>x</p>"};
        // The "y" is code point 101. The 100 kept before it take 101 units, so the cut has to fall
        // at unit 101 and not at unit 100, which lies inside the pair.
        QTest::newRow("cut right after a character outside the BMP")
            << element(x(99) + kGrin + "y") << QStringList{"p", x(99) + kGrin + "...", url, when, "<p>x</p>"};
        QTest::newRow("cut right before a character outside the BMP")
            << element(x(100) + kGrin) << QStringList{"p", x(100) + "...", url, when, "<p>x</p>"};
        // 201 code points are 402 units, of which the first 400 have to be kept.
        QTest::newRow("html cut counts code points")
            << element("t", kGrin.repeated(201)) << QStringList{"p", "t", url, when, kGrin.repeated(200) + "..."};
        QTest::newRow("whole-second timestamp")
            << element("t", "h", "2024-03-05T09:05:03") << QStringList{"p", "t", url, when, "h"};
        // Rounding .999999 to the nearest millisecond would carry all the way up and show
        // 2025-01-01 00:00:00.
        QTest::newRow("last microsecond of the day is not rounded")
            << element("t", "h", "2024-12-31T23:59:59.999999") << QStringList{"p", "t", url, "2024-12-31 23:59:59", "h"};
        QTest::newRow("unreadable timestamp is shown as it is")
            << element("t", "h", "yesterday") << QStringList{"p", "t", url, "yesterday", "h"};
        // The "text" key is present with a null string, and that is enough to keep the fallback
        // away: the column is empty and does not show "c". The missing URL, timestamp and HTML
        // give empty cells too.
        QTest::newRow("empty text stays empty, no content fallback")
            << item({{"tag", QStringLiteral("p")}, {"text", QString()}, {"content", QStringLiteral("c")}})
            << QStringList{"p", "", "", "", ""};
        // Only the first column has a placeholder, used when there is neither a tag nor content.
        QTest::newRow("nothing to show") << ResultItem{} << QStringList{"N/A", "", "", "", ""};
        QTest::newRow("empty timestamp") << item({{"tag", QStringLiteral("a")}, {"timestamp", QString()}})
                                         << QStringList{"a", "", "", "", ""};
        QTest::newRow("regex item") << regex(QStringLiteral("My Title"))
                                    << QStringList{"My Title", "My Title", url, when, ""};
        QTest::newRow("long regex item cut in the text column only")
            << regex(x(150)) << QStringList{x(150), x(100) + "...", url, when, ""};
        // A list of groups is written like a tuple: each text in single quotes, separated by a
        // comma and a space, with parentheses around the whole.
        QTest::newRow("group sequence") << regex(QStringList{"a", "b"}) << QStringList{"('a', 'b')", "('a', 'b')", url, when, ""};
        QTest::newRow("group sequence with empty groups")
            << regex(QStringList{"", "", ""}) << QStringList{"('', '', '')", "('', '', '')", url, when, ""};
        // Inside the quotes a single quote and a backslash each get a backslash before them, and
        // control characters become visible escapes, so the cell stays on one line. The doubled
        // backslashes here are C++ escaping on top of that.
        QTest::newRow("group texts with quote, backslash and controls")
            << regex(QStringList{"it's", "a\\b", "x\ny\t\x01"})
            << QStringList{"('it\\'s', 'a\\\\b', 'x\\ny\\t\\x01')", "('it\\'s', 'a\\\\b', 'x\\ny\\t\\x01')", url, when, ""};
        // The cut counts the written form, not the groups: 2 characters for "('", 60 x, 4 for "',
        // '" and 34 more x make 100. The whole form has 128.
        QTest::newRow("long group sequence cut in the text column")
            << regex(QStringList{x(60), x(60)})
            << QStringList{"('" + x(60) + "', '" + x(60) + "')", "('" + x(60) + "', '" + x(34) + "...", url, when, ""};
    }
    void cells() {
        // This local variable hides the item() helper for the rest of the function.
        QFETCH(ResultItem, item);
        QFETCH(QStringList, cells);
        const auto actual = zimbrel::app::result_cells(item);
        // Compared as string lists, so that a failure names the first column that differs.
        QCOMPARE(QStringList(actual.begin(), actual.end()), cells);
    }

    // A cut never leaves half of a surrogate pair behind, also for a lone surrogate.
    void cutKeepsPairsWhole() {
        const QString lone_high = QString(QChar(0xD83D));
        // A high surrogate with no low one after it counts as one code point: two x and the lone
        // one fill the limit of 3, and only the "y" is cut.
        QCOMPARE(zimbrel::app::cut_text(x(2) + lone_high + "y", 3), x(2) + lone_high + "...");
        // A limit of 1 keeps two UTF-16 units here, the whole first pair.
        QCOMPARE(zimbrel::app::cut_text(kGrin + kGrin, 1), kGrin + "...");
        // An empty text at a limit of zero has lost nothing, so it gets no "...".
        QCOMPARE(zimbrel::app::cut_text(QString(), 0), QString());
    }

    void tableShowsCurrentResults() {
        Zimbrel window;
        // One result of each shape plus one that gets cut. Row n of the table shows
        // current_results[n], and the checks below rely on that order.
        window.current_results = {element("one"), regex(QStringList{"a", "b"}), element(x(101))};
        window._update_results_table();
        QCOMPARE(window.results_label->text(), QStringLiteral("Results: 3 items"));
        QCOMPARE(window.results_table->rowCount(), 3);
        QCOMPARE(window.results_table->item(0, 1)->text(), QStringLiteral("one"));
        QCOMPARE(window.results_table->item(1, 0)->text(), QStringLiteral("('a', 'b')"));
        QCOMPARE(window.results_table->item(2, 1)->text(), x(100) + "...");
        QCOMPARE(window.results_table->item(2, 3)->text(), QStringLiteral("2024-03-05 09:05:03"));

        // A second rebuild replaces every row, and the label has no singular form.
        window.current_results = {element("only")};
        // Going from three rows to one also shows that no row of the first build is left over.
        window._update_results_table();
        QCOMPARE(window.results_label->text(), QStringLiteral("Results: 1 items"));
        QCOMPARE(window.results_table->rowCount(), 1);
        QCOMPARE(window.results_table->item(0, 1)->text(), QStringLiteral("only"));

        // The table is a view: an edited cell changes nothing behind it.
        window.results_table->item(0, 1)->setText(QStringLiteral("edited"));
        // find() is dereferenced at once, which is fine because element() puts a "text" in every
        // item. std::get would throw if the value were not a QString.
        QCOMPARE(std::get<QString>(*window.current_results[0].find(u"text")), QStringLiteral("only"));
        // The rebuild takes its texts from current_results again, so the edit is lost.
        window._update_results_table();
        QCOMPARE(window.results_table->item(0, 1)->text(), QStringLiteral("only"));
    }

    // Every cut Text or HTML cell carries its whole value as its tip; whole cells carry none.
    void toolTips_data() {
        QTest::addColumn<ResultItem>("item");
        QTest::addColumn<QStringList>("tips");  // per column, as the reader sees them
        QTest::newRow("nothing cut") << element(x(100), x(200)) << QStringList{"", "", "", "", ""};
        QTest::newRow("text cut") << element(x(101)) << QStringList{"", x(101), "", "", ""};
        QTest::newRow("html cut, markup shown as typed") << element("t", kLongHtml) << QStringList{"", "", "", "", kLongHtml};
        // Column 0 shows all 150 characters and needs no tip, though it holds the same value as
        // the cut column 1.
        QTest::newRow("regex content cut in the text column only")
            << regex(x(150)) << QStringList{"", x(150), "", "", ""};
        QTest::newRow("group sequence cut")
            << regex(QStringList{x(60), x(60)})
            << QStringList{"", "('" + x(60) + "', '" + x(60) + "')", "", "", ""};
        // The tip has a limit of its own: one character more than kToolTipLimit and it ends in
        // "..." as well.
        QTest::newRow("a page-sized value is cut in the tip too")
            << element("t", x(zimbrel::app::kToolTipLimit + 1))
            << QStringList{"", "", "", "", x(zimbrel::app::kToolTipLimit) + "..."};
    }
    void toolTips() {
        QFETCH(ResultItem, item);
        QFETCH(QStringList, tips);
        Zimbrel window;
        window.current_results = {item};
        window._update_results_table();
        QStringList actual;
        // Every column is read, so a tip on a column that should have none fails the comparison
        // too.
        for (int column = 0; column < zimbrel::app::kResultColumns; ++column)
            actual << shown_tip(window.results_table->item(0, column));
        QCOMPARE(actual, tips);
        // The cell itself stays cut.
        const auto cells = zimbrel::app::result_cells(item);
        QCOMPARE(window.results_table->item(0, 1)->text(), cells[1]);
        QCOMPARE(window.results_table->item(0, 4)->text(), cells[4]);
    }

    // Ctrl+C on a selection copies the cells, whole values of cut ones, rows in table order.
    void copyKey_data() {
        // Each range is top row, left column, bottom row, right column, counted from 0 and with
        // both ends included.
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QString>("copied");
        const QString when = QStringLiteral("2024-03-05 09:05:03");
        // A single cell is copied raw, although this value holds a line break and double quotes
        // that would be quoted in a larger selection.
        QTest::newRow("one cut cell gives its whole value as it is")
            << Ranges{{0, 4, 0, 4}} << kLongHtml;
        QTest::newRow("a block") << Ranges{{1, 0, 2, 1}} << QStringLiteral("p\ttwo\nr\t") + x(101);
        QTest::newRow("rows in table order, whatever the order of selection")
            << Ranges{{2, 0, 2, 0}, {1, 0, 1, 0}} << QStringLiteral("p\nr");
        // The copy covers the smallest block around the selection, here rows 1 to 2 and columns 0
        // to 2. Each row keeps its two tabs, so the values stay in their columns when pasted.
        QTest::newRow("unselected cells inside the span stay empty")
            << Ranges{{1, 0, 1, 0}, {2, 2, 2, 2}} << QStringLiteral("p\t\t\n\t\thttps://h/");
        // Only the field that needs it is quoted, with its inner double quotes doubled; the
        // timestamp beside it stays bare.
        QTest::newRow("tabs, line breaks and quotes are quoted")
            << Ranges{{0, 3, 0, 4}} << when + "\t\"" + QString(kLongHtml).replace("\"", "\"\"") + "\"";
    }
    void copyKey() {
        QFETCH(Ranges, ranges);
        QFETCH(QString, copied);
        Zimbrel window;
        window.current_results = {element("one", kLongHtml), element("two"), regex(x(101))};
        // A regex item has no tag, and its Tag column would repeat the 101 x. With "r" the row has
        // a short first cell that is easy to tell from the "p" rows.
        window.current_results[2].add(QStringLiteral("tag"), QStringLiteral("r"));
        window._update_results_table();
        QTableWidget* table = window.results_table;
        // Several separate ranges can be selected together in this mode, as the rows with two
        // ranges need.
        table->setSelectionMode(QAbstractItemView::MultiSelection);
        for (const QTableWidgetSelectionRange& range : ranges) table->setRangeSelected(range, true);
        // The clipboard outlives the window. Without this, text copied by an earlier row could
        // make a copy that does nothing look right.
        QGuiApplication::clipboard()->clear();
        QTest::keySequence(table, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // An edited cell is what the user sees from then on: no tip of the old value, and
    // the copy takes the edited text.
    void editedCutCellCopiesItsText() {
        Zimbrel window;
        window.current_results = {element(x(101))};
        window._update_results_table();
        QTableWidgetItem* cell = window.results_table->item(0, 1);
        cell->setText(QStringLiteral("edited"));
        QCOMPARE(cell->toolTip(), QString());
        // Making the cell current also selects it, which gives the copy key something to take.
        window.results_table->setCurrentItem(cell);
        QTest::keySequence(window.results_table, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("edited"));
    }

    // First widths: URL and Timestamp whole, Tag and Text within their bounds, HTML
    // stretching to the edge; the user can still drag every column.
    void columnWidthsFitTheirContent() {
        Zimbrel window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The results table is on the second page. It has to be the current one for the table to
        // be laid out at its real size.
        window.tabs->setCurrentIndex(1);
        // Text and HTML are far longer than their columns can be, so they compete for room with
        // the URL and the timestamp, which must still come out whole.
        const ResultItem long_url = item({{"tag", QStringLiteral("p")},
                                          {"text", x(300)},
                                          {"html", x(300)},
                                          {"url", QStringLiteral("https://shop.example.com/catalogue/2024/autumn/item-4711")},
                                          {"timestamp", QStringLiteral("2024-03-05T09:05:03.123456")}});
        window.current_results = {long_url, element("t")};
        window._update_results_table();
        QTableWidget* table = window.results_table;
        const QFontMetrics metrics(table->font());
        QHeaderView* header = table->horizontalHeader();
        for (int column : {2, 3}) {
            const QString value = table->item(0, column)->text();
            // Strictly wider than the bare text, because the cell also needs its margins; at equal
            // width the end would be elided.
            QVERIFY2(header->sectionSize(column) > metrics.horizontalAdvance(value),
                     qPrintable(QStringLiteral("%1: %2").arg(value).arg(header->sectionSize(column))));
        }
        // A long text leaves room for the rest.
        QVERIFY(header->sectionSize(1) <= 320);
        QVERIFY(header->sectionSize(0) < 100);
        // HTML reaches the right edge.
        QCOMPARE(header->sectionPosition(4) + header->sectionSize(4), table->viewport()->width());
        // Reaching the edge is not enough: the column must also keep a usable width after the
        // other four have taken theirs.
        QVERIFY(header->sectionSize(4) > 100);
        // Only Interactive sections can be dragged. The modes Stretch and ResizeToContents would
        // also give fitting widths, but they lock the column against the user.
        for (int column = 0; column < 5; ++column) QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
    }

    // A tool tip with the whole value on every cell whose text does not fit, cut or not;
    // none on a cell shown whole.
    void tipsOnCellsThatDoNotFit_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("tip");  // as the reader sees it
        const QString url = QStringLiteral("https://shop.example.com/catalogue/autumn");
        QTest::newRow("url elided in a narrow column") << 2 << 60 << url;
        QTest::newRow("url whole in a wide column") << 2 << 600 << "";
        QTest::newRow("timestamp elided") << 3 << 40 << "2024-03-05 09:05:03";
        // The column has room for 2000 pixels, but the cell holds only 100 characters and "...",
        // so the width alone cannot decide whether a tip is due.
        QTest::newRow("cut text, however wide its column") << 1 << 2000 << x(101);
        QTest::newRow("short tag") << 0 << 100 << "";
        // The text is narrow enough for 400 pixels and is not cut; the line break alone makes the
        // tip necessary.
        QTest::newRow("a line break never fits one line") << 4 << 400 << "<p>\n</p>";
    }
    void tipsOnCellsThatDoNotFit() {
        QFETCH(int, column);
        QFETCH(int, width);
        QFETCH(QString, tip);
        Zimbrel window;
        window.resize(1200, 800);
        window.show();
        window.tabs->setCurrentIndex(1);
        const ResultItem cell_item = item({{"tag", QStringLiteral("p")},
                                           {"text", x(101)},
                                           {"html", QStringLiteral("<p>\n</p>")},
                                           {"url", QStringLiteral("https://shop.example.com/catalogue/autumn")},
                                           {"timestamp", QStringLiteral("2024-03-05T09:05:03.123456")}});
        window.current_results = {cell_item};
        window._update_results_table();
        QTableWidget* table = window.results_table;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // While the last section stretches, the header decides its width, and the 400 set for
        // column 4 would not hold.
        table->horizontalHeader()->setStretchLastSection(false);
        table->setColumnWidth(column, width);
        const QModelIndex index = table->model()->index(0, column);
        // Taken after the width is set, since the event must land inside the cell as it is now
        // laid out.
        const QRect rect = table->visualRect(index);
        QHelpEvent event(QEvent::ToolTip, rect.center(), table->viewport()->mapToGlobal(rect.center()));
        // Item views handle help events on their viewport, so the event goes there and not to the
        // table. sendEvent returns after it has been handled, and the tip can be looked at
        // directly.
        QApplication::sendEvent(table->viewport(), &event);
        QString seen;
        if (QToolTip::isVisible()) {
            QTextDocument document;
            document.setHtml(QToolTip::text());
            seen = document.toPlainText();
        }
        QToolTip::hideText();
        QCOMPARE(seen, tip);
    }

    // The filter hides the rows that do not hold its text in any column, whole values of
    // cut cells included, and counts what it shows; emptied, it shows every row again.
    void filterHidesOtherRows_data() {
        // An empty count means that the counter label is hidden, not that it shows an empty text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty shows all") << "" << QList<int>{0, 1, 2} << "";
        QTest::newRow("a tag") << "r" << QList<int>{2} << "1/3 shown";
        QTest::newRow("any case") << "TWO" << QList<int>{1} << "1/3 shown";
        QTest::newRow("every row has the url") << "https://h/" << QList<int>{0, 1, 2} << "3/3 shown";
        // The cell shows 100 x and "...", which does not contain 101 x in a row. The match can
        // only come from the whole value.
        QTest::newRow("the cut part of a value") << x(101) << QList<int>{2} << "1/3 shown";
        QTest::newRow("nothing") << "absent" << QList<int>{} << "0/3 shown";
    }
    void filterHidesOtherRows() {
        QFETCH(QString, text);
        QFETCH(QList<int>, shown);
        QFETCH(QString, count);
        Zimbrel window;
        window.current_results = {element("one"), element("two"), regex(x(101))};
        window.current_results[2].add(QStringLiteral("tag"), QStringLiteral("r"));
        window._update_results_table();
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("results_filter"));
        auto* counter = window.findChild<QLabel*>(QStringLiteral("filter_count"));
        QVERIFY(filter && counter);
        filter->setText(text);
        QList<int> visible;
        for (int row = 0; row < window.results_table->rowCount(); ++row)
            if (!window.results_table->isRowHidden(row)) visible << row;
        QCOMPARE(visible, shown);
        // isHidden() tells whether the label itself was hidden. isVisible() would be false in any
        // case, as this window is never shown.
        QCOMPARE(!counter->isHidden(), !count.isEmpty());
        if (!count.isEmpty()) QCOMPARE(counter->text(), count);
        // A new result keeps the filter, and the count follows it.
        window.current_results.append(element("two more"));
        window._update_results_table();
        // "two" and "two more" both match, out of four rows. The other data rows do not check
        // their new count.
        if (text == QLatin1String("TWO")) QCOMPARE(counter->text(), QStringLiteral("2/4 shown"));
        filter->clear();
        for (int row = 0; row < window.results_table->rowCount(); ++row) QVERIFY(!window.results_table->isRowHidden(row));
        QVERIFY(!!counter->isHidden());
        // What is exported is every result, whatever is shown.
        QCOMPARE(window.current_results.size(), 4);
    }

    void clearResults_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        // Leaving the question with Escape has to count as a no.
        QTest::newRow("escape") << int(QMessageBox::Escape) << false;
    }
    void clearResults() {
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        Zimbrel window;
        window.current_results = {element("a"), element("b")};
        window._update_results_table();
        // The message and the page are set to known values beforehand, so the last two checks can
        // tell if clearing changes them.
        window.status_bar->showMessage(QStringLiteral("Complete - 2 results"));
        window.tabs->setCurrentIndex(1);

        // In place before the call, because the question is asked and answered inside
        // _clear_results(); what was asked is read from "seen" afterwards.
        BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        window._clear_results();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Question);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Clear Results"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Are you sure you want to clear all results?"));
        // Enter on a destructive question keeps the results.
        QCOMPARE(answerer.seen[0].default_button, QStringLiteral("No"));

        QCOMPARE(window.current_results.size(), cleared ? 0 : 2);
        QCOMPARE(window.results_table->rowCount(), cleared ? 0 : 2);
        QCOMPARE(window.results_label->text(), cleared ? QStringLiteral("Results: 0 items") : QStringLiteral("Results: 2 items"));
        const QString console = window.console_output->toPlainText();
        // Only the end of the console text is compared, so whatever stands before the bracket may
        // vary. After a refusal the console must be completely empty.
        QCOMPARE(console.endsWith(QStringLiteral("] Results cleared")), cleared);
        if (!cleared) QCOMPARE(console, QString());
        // Clearing touches neither the status bar nor the current page.
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Complete - 2 results"));
        QCOMPARE(window.tabs->currentIndex(), 1);
    }

    void clearingNothingStillLogs() {
        Zimbrel window;
        // Says yes should the question come up with no results as well. Whether it does is not
        // checked, only the log line.
        BoxAnswerer answerer(QMessageBox::Yes);
        window._clear_results();
        QVERIFY(window.console_output->toPlainText().endsWith(QStringLiteral("] Results cleared")));
    }
};

// Creates the QApplication that widgets, clipboard and tool tips need, then runs the slots. The
// moc output is included after it because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
QTEST_MAIN(ResultsViewTest)
#include "test_results_view.moc"
