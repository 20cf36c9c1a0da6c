// The Fields editor, the Crawl group and job files in the window, on the offscreen
// platform: the new widgets as a fresh window shows them, the rows they give, the jobs
// Start refuses and why, Save Job and Open Job against parse_job, records in the results
// table, the records preview of the last fetched page, and the window and zimbrel-job
// gathering the same records from a saved job against a server on 127.0.0.1.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "app/crawl_group.h"
#include "app/fields_editor.h"
#include "app/result_cell_item.h"
#include "app/zimbrel.h"
#include "engine/crawl/job_file.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/dialogs.h"
#include "tests/fixtures/sqlite_rows.h"
#include "tests/fixtures/test_server.h"

using zimbrel::testing::BoxAnswerer;
using zimbrel::testing::DialogScript;
using zimbrel::testing::SaveDialogSeen;
using zimbrel::testing::SeenBox;
using Column = zimbrel::app::FieldsEditor::Column;

namespace {

// Drives the window through its widgets, replaceable worker factories and dialogs, and compares
// the outcome with the engine's own job-file code, so that page and parser cannot drift apart
// unnoticed. The helpers first build list pages, type field rows, and spell jobs and records as
// text that can be compared. Each test makes its own window, while one server and its request
// count are shared. A DialogScript or BoxAnswerer has to exist before the call that opens a
// dialog, because that call does not return until the dialog is closed.
std::string product(const std::string& title, const std::string& price, const std::string& href) {
    // The link shows just the first six characters of the title, "A Ligh...", so a field gets the
    // whole title only from the attribute. An empty price leaves the paragraph out, which makes
    // the price field null. The second tag is the title's first three characters, "A L", so each
    // product has a list of its own.
    return "<article class=\"product\"><h3><a href=\"" + href + "\" title=\"" + title + "\">" + title.substr(0, 6) +
           "...</a></h3>" + (price.empty() ? std::string() : "<p class=\"price\">\xc2\xa3" + price + "</p>") +
           "<span class=\"tag\">book</span><span class=\"tag\">" + title.substr(0, 3) + "</span></article>";
}

// Three products whose links are written in two ways, from the root and relative to the page. The
// last has no price, so one page covers a null field too, and its li.next link leads on to the
// second list.
const std::string kListOne = "<!DOCTYPE html><html><head><title>One</title></head><body>" +
                             product("A Light in the Attic", "51.77", "/a.html") +
                             product("Tipping the Velvet", "53.74", "b.html") + product("Soumission", "", "/c.html") +
                             "<ul><li class=\"next\"><a href=\"/list2\">next</a></li></ul></body></html>";
// One more product and a link of class "previous" but none of class "next", so a crawl that
// follows "li.next a" ends here with 3 + 1 = 4 records.
const std::string kListTwo = "<!DOCTYPE html><html><head><title>Two</title></head><body>" +
                             product("Sharp Objects", "47.82", "/d.html") +
                             "<ul><li class=\"previous\"><a href=\"/list1\">back</a></li></ul></body></html>";

// The rows of the Fields editor as a user types them: name, selector, take, regex, all.
using Rows = QList<QStringList>;

// Ticks the group even when there are no rows, so a test that wants no fields has to untick it
// afterwards. Each click on Add Field appends a row, which is why the last row is the one filled
// in. The new row must come with an item in each column, since the items are used without a check.
void type_rows(zimbrel::app::FieldsEditor& editor, const Rows& rows) {
    editor.setChecked(true);
    for (const QStringList& cells : rows) {
        editor.add_button()->click();
        QTableWidget* table = editor.table();
        const int row = table->rowCount() - 1;
        // Cells that a row leaves out are read as empty strings, so a short row types nothing into
        // them.
        for (int column : {Column::Name, Column::Selector, Column::Take, Column::Regex})
            table->item(row, column)->setText(cells.value(column));
        table->item(row, Column::All)->setCheckState(cells.value(Column::All) == u"all" ? Qt::Checked : Qt::Unchecked);
    }
}

// Qt keeps the keys of a JSON object sorted, so the expected texts in the tests spell them
// alphabetically, "css" before "name", whatever order the editor inserted them in.
QByteArray compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// The page as a plain CSS job on url, the header box left as a fresh window has it.
void fill_plain_job(Zimbrel& window, const QString& url, const QString& selector) {
    window.url_input->setText(url);
    window.selector_type_combo->setCurrentIndex(0);
    window.selector_input->setText(selector);
}

// Covers the kinds of value a field can give: an attribute, text cut down by a pattern, a link
// resolved against the page, and a list. book_fields() holds the same four as the engine's
// structures, and the two have to be changed together.
const Rows kBookFields = {
    {"title", "h3 a", "attr:title", "", ""},
    {"price", ".price", "text", "([0-9]+\\.[0-9]+)", ""},
    {"link", "h3 a", "url:href", "", ""},
    {"tags", ".tag", "text", "", "all"},
};

// The defaults describe a plain text field: no attribute, no pattern, first match only.
zimbrel::FieldDefinition field(QString name, QString css, zimbrel::FieldTake take = zimbrel::FieldTake::text,
                         QString attribute = {}, QString regex = {}, bool all = false) {
    return zimbrel::FieldDefinition{std::move(name), std::move(css), take, std::move(attribute), std::move(regex), all};
}

// What kBookFields has to turn into once it is saved and parsed. The Take text is split there,
// "attr:title" becoming the kind attr with the attribute "title", and "all" becoming true.
std::vector<zimbrel::FieldDefinition> book_fields() {
    return {field("title", "h3 a", zimbrel::FieldTake::attr, "title"),
            field("price", ".price", zimbrel::FieldTake::text, {}, "([0-9]+\\.[0-9]+)"),
            field("link", "h3 a", zimbrel::FieldTake::url, "href"),
            field("tags", ".tag", zimbrel::FieldTake::text, {}, {}, true)};
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives this marker, so that a failed comparison shows the reason
    // and is not mistaken for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

// Returns nothing because the QVERIFY and QCOMPARE macros leave the function with a bare return. A
// failure here marks the test as failed and ends this helper, while the calling test carries on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Records as compact JSON lines without their timestamps, which differ between runs.
QStringList without_timestamps(const QList<QJsonObject>& records) {
    QStringList lines;
    // The loop variable is a copy, so removing the timestamp leaves the caller's records whole.
    // The order of the lines is that of the records, which the comparison between window and tool
    // depends on.
    for (QJsonObject record : records) {
        record.remove(QStringLiteral("timestamp"));
        lines.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    return lines;
}

// Spells a record as the JSON the exports and the tool are compared with: text as a string, a list
// as an array, and a value that is neither as null. An empty list stays an empty array and does
// not become null.
QJsonObject record_json(const zimbrel::ResultItem& record) {
    QJsonObject object;
    for (const auto& entry : record) {
        if (const auto* text = std::get_if<QString>(&entry.value))
            object.insert(entry.key, *text);
        else if (const auto* list = std::get_if<QStringList>(&entry.value))
            object.insert(entry.key, QJsonArray::fromStringList(*list));
        else
            object.insert(entry.key, QJsonValue::Null);
    }
    return object;
}

// A job as its file spells every key of it: two jobs are the same job when these agree.
QString job_text(const zimbrel::crawl::JobDefinition& job) { return QString::fromUtf8(zimbrel::crawl::job_json(job)); }

// Two records with the same keys in the same order, chosen for what the formats have to keep: a
// letter outside ASCII, a comma and quotes in one value, a list of two, an empty list, a null, and
// a timestamp with and without microseconds.
zimbrel::ResultList two_records() {
    zimbrel::ResultItem first = zimbrel::ResultItem::record();
    first.add("title", QStringLiteral("Caf\u00e9, \"two\""));
    first.add("price", QStringLiteral("51.77"));
    first.add("tags", QStringList{"a", "b"});
    first.add("url", QStringLiteral("https://books.example/"));
    first.add("timestamp", QStringLiteral("2024-01-31T15:45:08.000001"));
    zimbrel::ResultItem second = zimbrel::ResultItem::record();
    second.add("title", QStringLiteral("Two"));
    second.add("price", zimbrel::NullValue{});
    second.add("tags", QStringList{});
    second.add("url", QStringLiteral("https://books.example/2"));
    second.add("timestamp", QStringLiteral("2024-01-31T15:45:09"));
    return {first, second};
}

// Needs a header item in each column, as the items are used without a check.
QStringList header_texts(const QTableWidget& table) {
    QStringList out;
    for (int c = 0; c < table.columnCount(); ++c) out << table.horizontalHeaderItem(c)->text();
    return out;
}

QStringList row_texts(const QTableWidget& table, int row) {
    QStringList out;
    for (int c = 0; c < table.columnCount(); ++c) out << (table.item(row, c) ? table.item(row, c)->text() : "<none>");
    return out;
}

// A job with something in every key, and settings the page has no box for.
const char kOpenedJob[] =
    "{\n"
    "  \"zimbrel_job\": 1,\n"
    "  \"url\": [\"https://books.example/a\", \"https://books.example/b\"],\n"
    "  \"method\": \"browser\",\n"
    "  \"selector\": \"article\",\n"
    "  \"use_headers\": false,\n"
    "  \"max_depth\": 3,\n"
    "  \"delay\": 2,\n"
    "  \"fields\": [{\"name\": \"title\", \"css\": \"h3 a\", \"take\": \"attr:title\"}, {\"name\": \"tags\", \"css\": \".tag\", \"all\": true}],\n"
    "  \"crawl\": {\"next\": \"li.next a\", \"include\": [\"*/catalogue/*\"], \"exclude\": [\"*?sort=*\"], \"scope\": \"any\",\n"
    "            \"max_pages\": 7, \"max_depth\": 2, \"robots_txt\": false, \"delay\": 0.25, \"concurrency\": 3, \"per_host\": 2}\n"
    "}\n";

}  // namespace

// There is no init() or cleanup(): each test makes its window as a local, so its widgets and
// results are gone when the test returns. What stays between tests is the server and the request
// count, so a test that uses the count has to compare it with an earlier reading and not with a
// fixed number.
class JobWindowTest : public QObject {
    Q_OBJECT

    zimbrel::testing::TestServer server_;
    // Grows by one with each request for /list1. start_refusals() reads it before and after
    // pressing Start to show that the page was not fetched.
    int list_requests_ = 0;

private slots:
    void initTestCase() {
        // Qt's own file dialogs, which a test can answer, whatever the platform offers.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // This handler alone counts its requests, as /list1 is the page the refused jobs would
        // have fetched.
        server_.server().Get("/list1", [this](const httplib::Request&, httplib::Response& res) {
            ++list_requests_;
            res.set_content(kListOne, "text/html; charset=utf-8");
        });
        server_.server().Get("/list2", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kListTwo, "text/html; charset=utf-8");
        });
        server_.start();
    }

