// The window's export actions driven through their dialogs on the offscreen platform:
// chooser, save dialogs, the boxes and the console line around the writers.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <memory>
#include <sqlite3.h>

#include "app/zimbrel.h"
#include "tests/fixtures/test_server.h"
#include "engine/failure.h"
#include "export/writers.h"
#include "tests/fixtures/dialogs.h"
#include "export_cases.h"

using namespace zimbrel;
using zimbrel::testing::SeenBox;
using zimbrel::testing::DialogScript;
using zimbrel::testing::SaveDialogSeen;

namespace {

// Opens without text mode, so line ends are compared byte for byte. The marker for an unreadable
// file keeps a missing file distinct from an empty one, which is a valid CSV export of no items.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

// A window without a console reads as empty text, so export_each_format() checks the pointer
// separately before it looks for the logged line.
QString console_text(const Zimbrel& window) {
    return window.console_output ? window.console_output->toPlainText() : QString();
}

// Returns -1 when the query cannot be prepared or gives no row, for example when the table is
// missing. A result of 0 therefore means a table that exists and is empty.
int exported_row_count(const QString& path) {
    sqlite3* raw = nullptr;
    // Read-only mode without the create flag keeps a wrong path from becoming a new, empty
    // database.
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too, so it gets an owner before anything else can return.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM scrape_results", -1, &statement, nullptr) != SQLITE_OK) return -1;
    // Declared after db and so destroyed before it: the statement is finalised first, then the
    // connection is closed. When preparing fails there is no statement to release.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    return sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
}

// What the writer makes of the items, written beside the window's file for comparison.
QByteArray writer_bytes(const QString& format, const ResultList& items, const QString& dir) {
    // The extension comes from the format, and any format but "json" goes to the CSV writer.
    // Database exports are compared by row count instead.
    const QString path = dir + "/reference." + format;
    if (format == u"json") exporting::write_json(items, path);
    else exporting::write_csv(items, path);
    const QByteArray bytes = read_all(path);
    // Removed after reading, so that the directory again holds just what the window wrote.
    QFile::remove(path);
    return bytes;
}

// Hidden files are included so that a leftover temporary file would show up. Subdirectories are
// not listed.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// The tests share one pattern: build a window, fill current_results, queue one step per expected
// dialog, start the export, then check. The script has to exist before the export starts, because
// the dialogs are answered while that call is still running. Its problems are checked first, since
// a wrong or extra dialog explains later mismatches better than they do themselves.
class ExportDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void no_results();
    void chooser_closed_data();
    void chooser_closed();
    void export_each_format_data();
    void export_each_format();
    void save_dialog_cancelled_data();
    void save_dialog_cancelled();
    void failure_shows_export_error_data();
    void failure_shows_export_error();
    void results_replaced_while_choosing_data();
    void results_replaced_while_choosing();
    void export_after_a_job_from_the_window();
    void sqlite_adds_to_a_database_without_asking();

private:
    // Kept out of the slots, because Qt Test would otherwise run it as a test.
    static void add_formats();
    // Read once before the first test, while no test has changed the directory yet.
    QString start_dir_;
};

void ExportDialogsTest::initTestCase() {
    // Qt's own file dialog, which a test can answer, whatever the platform offers.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    start_dir_ = QDir::currentPath();
}

// Some tests run in a temporary directory, where the save dialog opens.
void ExportDialogsTest::cleanup() {
    // Qt Test calls this after each data row, even when a check failed, so a row never starts in
    // the temporary directory of the one before.
    QDir::setCurrent(start_dir_);
}

// The column names must match the QFETCH names in the tests. The format doubles as the file
// extension, which is why SQLite is called "db" here.
void ExportDialogsTest::add_formats() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("format");
    QTest::newRow("JSON") << "JSON" << "json";
    QTest::newRow("CSV") << "CSV" << "csv";
    QTest::newRow("SQLite") << "SQLite" << "db";
}

void ExportDialogsTest::no_results() {
    Zimbrel window;
    SeenBox box;
    // With a single step queued, a chooser opening after the message would have no step left and
    // would be reported.
    DialogScript script({DialogScript::ok(&box)});
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(box.title, "No Results");
    QCOMPARE(box.text, "No results to export");
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.parent, &window);
}

void ExportDialogsTest::chooser_closed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "close";
}

// The chooser's layout, and every way out of it that is not a format: nothing written,
// nothing logged, no further dialog.
void ExportDialogsTest::chooser_closed() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    // The temporary directory becomes the current one so that a file written under a relative name
    // would land where files_in() looks for it.
    QVERIFY(QDir::setCurrent(dir.path()));
    Zimbrel window;
    window.current_results = testing::export_cases().at(1).items;
    // The whole text is compared before and after, so the test does not depend on what a new
    // window logs by itself.
    const QString console_before = console_text(window);
    SeenBox chooser;
    // One step is chosen per row, and nothing is queued for a save dialog, so one that opens is an
    // error.
    DialogScript script({how == u"cancel"   ? DialogScript::click(&chooser, "Cancel")
                         : how == u"escape" ? DialogScript::press_escape(&chooser)
                                            : DialogScript::close_box(&chooser)});
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(chooser.title, "Export Format");
    QCOMPARE(chooser.text, "Choose export format:");
    QCOMPARE(chooser.icon, QMessageBox::NoIcon);
    // The chooser has no parent, unlike the message boxes and the save dialog, which belong to the
    // window.
    QCOMPARE(chooser.parent, nullptr);
    QCOMPARE(chooser.buttons, (QStringList{"JSON", "CSV", "SQLite", "Cancel"}));
    // The roles follow the order of the buttons. With a single reject button and no escape button
    // set by hand, Qt lets Escape and closing the box act as that button.
    QCOMPARE(chooser.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::AcceptRole,
                                                             QMessageBox::AcceptRole, QMessageBox::RejectRole}));
    QCOMPARE(files_in(dir.path()), QStringList());
    QCOMPARE(console_text(window), console_before);
}

void ExportDialogsTest::export_each_format_data() { add_formats(); }

// Chooser, save dialog, file, console line and "Success", for a path without extension,
// which is kept as it is.
void ExportDialogsTest::export_each_format() {
    QFETCH(QString, button);
    QFETCH(QString, format);
    QTemporaryDir dir;
    Zimbrel window;
    window.current_results = testing::export_cases().at(1).items;
    const QString path = dir.filePath("results");
    SeenBox chooser, success;
    SaveDialogSeen save;
    // What the file and the console hold while "Success" is up: the file is complete and
    // closed by then, and the line is logged before the box.
    QByteArray file_at_success;
    // Starts at -1 so that a step that never ran cannot pass for an empty table.
    int rows_at_success = -1;
    QString console_at_success;
    const DialogScript::Step press_ok = DialogScript::ok(&success);
    // Takes its readings first and presses OK last, since the press lets the export call go on and
    // return. The captured locals stay valid because the step runs inside that call.
    const DialogScript::Step check_then_ok = [&](QWidget* box, QStringList& problems) {
        if (format == u"db")
            rows_at_success = exported_row_count(path);
        else
            file_at_success = read_all(path);
        console_at_success = console_text(window);
        press_ok(box, problems);
    };
    // The two times bracket the call, so the timestamp in the proposed name can be checked without
    // a fixed clock.
    const QDateTime before = QDateTime::currentDateTime();
    DialogScript script({DialogScript::click(&chooser, button), DialogScript::save_as(&save, path), check_then_ok});
    window._export_results();
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());

    const QString caption = format == u"db" ? "Export as SQLite" : "Export as " + button;
    const QString filter = format == u"json"  ? "JSON Files (*.json)"
                           : format == u"csv" ? "CSV Files (*.csv)"
                                              : "SQLite Database (*.db)";
    QCOMPARE(save.caption, caption);
    QCOMPARE(save.filters, QStringList{filter});
    QCOMPARE(save.parent, &window);
    QCOMPARE(save.mode, QFileDialog::AcceptSave);
    // The SQLite export adds to a file that exists; it asks nothing about replacing it.
    QCOMPARE(save.confirms_overwrite, format != u"db");
    // Accepts a name such as scraper_results_20240131_154502.json; the captured part is the date
    // and time.
    const auto proposed = QRegularExpression("^scraper_results_(\\d{8}_\\d{6})\\." + format + "$").match(save.proposed_name);
    QVERIFY2(proposed.hasMatch(), qPrintable(save.proposed_name));
    const QDateTime stamp = QDateTime::fromString(proposed.captured(1), "yyyyMMdd_HHmmss");
    // The name holds whole seconds. If before is 15:45:02.700, a stamp of 15:45:02 would look too
    // early, so the 700 milliseconds are taken off first.
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(proposed.captured(1)));

    // The one name shows that no extension was added and no helper file was left behind. This has
    // to come before writer_bytes(), which puts its own file in the same directory for a moment.
    QCOMPARE(files_in(dir.path()), QStringList{"results"});
    if (format == u"db")
        QCOMPARE(rows_at_success, 2);
    else
        QCOMPARE(file_at_success, writer_bytes(format, window.current_results, dir.path()));
    QCOMPARE(success.title, "Success");
    QCOMPARE(success.text, "Exported to " + path);
    QCOMPARE(success.icon, QMessageBox::Information);
    QCOMPARE(success.parent, &window);
    QVERIFY2(window.console_output, "the window has no console");
    // The path is escaped because its dots and other signs would act as pattern characters.
    // Multiline mode lets ^ and $ match at each console line instead of at the ends of the whole
    // text.
    const QRegularExpression line("^\\[\\d\\d:\\d\\d:\\d\\d\\] Results exported to " + QRegularExpression::escape(path) + "$",
                                  QRegularExpression::MultilineOption);
    QVERIFY2(console_at_success.contains(line), qPrintable(console_at_success));
    // The line was there while the box was open; counting it again at the end shows that closing
    // the box did not log it twice.
    QCOMPARE(console_text(window).count(line), 1);
}