    // A fresh window's new widgets: folded, empty, and set to the job file's defaults.
    void fresh_widgets_data() {
        // The probe names which part of the window is read, and expected holds whatever type that
        // reading gives: text, a list, a number, a flag or JSON bytes. The type has to fit as well
        // as the value, so a number belongs in the row as a number and not as its text.
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QVariant>("expected");
        // A group reads as its title, whether it can be ticked, its state, and whether its
        // contents are shown, in that order.
        QTest::newRow("fields group") << "fields group" << QVariant(QStringLiteral("Fields, tickable, off, folded"));
        QTest::newRow("fields columns") << "fields columns"
                                        << QVariant(QStringList{"Name", "Selector", "Take", "Regex", "All"});
        QTest::newRow("fields rows") << "fields rows" << QVariant(0);
        QTest::newRow("fields buttons") << "fields buttons" << QVariant(QStringList{"Add Field", "Remove Field"});
        QTest::newRow("no fields") << "no fields" << QVariant(QByteArray("[]"));
        QTest::newRow("crawl group") << "crawl group" << QVariant(QStringLiteral("Crawl, tickable, off, folded"));
        QTest::newRow("no crawl") << "no crawl" << QVariant(true);
        QTest::newRow("next and follow") << "next and follow" << QVariant(QStringList{"", ""});
        // The entries in the order of the combo box, then the chosen one after an equals sign.
        // save_job() picks "same-domain" by its index 1, so the order matters there as well.
        QTest::newRow("scope") << "scope" << QVariant(QStringList{"same-host", "same-domain", "any", "= same-host"});
        // The rows for spin boxes list the lowest value, the highest and the one set in a fresh
        // window.
        QTest::newRow("max pages") << "max pages" << QVariant(QStringList{"1", "100000000", "1000"});
        QTest::newRow("robots.txt") << "robots.txt" << QVariant(QStringLiteral("Obey robots.txt on"));
        QTest::newRow("delay") << "delay" << QVariant(QStringList{"0", "3600", "1"});
        QTest::newRow("concurrency") << "concurrency" << QVariant(QStringList{"1", "64", "8"});
        QTest::newRow("crawl once ticked") << "crawl once ticked"
                                           << QVariant(QByteArray("[{\"concurrency\":8,\"delay\":1,\"follow\":\"\","
                                                                  "\"max_pages\":1000,\"next\":\"\",\"robots_txt\":true,"
                                                                  "\"scope\":\"same-host\"}]"));
    }
    void fresh_widgets() {
        QFETCH(QString, probe);
        QFETCH(QVariant, expected);
        Zimbrel w;
        zimbrel::app::FieldsEditor* f = w.fields_editor;
        zimbrel::app::CrawlGroup* c = w.crawl_group;
        // isVisibleTo() asks whether the widget would show if the box did. The window is not shown
        // in this test, so plain isVisible() would be false for an open group too.
        auto group_text = [](QGroupBox* box, QWidget* inside) {
            return QStringLiteral("%1, %2, %3, %4")
                .arg(box->title(), box->isCheckable() ? "tickable" : "fixed", box->isChecked() ? "on" : "off",
                     inside->isVisibleTo(box) ? "open" : "folded");
        };
        // Generic so that it takes both the whole-number boxes and the delay's decimal one. A
        // decimal value without a fraction is printed without a point, so the delay reads 0, 3600
        // and 1.
        auto range = [](auto* spin) {
            return QStringList{QString::number(spin->minimum()), QString::number(spin->maximum()),
                               QString::number(spin->value())};
        };
        // Stays an invalid QVariant when no branch below knows the probe, so a mistyped row name
        // fails the comparison instead of passing.
        QVariant actual;
        if (probe == u"fields group") actual = group_text(f, f->table());
        if (probe == u"fields columns") {
            QStringList headers;
            for (int i = 0; i < f->table()->columnCount(); ++i) headers << f->table()->horizontalHeaderItem(i)->text();
            actual = headers;
        }
        if (probe == u"fields rows") actual = f->table()->rowCount();
        if (probe == u"fields buttons") actual = QStringList{f->add_button()->text(), f->remove_button()->text()};
        if (probe == u"no fields") actual = compact(f->fields());
        if (probe == u"crawl group") actual = group_text(c, c->next_input);
        if (probe == u"no crawl") actual = !c->crawl().has_value();
        if (probe == u"next and follow") actual = QStringList{c->next_input->text(), c->follow_input->text()};
        if (probe == u"scope") {
            QStringList entries;
            for (int i = 0; i < c->scope_combo->count(); ++i) entries << c->scope_combo->itemText(i);
            // The current entry is put last with its equals sign, so the list and the choice are
            // checked in one comparison.
            actual = entries << "= " + c->scope_combo->currentText();
        }
        if (probe == u"max pages") actual = range(c->max_pages_spin);
        if (probe == u"robots.txt")
            actual = c->robots_check->text() + (c->robots_check->isChecked() ? " on" : " off");
        if (probe == u"delay") actual = range(c->delay_spin);
        if (probe == u"concurrency") actual = range(c->concurrency_spin);
        if (probe == u"crawl once ticked") {
            // Ticking is what makes crawl() return settings; until then it is empty, as the "no
            // crawl" row shows. The object is wrapped in an array just because compact() takes
            // one.
            c->setChecked(true);
            actual = compact(QJsonArray{*c->crawl()});
        }
        QCOMPARE(actual, expected);
    }