void ExportDialogsTest::save_dialog_cancelled_data() { add_formats(); }

void ExportDialogsTest::save_dialog_cancelled() {
    QFETCH(QString, button);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    Zimbrel window;
    window.current_results = testing::export_cases().at(1).items;
    const QString console_before = console_text(window);
    SeenBox chooser;
    SaveDialogSeen save;
    // An empty path makes the save step cancel its dialog.
    DialogScript script({DialogScript::click(&chooser, button), DialogScript::save_as(&save, QString())});
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    // Shows that the save dialog did open, so the empty directory is the result of cancelling it.
    QVERIFY(save.seen);
    QCOMPARE(files_in(dir.path()), QStringList());
    QCOMPARE(console_text(window), console_before);
}

void ExportDialogsTest::failure_shows_export_error_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("existing");  // content of a file already at that path
    QTest::addColumn<QString>("description");
    // An empty description means that the test works out the text at run time, since the system's
    // wording differs between platforms. An empty third column means that no file is created
    // beforehand.
    QTest::newRow("JSON into a missing directory") << "JSON" << "missing/out.json" << QByteArray() << "";
    QTest::newRow("CSV into a missing directory") << "CSV" << "missing/out.csv" << QByteArray() << "";
    QTest::newRow("SQLite into a text file") << "SQLite" << "notes.txt" << QByteArray("my notes\n")
                                             << "file is not a database";
}

// The failure's own description in "Export Error"; no console line, and an existing file
// keeps its bytes.
void ExportDialogsTest::failure_shows_export_error() {
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(QByteArray, existing);
    QFETCH(QString, description);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    if (!existing.isEmpty()) {
        // The file object closes at the end of this block, so the bytes are on disk before the
        // export opens the same path.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(existing);
    }
    if (description.isEmpty()) {
        // The system's text, as the writer reports it for this path.
        try {
            // The JSON writer serves for the CSV row too, because both fail on opening the same
            // path and should report the same system text.
            exporting::write_json({}, path);
        } catch (const Failure& failure) {
            description = failure.message();
        }
        // Stops the test if the writer did not fail. With an empty description the check of the
        // message's end would say little.
        QVERIFY(!description.isEmpty());
    }
    Zimbrel window;
    window.current_results = testing::export_cases().at(1).items;
    const QString console_before = console_text(window);
    SeenBox chooser, replace, error;
    SaveDialogSeen save;
    QList<DialogScript::Step> steps = {DialogScript::click(&chooser, button), DialogScript::save_as(&save, path)};
    // The dialog asks first, except for SQLite, which adds to the file.
    if (!existing.isEmpty() && button != u"SQLite") steps.append(DialogScript::click(&replace, "Yes"));
    steps.append(DialogScript::ok(&error));
    DialogScript script(steps);
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(error.title, "Export Error");
    // The file is named, then what went wrong. (Qt's dialog resolves a path into a missing
    // folder against its own current folder, so only the path's end is certain.)
    QVERIFY2(error.text.startsWith("Could not export to /") && error.text.endsWith(file + ":\n" + description),
             qPrintable(error.text));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.parent, &window);
    QCOMPARE(console_text(window), console_before);
    // The export must fail without having touched the user's file.
    if (!existing.isEmpty()) QCOMPARE(read_all(path), existing);
    // Nothing new may appear beside the existing file, and no output may turn up in the directory
    // when the target folder is missing.
    QCOMPARE(files_in(dir.path()), existing.isEmpty() ? QStringList() : QStringList{file});
}

void ExportDialogsTest::results_replaced_while_choosing_data() { add_formats(); }

// A job that ends without items while the chooser is open: the writer exports the list
// as it is then.
void ExportDialogsTest::results_replaced_while_choosing() {
    QFETCH(QString, button);
    QFETCH(QString, format);
    QTemporaryDir dir;
    Zimbrel window;
    window.current_results = testing::export_cases().at(1).items;
    const QString path = dir.filePath("out." + format);
    SeenBox chooser, success;
    SaveDialogSeen save;
    // Built beforehand so that the step below can do its own work and then hand over to it.
    const DialogScript::Step choose = DialogScript::click(&chooser, button);
    // The list is emptied before the click, while the chooser is still open. By then the export
    // has passed its check for missing results, so it goes on to the save dialog instead of
    // showing "No Results".
    DialogScript script({[&](QWidget* box, QStringList& problems) {
                             window.current_results.clear();
                             choose(box, problems);
                         },
                         DialogScript::save_as(&save, path), DialogScript::ok(&success)});
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(success.title, "Success");
    // An empty export still makes a file: two brackets for JSON, zero bytes for CSV, and for
    // SQLite a table without rows, which exported_row_count() tells from a missing table by giving
    // 0 and not -1.
    if (format == u"json") QCOMPARE(read_all(path), QByteArray("[]"));
    if (format == u"csv") QCOMPARE(read_all(path), QByteArray());
    if (format == u"db") QCOMPARE(exported_row_count(path), 0);
}

// The whole road: a job against a local site fills the results, and the results tab's
// Export Results button writes them.
void ExportDialogsTest::export_after_a_job_from_the_window() {
    // Declared before the window and so destroyed after it, which keeps the site up for as long as
    // the window exists.
    testing::TestServer site;
    site.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        // The first link brings a class and a non-ASCII letter, the second brings quotes and no
        // class, so the written JSON shows encoding, escaping and differing keys.
        response.set_content(R"(<html><body><a href="/one" class="nav">Café</a><a href="/two">"Two"</a></body></html>)",
                             "text/html; charset=utf-8");
    });
    site.start();
    Zimbrel window;
    window.url_input->setText(site.url("/"));
    window.selector_input->setText(QStringLiteral("a"));
    window._start_scraping();
    // The job finishes later, so this keeps the event loop running until both links are in the
    // results or ten seconds have passed.
    QTRY_COMPARE_WITH_TIMEOUT(window.current_results.size(), 2, 10000);

    QPushButton* export_button = nullptr;
    // Searches the whole window by the label a user sees, so renaming the button breaks the test.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == u"Export Results") export_button = button;
    }
    QVERIFY(export_button);
    QTemporaryDir dir;
    const QString path = dir.filePath("site.json");
    SeenBox chooser, success;
    SaveDialogSeen save;
    DialogScript script({DialogScript::click(&chooser, "JSON"), DialogScript::save_as(&save, path),
                         DialogScript::ok(&success)});
    // Returns once the dialogs have been answered, so the checks can follow directly.
    export_button->click();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(success.title, "Success");
    const QByteArray json = read_all(path);
    const QByteArray url = site.url("/").toUtf8();
    // The file is checked in pieces because its timestamps and the site's address change from run
    // to run. The two hex bytes are the UTF-8 form of é.
    QVERIFY2(json.startsWith("[\n  {\n    \"tag\": \"a\",\n    \"text\": \"Caf\xC3\xA9\",\n"), json.constData());
    QVERIFY2(json.contains("\"text\": \"\\\"Two\\\"\""), json.constData());
    QVERIFY2(json.contains("\"url\": \"" + url + "\""), json.constData());
    // The brace and comma at the end show that class is the first item's last key and that another
    // item follows.
    QVERIFY2(json.contains("\"attr_href\": \"/one\",\n    \"attr_class\": \"nav\"\n  },"), json.constData());
}


// Choosing an existing database: no question about replacing it, and its rows stay, with
// the new ones after them.
void ExportDialogsTest::sqlite_adds_to_a_database_without_asking() {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.db");
    const ResultList items = testing::export_cases().at(1).items;
    exporting::write_sqlite(items, path);
    // Confirms the starting count, without which the final comparison would prove nothing.
    QCOMPARE(exported_row_count(path), int(items.size()));
    Zimbrel window;
    window.current_results = items;
    SeenBox chooser, success;
    SaveDialogSeen save;
    // No step answers a question about replacing the file. If one appeared, it would take the
    // place meant for "Success" and the script would not run as planned.
    DialogScript script({DialogScript::click(&chooser, "SQLite"), DialogScript::save_as(&save, path), DialogScript::ok(&success)});
    window._export_results();
    QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join("; ")));
    QVERIFY(script.all_answered());
    QCOMPARE(success.title, "Success");
    // Two rows from before and two new ones make four; a replaced file would hold two.
    QCOMPARE(exported_row_count(path), 2 * int(items.size()));
}

// The class is declared in a source file, so the generated meta-object code has to be included
// here, after the definition it refers to.
QTEST_MAIN(ExportDialogsTest)
#include "export_dialogs_test.moc"