    // What the rows give: the job file's spelling, defaults left out, a row never filled
    // in skipped, a row without a name kept for the check to name it.
    void field_rows_data() {
        // Rows as typed, whether the group is ticked afterwards, and the JSON it then gives. A
        // take of "text" and an unticked All are the defaults and do not appear in the expected
        // text.
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one text field") << Rows{{"title", "h3", "text", "", ""}} << true
                                        << QByteArray("[{\"css\":\"h3\",\"name\":\"title\"}]");
        // The pattern is (\d+) once C++ has read the literal. JSON doubles its backslash, and the
        // C++ literal of the expected text doubles both again, hence the four.
        QTest::newRow("every column") << Rows{{"tags", ".tag", "attr:data-id", "(\\d+)", "all"}} << true
                                      << QByteArray("[{\"all\":true,\"css\":\".tag\",\"name\":\"tags\",\"regex\":\"(\\\\d+)\","
                                                    "\"take\":\"attr:data-id\"}]");
        // An empty selector together with a name means the container, so the row is kept and just
        // the "css" key is left out.
        QTest::newRow("the container itself") << Rows{{"whole", "", "html", "", ""}} << true
                                              << QByteArray("[{\"name\":\"whole\",\"take\":\"html\"}]");
        QTest::newRow("a row not filled in") << Rows{{"a", "b", "text", "", ""}, {"", "", "text", "", ""}} << true
                                             << QByteArray("[{\"css\":\"b\",\"name\":\"a\"}]");
        QTest::newRow("a row without a name") << Rows{{"", ".p", "text", "", ""}} << true
                                              << QByteArray("[{\"css\":\".p\",\"name\":\"\"}]");
        // The row stays in the table while the group is off, but fields() gives an empty list, so
        // a job started then has no fields.
        QTest::newRow("group unticked") << Rows{{"title", "h3", "text", "", ""}} << false << QByteArray("[]");
    }
    void field_rows() {
        QFETCH(Rows, rows);
        QFETCH(bool, ticked);
        QFETCH(QByteArray, expected);
        Zimbrel w;
        type_rows(*w.fields_editor, rows);
        // Has to come after type_rows(), which ticks the group itself and would undo an earlier
        // setting.
        w.fields_editor->setChecked(ticked);
        QCOMPARE(compact(w.fields_editor->fields()), expected);
        QCOMPARE(w.fields_editor->table()->isVisibleTo(w.fields_editor), ticked);
    }

    // The Take cell offers the four kinds and takes what the user completes them to.
    void take_editor() {
        Zimbrel w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        type_rows(*w.fields_editor, {{"link", "a", "text", "", ""}});
        QTableWidget* table = w.fields_editor->table();
        // The combo box exists only while the cell is being edited and is created inside the
        // table's viewport, so it can be looked up only after this call.
        table->editItem(table->item(0, Column::Take));
        auto* box = table->viewport()->findChild<QComboBox*>();
        QVERIFY(box);
        QStringList offered;
        for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
        QCOMPARE(offered, (QStringList{"text", "html", "attr:", "url:"}));
        QCOMPARE(box->currentText(), QStringLiteral("text"));
        box->setEditText(QStringLiteral("url:href"));
        // Return commits the edit. The item may get its text a little later, so the next check
        // waits for it instead of comparing at once.
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(table->item(0, Column::Take)->text(), QStringLiteral("url:href"));
        QCOMPARE(compact(w.fields_editor->fields()), QByteArray("[{\"css\":\"a\",\"name\":\"link\",\"take\":\"url:href\"}]"));
    }

    void remove_rows() {
        Zimbrel w;
        type_rows(*w.fields_editor, {{"a", "x", "text", "", ""}, {"b", "y", "text", "", ""}, {"c", "z", "text", "", ""}});
        // The middle row is taken, so a removal that hit the first or the last row would give a
        // different list.
        w.fields_editor->table()->selectRow(1);
        w.fields_editor->remove_button()->click();
        QCOMPARE(compact(w.fields_editor->fields()), QByteArray("[{\"css\":\"x\",\"name\":\"a\"},{\"css\":\"z\",\"name\":\"c\"}]"));
    }

    // Start refuses with the job file's own message and fetches nothing.
    void start_refusals_data() {
        QTest::addColumn<QString>("selector_type");  // the entry's index as text
        QTest::addColumn<Rows>("rows");
        // A dash is used because an empty string would be a valid entry for a ticked group; the
        // dash leaves the Crawl group off.
        QTest::addColumn<QString>("next");  // the Crawl group ticked when not "-"
        QTest::addColumn<bool>("follow_links");
        QTest::addColumn<QString>("title");
        // A text that ends in a star is compared up to the star only. It is used where the rest
        // comes from the regular expression or selector parser, whose wording is not the subject
        // of this test.
        QTest::addColumn<QString>("text");
        const QString invalid = QStringLiteral("Invalid Job");
        QTest::newRow("unknown take") << "0" << Rows{{"a", "p", "bogus", "", ""}} << "-" << false << invalid
                                      << "\"fields[0].take\": expected \"text\", \"html\", \"attr:NAME\" or \"url:NAME\", got \"bogus\"";
        // Names are checked against the earlier fields, so the message points at index 1, the
        // second of the two, and not at the first.
        QTest::newRow("two fields of one name")
            << "0" << Rows{{"a", "p", "text", "", ""}, {"a", "q", "text", "", ""}} << "-" << false << invalid
            << "\"fields[1].name\": \"a\" names an earlier field too";
        // A record carries its page's address under "url" already, so a field of that name would
        // clash with it even though its selector and take are valid.
        QTest::newRow("a field called url") << "0" << Rows{{"url", "a", "url:href", "", ""}} << "-" << false << invalid
                                            << "\"fields[0].name\": \"url\" is a key every record has already";
        QTest::newRow("a field without a name") << "0" << Rows{{"", "p", "text", "", ""}} << "-" << false << invalid
                                                << "\"fields[0].name\": expected a name, got \"\"";
        QTest::newRow("a bad pattern") << "0" << Rows{{"a", "p", "text", "(", ""}} << "-" << false << invalid
                                       << "\"fields[0].regex\": Invalid regex pattern: *";
        QTest::newRow("a bad field selector") << "0" << Rows{{"a", "p[", "text", "", ""}} << "-" << false << invalid
                                              << "\"fields[0].css\": *";
        // Index 2 is the regular expression type. The field itself is valid, so it is the
        // combination that is refused.
        QTest::newRow("fields with the regex type") << "2" << Rows{{"a", "p", "text", "", ""}} << "-" << false
                                                    << invalid << "\"fields\": fields need the css selector type";
        QTest::newRow("fields and follow links") << "0" << Rows{{"a", "p", "text", "", ""}} << "-" << true << invalid
                                                 << "\"follow_links\": records have no links to follow; use \"crawl\" with \"follow\" instead";
        QTest::newRow("a crawl and follow links") << "0" << Rows{} << "li.next a" << true << invalid
                                                  << "\"crawl\": \"crawl\" and \"follow_links\" cannot be used together";
        QTest::newRow("a bad next selector") << "0" << Rows{} << "a[" << false << invalid << "\"crawl.next\": *";
    }
    void start_refusals() {
        QFETCH(QString, selector_type);
        QFETCH(Rows, rows);
        QFETCH(QString, next);
        QFETCH(bool, follow_links);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Zimbrel w;
        int made = 0;
        // Counts the workers the window asks for. The count of 0 at the end shows that the job is
        // refused before a worker is made, not stopped afterwards.
        w.make_job_worker = [&made](zimbrel::crawl::JobDefinition job) {
            ++made;
            return new zimbrel::ScraperThread(std::move(job));
        };
        fill_plain_job(w, server_.url("/list1"), QStringLiteral("article"));
        // Has to follow fill_plain_job(), which sets the type back to CSS.
        w.selector_type_combo->setCurrentIndex(selector_type.toInt());
        w.follow_links_check->setChecked(follow_links);
        type_rows(*w.fields_editor, rows);
        // type_rows() has ticked the group even for an empty list. It is unticked here so that the
        // rows about crawling are refused for the crawl and not for an empty field list.
        if (rows.isEmpty()) w.fields_editor->setChecked(false);
        if (next != u"-") {
            w.crawl_group->setChecked(true);
            w.crawl_group->next_input->setText(next);
        }
        const int requests = list_requests_;
        // Set up before the click, since the warning runs its own event loop inside click() and
        // the answerer's timer is what closes it. When click() returns the box has been answered,
        // so its count can be compared without waiting.
        BoxAnswerer answerer;
        w.start_button->click();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].title, title);
        // Messages quote what the user typed. As plain text, a value with angle brackets is shown
        // as it is and not read as markup.
        QCOMPARE(answerer.seen[0].format, Qt::PlainText);
        // Without its star the expected text is just the beginning, for example "crawl.next" and
        // its colon, and the whole message is printed if that beginning does not fit.
        if (text.endsWith(QLatin1Char('*')))
            QVERIFY2(answerer.seen[0].text.startsWith(text.chopped(1)), qPrintable(answerer.seen[0].text));
        else
            QCOMPARE(answerer.seen[0].text, text);
        QCOMPARE(made, 0);
        QVERIFY(w.start_button->isEnabled());
        // The status still says "Ready" and the console is empty, so a refused job leaves the page
        // as if Start had not been pressed.
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Ready"));
        QCOMPARE(w.console_output->toPlainText(), QString());
        QCOMPARE(list_requests_, requests);
    }

    // Save Job writes what parse_job reads back as the job of the page; a name without
    // ".json" gets ".zimbrel.json".
    void save_job_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<bool>("crawl");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain job") << Rows{} << false << "plain" << "plain.zimbrel.json";
        QTest::newRow("fields") << kBookFields << false << "books.zimbrel.json" << "books.zimbrel.json";
        // "crawl.json" already ends in ".json", so it is kept as chosen and does not get the
        // longer ending.
        QTest::newRow("fields and crawl") << kBookFields << true << "crawl.json" << "crawl.json";
    }
    void save_job() {
        QFETCH(Rows, rows);
        QFETCH(bool, crawl);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        Zimbrel w;
        fill_plain_job(w, QStringLiteral("books.example/catalogue/page-1.html"), QStringLiteral(" article.product "));
        w.delay_spin->setValue(0);
        type_rows(*w.fields_editor, rows);
        if (rows.isEmpty()) w.fields_editor->setChecked(false);
        if (crawl) {
            // The group is ticked before its boxes are filled, and each value differs from the
            // fresh window's, so a setting that was not saved would show up as its default.
            w.crawl_group->setChecked(true);
            w.crawl_group->next_input->setText(QStringLiteral("li.next a"));
            w.crawl_group->follow_input->setText(QStringLiteral("h3 a"));
            w.crawl_group->scope_combo->setCurrentIndex(1);
            w.crawl_group->max_pages_spin->setValue(50);
            w.crawl_group->robots_check->setChecked(false);
            w.crawl_group->delay_spin->setValue(0.5);
            w.crawl_group->concurrency_spin->setValue(4);
        }
        SaveDialogSeen seen;
        // The script is in place before _save_job() opens the dialog, which blocks until it is
        // answered. Its problems are checked before the file, as a dialog that went wrong would
        // explain why the file is not there.
        DialogScript script({DialogScript::save_as(&seen, dir.filePath(chosen))});
        w._save_job();
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
        QVERIFY(script.all_answered());
        QCOMPARE(seen.caption, QStringLiteral("Save Job"));
        QCOMPARE(seen.filters, QStringList{"Zimbrel jobs (*.zimbrel.json)"});
        QCOMPARE(seen.mode, QFileDialog::AcceptSave);
        QCOMPARE(w.url_input->text(), QStringLiteral("https://books.example/catalogue/page-1.html"));

        // Built by hand and not read from the window, so it is an independent statement of the
        // job. Settings not assigned here keep the structure's defaults, which therefore have to
        // agree with those of a fresh window.
        zimbrel::crawl::JobDefinition expected;
        expected.config.url = QStringLiteral("https://books.example/catalogue/page-1.html");
        expected.config.selector = QStringLiteral("article.product");
        expected.config.use_headers = true;
        expected.config.delay = 0;
        // The single URL is both the config's address and the whole list of start pages.
        expected.start_urls = {expected.config.url};
        if (!rows.isEmpty()) expected.fields = book_fields();
        if (crawl) {
            zimbrel::crawl::CrawlSettings settings;
            settings.next = QStringLiteral("li.next a");
            settings.follow = QStringLiteral("h3 a");
            settings.scope = QStringLiteral("same-domain");
            settings.max_pages = 50;
            settings.robots_txt = false;
            settings.delay = 0.5;
            settings.concurrency = 4;
            expected.crawl = settings;
        }
        const QByteArray bytes = read_all(dir.filePath(written));
        // The first comparison shows that the file means the expected job after parsing, and its
        // failure names the differing keys. The second is stricter and asks for the same bytes as
        // job_json() writes.
        QCOMPARE(job_text(zimbrel::crawl::parse_job(bytes)), job_text(expected));
        QCOMPARE(bytes, zimbrel::crawl::job_json(expected));
        QVERIFY(w.console_output->toPlainText().endsWith("Job saved to " + dir.filePath(written)));
    }

    // A job file opened and saved again is the same job, also with what the page has no
    // box for: several start URLs, include and exclude patterns, depth and per-host.
    void open_then_save() {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.zimbrel.json");
        write_file(first, kOpenedJob);
        Zimbrel w;
        // Two records of dialogs, one for opening and one for saving, so the second does not
        // overwrite what is checked about the first.
        SaveDialogSeen opened, saved;
        const QString second = dir.filePath("second.zimbrel.json");
        // The steps are used in order. save_as() types a path into a file dialog and accepts it,
        // so it answers the Open dialog as well as the Save dialog; the mode checked below tells
        // the two apart.
        DialogScript script({DialogScript::save_as(&opened, first), DialogScript::save_as(&saved, second)});
        w._open_job();
        QCOMPARE(opened.caption, QStringLiteral("Open Job"));
        QCOMPARE(opened.mode, QFileDialog::AcceptOpen);
        QCOMPARE(opened.filters, QStringList{"Zimbrel jobs (*.zimbrel.json)"});
        // The file has two start URLs and the box has room for one, so the first is shown and the
        // other is kept behind it until Save Job.
        QCOMPARE(w.url_input->text(), QStringLiteral("https://books.example/a"));
        QCOMPARE(w.method_combo->currentIndex(), 1);
        QCOMPARE(w.selector_input->text(), QStringLiteral("article"));
        QVERIFY(!w.use_headers_check->isChecked());
        QCOMPARE(w.max_depth_spin->value(), 3);
        QCOMPARE(w.delay_spin->value(), 2);
        QCOMPARE(w.fields_editor->table()->rowCount(), 2);
        QCOMPARE(w.fields_editor->table()->item(0, Column::Take)->text(), QStringLiteral("attr:title"));
        QCOMPARE(w.fields_editor->table()->item(1, Column::All)->checkState(), Qt::Checked);
        QVERIFY(w.crawl_group->isChecked());
        QCOMPARE(w.crawl_group->next_input->text(), QStringLiteral("li.next a"));
        QCOMPARE(w.crawl_group->scope_combo->currentText(), QStringLiteral("any"));
        QCOMPARE(w.crawl_group->max_pages_spin->value(), 7);
        QCOMPARE(w.crawl_group->delay_spin->value(), 0.25);
        QCOMPARE(w.crawl_group->concurrency_spin->value(), 3);
        // The label is found by how its text begins. It lists the settings that the group has no
        // box for, which makes it the place where a user can see that they were kept.
        QLabel* kept = nullptr;
        for (QLabel* label : w.crawl_group->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("From the job file: "))) kept = label;
        QVERIFY(kept);
        QCOMPARE(kept->text(),
                 QStringLiteral("From the job file: include */catalogue/*; exclude *?sort=*; max depth 2; 2 per host"));
        const QStringList console = w.console_output->toPlainText().split('\n');
        QVERIFY(console.value(0).endsWith("Job opened from " + first));
        QVERIFY(console.value(1).endsWith(
            "The job starts at 2 pages; the URL box shows the first, Start and Save Job keep all."));

        w._save_job();
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
        QVERIFY(script.all_answered());
        // Both files are parsed and spelled anew before they are compared. The first was written
        // by hand, so its layout and the keys it leaves out need not match the saved file byte for
        // byte.
        QCOMPARE(job_text(zimbrel::crawl::read_job_file(second)), job_text(zimbrel::crawl::read_job_file(first)));
    }

    // A delay finer than the box shows goes back to the file as it came, until edited.
    void finer_delay_kept() {
        Zimbrel w;
        // Set directly from JSON, without a file. The first reading must give back 0.0005 exactly,
        // not the value as the box rounds it; setting the box to 2 then counts as an edit, and
        // from there the box's value is used.
        w.crawl_group->set_crawl(QJsonObject{{"delay", 0.0005}, {"next", "a.next"}});
        QCOMPARE(w.crawl_group->crawl()->value(u"delay").toDouble(), 0.0005);
        w.crawl_group->delay_spin->setValue(2);
        QCOMPARE(w.crawl_group->crawl()->value(u"delay").toDouble(), 2.0);
    }

    // A file that cannot run: the box with parse_job's message, the page as it was, nothing
    // fetched.
    void open_bad_file_data() {
        // One row for each way to be refused: JSON that breaks off, a version number other than 1,
        // a key that is not known, and a value of the wrong type inside "crawl".
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"zimbrel_job\": 1,");
        QTest::newRow("a newer version") << QByteArray("{\"zimbrel_job\": 2, \"url\": \"https://a.example/\", \"selector\": \"p\"}");
        QTest::newRow("an unknown key")
            << QByteArray("{\"zimbrel_job\": 1, \"url\": \"https://a.example/\", \"selector\": \"p\", \"speed\": 3}");
        QTest::newRow("concurrency in words") << QByteArray(
            "{\"zimbrel_job\": 1, \"url\": \"https://a.example/\", \"selector\": \"p\", \"crawl\": {\"concurrency\": \"eight\"}}");
    }
    void open_bad_file() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.zimbrel.json");
        write_file(path, bytes);
        QString expected;
        // The expected message is taken from the parser itself, so the test holds when the wording
        // changes; what it proves is that the window shows that message unaltered.
        try {
            zimbrel::crawl::read_job_file(path);
        } catch (const zimbrel::crawl::JobFileError& error) {
            expected = error.message();
        }
        // Guards against a row whose file is valid after all: no exception would leave the text
        // empty, and the test would then compare the box with nothing.
        QVERIFY(!expected.isEmpty());
        // One message is spelled out in full, so that at least one row fixes the wording with its
        // key path, allowed range and offending value.
        if (QTest::currentDataTag() == QLatin1String("concurrency in words"))
            QCOMPARE(expected, QStringLiteral("\"crawl.concurrency\": expected a whole number from 1 to 64, got \"eight\""));

        Zimbrel w;
        int made = 0;
        w.make_job_worker = [&made](zimbrel::crawl::JobDefinition job) {
            ++made;
            return new zimbrel::ScraperThread(std::move(job));
        };
        // A job without fields or crawl may go through this factory and the others through
        // make_job_worker, so both count into the same number and a start by either way would be
        // noticed.
        w.make_worker = [&made](zimbrel::ScrapeConfig config) {
            ++made;
            return new zimbrel::ScraperThread(std::move(config));
        };
        // Known values on the page before the bad file is opened. They must be unchanged
        // afterwards, which shows that the file is checked as a whole before a box is filled from
        // it.
        fill_plain_job(w, QStringLiteral("https://keep.example/"), QStringLiteral("div.keep"));
        SaveDialogSeen opened;
        SeenBox box;
        // Two steps are expected, the Open dialog and then the warning, and all_answered() fails
        // if the warning does not come.
        DialogScript script({DialogScript::save_as(&opened, path), DialogScript::ok(&box)});
        w._open_job();
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
        QVERIFY(script.all_answered());
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Invalid Job"));
        QCOMPARE(box.text, expected);
        QCOMPARE(box.format, Qt::PlainText);
        QCOMPARE(w.url_input->text(), QStringLiteral("https://keep.example/"));
        QCOMPARE(w.selector_input->text(), QStringLiteral("div.keep"));
        QVERIFY(!w.fields_editor->isChecked());
        QVERIFY(!w.crawl_group->isChecked());
        QCOMPARE(w.console_output->toPlainText(), QString());
        QCOMPARE(made, 0);
        QVERIFY(w.scraper_thread.isNull());
    }

    // Records in the results table: a column per field, lists joined, nulls empty, long
    // values cut with the whole one in the tip and the copy; items bring their columns back.
    void records_table() {
        Zimbrel w;
        // 120 characters, so the cell is expected to show the first 100 and three dots while the
        // tooltip and the copy hold all 120.
        const QString long_title = QString(120, QLatin1Char('x'));
        zimbrel::ResultItem first = zimbrel::ResultItem::record();
        first.add("title", long_title);
        first.add("price", zimbrel::NullValue{});
        first.add("tags", QStringList{"a", "b", "c"});
        first.add("url", QStringLiteral("https://books.example/"));
        first.add("timestamp", QStringLiteral("2024-01-31T15:45:08.000001"));
        zimbrel::ResultItem second = zimbrel::ResultItem::record();
        second.add("title", QStringLiteral("Short"));
        second.add("price", QStringLiteral("9.99"));
        second.add("tags", QStringList{});
        second.add("url", QStringLiteral("https://books.example/2"));
        second.add("timestamp", QStringLiteral("2024-01-31T15:45:09"));
        w.current_results = {first, second};
        // Assigning current_results does not redraw the table, so the update is called by hand, as
        // it is again after the second assignment below.
        w._update_results_table();
        QTableWidget* table = w.results_table;
        // The columns follow the order in which the record got its fields. The two common keys
        // come last under their usual headings, "url" as "URL" and "timestamp" as "Timestamp".
        QCOMPARE(header_texts(*table), (QStringList{"title", "price", "tags", "URL", "Timestamp"}));
        // The table shows the time with a space in place of the T and without the microseconds, so
        // 15:45:08.000001 reads 15:45:08. The list is joined with bars, and the null price is an
        // empty cell.
        QCOMPARE(row_texts(*table, 0), (QStringList{QString(100, 'x') + "...", "", "a | b | c", "https://books.example/",
                                                   "2024-01-31 15:45:08"}));
        QCOMPARE(row_texts(*table, 1),
                 (QStringList{"Short", "9.99", "", "https://books.example/2", "2024-01-31 15:45:09"}));
        QCOMPARE(w.results_label->text(), QStringLiteral("Results: 2 items"));
        QTableWidgetItem* cut = table->item(0, 0);
        QCOMPARE(zimbrel::app::cell_value(*cut), long_title);
        QVERIFY(cut->data(Qt::ToolTipRole).toString().contains(long_title));

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The results tab must be in front before the table can take the focus, and the copy
        // shortcut goes to the widget that has it.
        w.tabs->setCurrentIndex(1);
        table->setCurrentCell(0, 0);
        table->setFocus();
        // Emptied first, so that text left from elsewhere cannot pass for a successful copy.
        QApplication::clipboard()->clear();
        QTest::keySequence(table, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), long_title);

        zimbrel::ResultItem item;
        item.add("tag", QStringLiteral("p"));
        item.add("text", QStringLiteral("plain"));
        w.current_results = {item};
        w._update_results_table();
        QCOMPARE(header_texts(*table), (QStringList{"Tag", "Text", "URL", "Timestamp", "HTML"}));
        QCOMPARE(row_texts(*table, 0), (QStringList{"p", "plain", "", "", ""}));
    }

    // Records exported from the window in each format and read back: the JSON objects, the
    // CSV columns in field order, the fields from the database's data with json_extract.
    void export_records_data() {
        // The label of the button in the format chooser. The test uses it again to decide how the
        // file is read back.
        QTest::addColumn<QString>("button");
        QTest::newRow("json") << "JSON";
        QTest::newRow("csv") << "CSV";
        QTest::newRow("sqlite") << "SQLite";
    }
    void export_records() {
        QFETCH(QString, button);
        QTemporaryDir dir;
        const QString path = dir.filePath("records");
        Zimbrel w;
        w.current_results = two_records();
        SeenBox chooser, success;
        SaveDialogSeen save;
        // Three dialogs are expected in this order: the choice of format, the file dialog and the
        // success box. An error box in place of the last would differ in its title, which is
        // checked below.
        DialogScript script({DialogScript::click(&chooser, button), DialogScript::save_as(&save, path),
                             DialogScript::ok(&success)});
        w._export_results();
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
        QVERIFY(script.all_answered());
        QCOMPARE(success.title, QStringLiteral("Success"));
        if (button == u"JSON") {
            const QJsonArray array = QJsonDocument::fromJson(read_all(path)).array();
            QCOMPARE(array.size(), 2);
            QCOMPARE(array[0].toObject(), record_json(w.current_results[0]));
            QCOMPARE(array[1].toObject(), record_json(w.current_results[1]));
            // A key that is absent would read as undefined and not as null, so this also checks
            // that the null price is written out and not dropped.
            QCOMPARE(array[1].toObject().value(u"price"), QJsonValue(QJsonValue::Null));
        } else if (button == u"CSV") {
            // A value with a comma or quotes is quoted and its quotes are doubled. A list is
            // written as a JSON array, so its own quotes are doubled as well. The null price is an
            // empty cell while the empty list is [], which keeps the two apart, and lines end in
            // CR LF.
            QCOMPARE(read_all(path), QByteArray("title,price,tags,url,timestamp\r\n"
                                                "\"Caf\xc3\xa9, \"\"two\"\"\",51.77,\"[\"\"a\"\", \"\"b\"\"]\","
                                                "https://books.example/,2024-01-31T15:45:08.000001\r\n"
                                                "Two,,[],https://books.example/2,2024-01-31T15:45:09\r\n"));
        } else {
            // The first three columns are empty because a record has no tag, text or html of its
            // own; its fields sit in the data column. Indexes in json_extract start at 0, so
            // tags[1] is "b" for the first record. For the second, the JSON null and the index
            // beyond the empty list both come back as SQL NULL, shown as "<null>".
            QCOMPARE(zimbrel::testing::sqlite_rows(path, "SELECT tag, text, html, url, timestamp, "
                                                         "json_extract(data, '$.title'), json_extract(data, '$.price'), "
                                                         "json_extract(data, '$.tags[1]') FROM scrape_results ORDER BY id"),
                     (QList<QStringList>{{"", "", "", "https://books.example/", "2024-01-31T15:45:08.000001",
                                          QStringLiteral("Caf\u00e9, \"two\""), "51.77", "b"},
                                         {"", "", "", "https://books.example/2", "2024-01-31T15:45:09", "Two",
                                          "<null>", "<null>"}}));
        }
    }

    // With fields, the feedback on the last fetched page is a preview of its records:
    // the count in the status bar, the first records under the rows; a bad field says why.
    void records_preview() {
        Zimbrel w;
        w.show();
        fill_plain_job(w, server_.url("/list1"), QStringLiteral("article.product"));
        // The preview works on a page already fetched, so a plain job without fields runs first to
        // provide one.
        w.start_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.status_bar->currentMessage().startsWith(QLatin1String("Complete - ")), 60000);
        auto* status_label = w.statusBar()->findChild<QLabel*>(QStringLiteral("selection_feedback"));
        QTRY_COMPARE(status_label->text(), QStringLiteral("3 matches on the last fetched page"));
        // Without fields there are matches but no records, so the editor's preview has to be empty
        // at this point.
        QCOMPARE(w.fields_editor->preview(), QString());

        type_rows(*w.fields_editor, kBookFields);
        const QString base = server_.url("/");
        // The base address ends in a slash, so %1a.html becomes the full link, and b.html, written
        // relative to /list1, resolves to the same folder. In the preview a list is joined with
        // commas and a null is written as "null", unlike in the results table.
        const QString expected = QStringLiteral(
                                     "3 records on the last fetched page\n"
                                     "A Light in the Attic  \u2502  51.77  \u2502  %1a.html  \u2502  book, A L\n"
                                     "Tipping the Velvet  \u2502  53.74  \u2502  %1b.html  \u2502  book, Tip\n"
                                     "Soumission  \u2502  null  \u2502  %1c.html  \u2502  book, Sou")
                                     .arg(base);
        // The preview follows the typing after a while and not within the same call, so this
        // waits. The status label is then compared directly, as both are expected to change
        // together.
        QTRY_COMPARE(w.fields_editor->preview(), expected);
        QCOMPARE(status_label->text(), QStringLiteral("3 records on the last fetched page"));
        QCOMPARE(status_label->toolTip(), expected);

        // "attr" without a colon and an attribute name is not a valid take. The status bar must
        // then give the parser's message in place of a count.
        w.fields_editor->table()->item(0, Column::Take)->setText(QStringLiteral("attr"));
        QTRY_COMPARE(status_label->text(),
                     QStringLiteral("\"fields[0].take\": expected \"text\", \"html\", \"attr:NAME\" or \"url:NAME\", got \"attr\""));
        // Turning the group off brings back the count of plain matches and clears both the preview
        // and the tooltip, although the rows, one of them still invalid, stay in the table.
        w.fields_editor->setChecked(false);
        QTRY_COMPARE(status_label->text(), QStringLiteral("3 matches on the last fetched page"));
        QCOMPARE(status_label->toolTip(), QString());
        QCOMPARE(w.fields_editor->preview(), QString());
    }

    // A job with fields and pagination run in the window, saved, and run by zimbrel-job
    // from the saved file: the same records in the same order.
    void window_and_job_tool_agree() {
        Zimbrel w;
        fill_plain_job(w, server_.url("/list1"), QStringLiteral("article.product"));
        type_rows(*w.fields_editor, kBookFields);
        w.crawl_group->setChecked(true);
        w.crawl_group->next_input->setText(QStringLiteral("li.next a"));
        // No pause between the two list pages, for the window's run and also for the tool's, since
        // the value is saved with the job.
        w.crawl_group->delay_spin->setValue(0);
        QList<zimbrel::crawl::JobDefinition> started;
        w.make_job_worker = [&started](zimbrel::crawl::JobDefinition job) {
            // The copy is taken before the job is moved into the worker. It is compared later with
            // the saved file, to show that Start and Save Job describe the same job.
            started.append(job);
            return new zimbrel::ScraperThread(std::move(job));
        };
        w.start_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.status_bar->currentMessage().startsWith(QLatin1String("Complete - ")), 60000);
        QCOMPARE(started.size(), 1);
        // Three records from the first list and one from the second, so a total of 3 would mean
        // that the next link was not followed.
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Complete - 4 results"));
        const QStringList console = w.console_output->toPlainText().split('\n');
        // Index 0 is the rule that opens a job, so the lines about the job itself begin at 1.
        QVERIFY(console.value(1).endsWith("Starting scrape: " + server_.url("/list1")));
        QVERIFY(console.value(2).endsWith("Method: http, Selector: css"));
        QVERIFY(console.value(3).endsWith("Fields: title, price, link, tags"));
        QVERIFY(console.value(4).endsWith("Crawl: next li.next a, follow -, scope same-host, at most 1000 pages, "
                                          "robots.txt obeyed, delay 0 s, concurrency 8"));
        QList<QJsonObject> in_window;
        for (const zimbrel::ResultItem& record : w.current_results) {
            QVERIFY(record.is_record());
            in_window.append(record_json(record));
        }
        QCOMPARE(header_texts(*w.results_table), (QStringList{"title", "price", "link", "tags", "URL", "Timestamp"}));
        // Index 2 is the product without a price on the first page, and index 3 is the one from
        // the second page, so the two checks also fix the order of the pages.
        QCOMPARE(in_window.value(2).value(u"price"), QJsonValue(QJsonValue::Null));
        QCOMPARE(in_window.value(3).value(u"title").toString(), QStringLiteral("Sharp Objects"));

        QTemporaryDir dir;
        const QString path = dir.filePath("books.zimbrel.json");
        SaveDialogSeen seen;
        DialogScript script({DialogScript::save_as(&seen, path)});
        w._save_job();
        QVERIFY(script.all_answered());
        QCOMPARE(job_text(zimbrel::crawl::read_job_file(path)), job_text(started.first()));

        QProcess tool;
        // The macro holds the path of the built tool. The tool runs as a process of its own and
        // gets nothing but the saved file, so what it gathers depends on the file and not on the
        // window's state.
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL), {QStringLiteral("--job"), path});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        QList<QJsonObject> from_tool;
        // The tool writes one JSON message per line. The empty piece after the last newline parses
        // to an empty object, has no "signal" and is skipped, as are messages of other kinds such
        // as progress.
        for (const QByteArray& line : tool.readAllStandardOutput().split('\n')) {
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.value(u"signal").toString() == u"item") from_tool.append(message.value(u"item").toObject());
        }
        // The two runs happen at different times, so the timestamps are taken out. Everything else
        // has to agree, including the order of the records.
        QCOMPARE(without_timestamps(from_tool), without_timestamps(in_window));
    }
};

QTEST_MAIN(JobWindowTest)
#include "test_job_window.moc"
