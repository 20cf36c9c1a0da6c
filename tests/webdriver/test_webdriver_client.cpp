// The pieces of the browser method below a whole job: the Chrome switches, W3C answers
// turned into failures, the New Session request, and the ChromeDriver process.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <mutex>

#include "engine/http/http_session.h"
#include "engine/webdriver/abandoned_folders.h"
#include "engine/webdriver/chrome_switches.h"
#include "engine/webdriver/chromedriver_process.h"
#include "engine/webdriver/json_endpoint.h"
#include "engine/webdriver/webdriver_error.h"
#include "engine/webdriver/webdriver_session.h"
#include "tests/fixtures/test_server.h"
#include "tests/webdriver/leftover_processes.h"

using zimbrel::webdriver::ChromeDriverProcess;
using zimbrel::webdriver::DriverFailure;
using zimbrel::webdriver::JsonEndpoint;
using zimbrel::webdriver::WebDriverError;
using zimbrel::webdriver::WebDriverSession;

namespace {

// Checks the parts under a browser job one at a time: against canned answers of a local test
// server, against shell scripts that pose as chromedriver through PATH, and against the installed
// chromedriver. initTestCase() registers the routes and then starts the server; the tests build
// their own endpoints, sessions and drivers on top. The body of the latest POST to /session is the
// one thing a handler passes back to a test, under a mutex. cleanup() looks for leftover processes
// after each test, so a driver must be gone by the time its test returns. Tests that need the real
// driver are skipped without it.
constexpr const char kMismatch[] =
    "session not created: This version of ChromeDriver only supports Chrome version 114\n"
    "Current browser version is 156.0.8078.149 with binary path /usr/lib/chromium/chromium";

// The error sits inside "value", as in a W3C answer. Going through QJsonDocument escapes the line
// breaks in messages such as kMismatch, which a hand-written literal would have to do itself. The
// stack trace is there to be ignored: no expected text in the tests contains it.
std::string w3c_error(const char* code, const char* message) {
    const QJsonObject value{{"error", code}, {"message", message}, {"stacktrace", "#0 0x55 <unknown>"}};
    return QJsonDocument(QJsonObject{{"value", value}}).toJson(QJsonDocument::Compact).toStdString();
}

// Replaces PATH for the life of the object.
class PathOverride {
public:
    // saved_ is filled in the initialiser list, so the old PATH is read before the body replaces
    // it. The change holds for the whole process and for children that inherit its environment.
    explicit PathOverride(const QString& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    // Also runs when a failed check returns early or an exception leaves the scope, so later tests
    // find the old PATH again.
    ~PathOverride() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

// QVERIFY returns from this helper alone: a failure marks the test as failed, but the caller
// carries on. The file is closed before it can be run, because Linux refuses to execute a file
// that is still open for writing.
void write_script(const QString& path, const QByteArray& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

// Qt Test finds the tests by their slots: a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. initTestCase() runs once before them all, cleanup()
// after each test and each row.
class TestWebDriverClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void chrome_switches_data();
    void chrome_switches();
    void error_text_data();
    void error_text();
    void error_page_text_data();
    void error_page_text();
    void endpoint_answers_data();
    void endpoint_answers();
    void endpoint_without_listener();
    void new_session_request();
    void session_refused();
    void driver_fails_to_start();
    void driver_port_taken_is_retried();
    void ending_the_driver_takes_chrome_down();
    void page_cannot_reach_the_driver();
    void driver_refuses_foreign_origins_data();
    void driver_refuses_foreign_origins();
    void abandoned_folders_go();

private:
    std::unique_ptr<zimbrel::testing::TestServer> server_;
    // Guards new_session_body_, written on a thread of the server and read on the test's own.
    std::mutex body_mutex_;
    // Overwritten by each POST to /session; the /refuse/session route leaves it alone.
    std::string new_session_body_;
    // Absolute path of the installed driver, empty when there is none. It is looked up once,
    // before any PathOverride exists, so it cannot point at one of the scripts.
    QString real_driver_;
};

void TestWebDriverClient::initTestCase() {
    // Comes before any driver is started, so that browser processes which lose their parent are
    // handed to this process and the check in cleanup() can see them.
    zimbrel::testing::adopt_orphans();
    real_driver_ = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));

    server_ = std::make_unique<zimbrel::testing::TestServer>();
    httplib::Server& http = server_->server();
    http.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"value":["a","b"]})", "application/json");
    });
    // Null with status 200 is a good answer, as W3C commands without a result give it. /bare-500
    // sends the same body, so there only the status tells a failure.
    http.Get("/null", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"value":null})", "application/json");
    });
    // The message has two lines on purpose: the expected text keeps the first and drops the
    // session info.
    http.Get("/stale", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(w3c_error("stale element reference",
                                  "stale element reference: stale element not found in the current frame\n"
                                  "  (Session info: chrome=156.0.8078.149)"),
                        "application/json");
    });
    http.Get("/garbled", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("Internal trouble", "text/plain");
    });
    http.Get("/bare-500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(R"({"value":null})", "application/json");
    });
    // The session id holds a space, so it cannot stand in a URL path as it is.
    http.Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
        {
            // The lock ends with this inner block, before the answer is filled in.
            std::lock_guard lock(body_mutex_);
            new_session_body_ = req.body;
        }
        res.set_content(R"({"value":{"sessionId":"abc 1","capabilities":{}}})", "application/json");
    });
    // A page that aims every request it can make without script help, and a script's, at
    // the driver's port (given as ?port=) and its /shutdown, as a hostile page would.
    http.Get("/driver-probe", [](const httplib::Request& req, httplib::Response& res) {
        // The addresses are built from the port alone, without the path of the driver's
        // base_url(), as by a page that found out just the port. With port=9515, the first picture
        // asks port 9515 for /shutdown.
        const std::string driver = "http://127.0.0.1:" + req.get_param_value("port");
        res.set_content("<!DOCTYPE html><html><body><p>probe</p>"
                        "<img src=\"" + driver + "/shutdown\"><img src=\"" + driver + "/status\">"
                        "<iframe src=\"" + driver + "/shutdown\"></iframe>"
                        "<script>fetch('" + driver + "/shutdown', {mode: 'no-cors'}).catch(() => {});</script>"
                        "</body></html>",
                        "text/html; charset=utf-8");
    });
    // A driver whose Chrome is of another version; reached with the base path "/refuse".
    http.Post("/refuse/session", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(w3c_error("session not created", kMismatch), "application/json");
    });
    // Last, since the server's route table is not locked against additions while requests are
    // being served.
    server_->start();
}

// Runs after the test's local objects are destroyed, so it covers what their destructors leave
// behind as well. It looks once and does not wait: a process still on its way out counts as left
// over.
void TestWebDriverClient::cleanup() {
    const QStringList left = zimbrel::testing::leftover_processes();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

void TestWebDriverClient::chrome_switches_data() {
    QTest::addColumn<bool>("as_root");
    QTest::addColumn<QStringList>("expected");
    // Taken from the HTTP side's own function, so the row fails if the browser and the plain HTTP
    // requests stop naming the same user agent.
    const QString agent = QStringLiteral("user-agent=") + QString::fromLatin1(zimbrel::http::browser_user_agent());
    QTest::newRow("root: the sandbox cannot run, so it is turned off")
        << true
        << QStringList{"--headless", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu", "--window-size=1920,1080", agent};
    QTest::newRow("any other user keeps the sandbox")
        << false << QStringList{"--headless", "--disable-dev-shm-usage", "--disable-gpu", "--window-size=1920,1080", agent};
}

void TestWebDriverClient::chrome_switches() {
    QFETCH(bool, as_root);
    QFETCH(QStringList, expected);
    // Compares the order too, not just the set of switches.
    QCOMPARE(zimbrel::webdriver::chrome_switches(as_root), expected);
    // The expected agent comes from browser_user_agent(), so the comparison above would accept any
    // value of it; this pins the version. It relies on the agent being the last entry of each row.
    QVERIFY(expected.last().contains(QLatin1String("Chrome/120.0.0.0")));
}

void TestWebDriverClient::error_text_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The code is not put in front a second time, and the session info line is cut off with its
    // line break.
    QTest::newRow("code already leads the message")
        << "invalid selector" << "invalid selector: An invalid or illegal selector was specified\n  (Session info: chrome=156.0.8078.149)"
        << "invalid selector: An invalid or illegal selector was specified";
    QTest::newRow("code put in front") << "no such window" << "target window already closed"
                                       << "no such window: target window already closed";
    // Only info lines follow the first line here, so nothing is left to join and the result is the
    // first line alone.
    QTest::newRow("lines joined, driver info dropped")
        << "unknown error" << "unknown error: net::ERR_CONNECTION_REFUSED\n  (Session info: chrome=156)\n  (Driver info: chromedriver=156)"
        << "unknown error: net::ERR_CONNECTION_REFUSED";
    // With an empty message the code stands alone, without a trailing colon.
    QTest::newRow("no message") << "timeout" << "" << "timeout";
}

void TestWebDriverClient::error_text() {
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(zimbrel::webdriver::error_text(code, message), expected);
}

void TestWebDriverClient::error_page_text_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");
    // A net:: prefix already there is not doubled; the next row shows it being added. Both codes
    // get an explanation in brackets.
    QTest::newRow("certificate page: code with its prefix")
        << "net::ERR_CERT_AUTHORITY_INVALID"
        << "The browser could not load the page: net::ERR_CERT_AUTHORITY_INVALID (the browser does not trust the site's certificate)";
    QTest::newRow("network error page: code without it")
        << "ERR_UNSAFE_PORT" << "The browser could not load the page: net::ERR_UNSAFE_PORT (the browser refuses to connect to this port)";
    // The blank in front and the line break behind are trimmed before the code is used, and this
    // code gets no explanation.
    QTest::newRow("a code that explains itself") << " ERR_NAME_NOT_RESOLVED\n"
                                                << "The browser could not load the page: net::ERR_NAME_NOT_RESOLVED";
    QTest::newRow("no code shown") << "" << "The browser could not load the page: it showed its own error page";
}

void TestWebDriverClient::error_page_text() {
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    const QString text = zimbrel::webdriver::error_page_text(shown);
    QCOMPARE(text, expected);
    // A text naming the browser's product would be shown as a ChromeDriver problem.
    QVERIFY(!text.contains(QLatin1String("chrome"), Qt::CaseInsensitive));
}

void TestWebDriverClient::endpoint_answers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");   // empty: no failure
    QTest::addColumn<QString>("text");   // the failure's text, or the value as compact JSON
    QTest::newRow("value handed back") << "/ok" << "" << R"(["a","b"])";
    QTest::newRow("null value") << "/null" << "" << "null";
    QTest::newRow("W3C error") << "/stale" << "stale element reference"
                               << "stale element reference: stale element not found in the current frame";
    // A failure whose code is empty, because the answer held no W3C error to take one from. The
    // code column alone cannot tell this row from a success; the text does.
    QTest::newRow("not JSON") << "/garbled" << "" << "ChromeDriver sent an unreadable answer (HTTP 500): Internal trouble";
    // Readable JSON but no error object: the code falls back to "unknown error" and the text
    // carries the HTTP status instead of a message.
    QTest::newRow("error status without W3C error") << "/bare-500" << "unknown error"
                                                    << "unknown error: ChromeDriver answered HTTP 500";
}

void TestWebDriverClient::endpoint_answers() {
    QFETCH(QString, path);
    QFETCH(QString, code);
    QFETCH(QString, text);
    // The base is the server's root, so the row's path is the whole path of the request.
    JsonEndpoint endpoint(server_->url(""));
    QString got_code;
    QString got_text;
    try {
        const QJsonValue value = endpoint.get(path);
        // A JSON document holds an array or an object at its top, not a bare null, so the value is
        // wrapped in an array and the outer brackets are cut off again: null becomes [null], then
        // "null"; ["a","b"] becomes [["a","b"]], then ["a","b"].
        got_text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    } catch (const WebDriverError& error) {
        got_code = error.code();
        got_text = error.message();
    }
    QCOMPARE(got_code, code);
    QCOMPARE(got_text, text);
}

void TestWebDriverClient::endpoint_without_listener() {
    // A driver that died mid-job: the text names ChromeDriver, so the window blames it.
    JsonEndpoint endpoint(QStringLiteral("http://127.0.0.1:%1").arg(zimbrel::webdriver::free_loopback_port()));
    try {
        endpoint.get(QStringLiteral("/status"));
        QFAIL("no failure");
    } catch (const WebDriverError& error) {
        // Only the start is compared; the reason that may follow it is left open.
        QVERIFY2(error.message().startsWith(QLatin1String("ChromeDriver did not answer")), qPrintable(error.message()));
    }
}

void TestWebDriverClient::new_session_request() {
    JsonEndpoint endpoint(server_->url(""));
    const QStringList args = zimbrel::webdriver::chrome_switches(true);
    {
        // The constructor itself sends New Session and waits for the answer. The mutex must not be
        // held here: the handler needs it to store the body, and both sides would wait for each
        // other.
        WebDriverSession session(endpoint, args);
        QVERIFY(session.open());
    }
    std::lock_guard lock(body_mutex_);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(new_session_body_)).object();
    const QJsonObject always = body["capabilities"].toObject()["alwaysMatch"].toObject();
    // Both sides are brought to a list of variants, since a string list and a JSON array do not
    // compare directly.
    QCOMPARE(always["goog:chromeOptions"].toObject()["args"].toArray().toVariantList(), QVariant(args).toList());
    // No driver path, browser path, page-load strategy or time-outs: the defaults apply.
    QCOMPARE(always.keys(), QStringList({"browserName", "goog:chromeOptions"}));
    QCOMPARE(always["goog:chromeOptions"].toObject().keys(), QStringList({"args"}));
}

void TestWebDriverClient::session_refused() {
    // A Chrome of another version than the driver: the driver's own words reach the user.
    try {
        // The endpoint puts its base path in front of each command, so New Session arrives at
        // /refuse/session.
        JsonEndpoint refusing(server_->url("/refuse"));
        WebDriverSession session(refusing, zimbrel::webdriver::chrome_switches(false));
        QFAIL("no failure");
    } catch (const WebDriverError& error) {
        // The code stays as the driver sent it; only the message gets the words about ChromeDriver
        // in front.
        QCOMPARE(error.code(), QStringLiteral("session not created"));
        QVERIFY2(error.message().startsWith(QLatin1String("ChromeDriver could not start Chrome: session not created: "
                                                          "This version of ChromeDriver only supports Chrome version 114")),
                 qPrintable(error.message()));
        // This comes from the second line of kMismatch: unlike session info, such a line is kept.
        QVERIFY(error.message().contains(QLatin1String("Current browser version is 156")));
    }
}

void TestWebDriverClient::driver_fails_to_start() {
    QTemporaryDir bin;
    // The script ends before it could answer a request. The expected failure is made of its exit
    // code and what it wrote to standard error.
    write_script(bin.filePath(QStringLiteral("chromedriver")),
                 "echo 'chromedriver: error while loading shared libraries: libnss3.so: cannot open shared object file' >&2\n"
                 "exit 127\n");
    // PATH now holds this one folder, so an installed chromedriver cannot be picked by mistake.
    // The script still works, as echo and exit are built into the shell. Declared after bin, the
    // object restores PATH before the folder is deleted.
    const PathOverride path(bin.path());
    try {
        ChromeDriverProcess driver;
        QFAIL("no failure");
    } catch (const DriverFailure& failure) {
        QCOMPARE(failure.message(), QStringLiteral("ChromeDriver exited before it was ready (exit code 127): "
                                                   "chromedriver: error while loading shared libraries: libnss3.so: "
                                                   "cannot open shared object file"));
    }
}

void TestWebDriverClient::driver_port_taken_is_retried() {
    if (real_driver_.isEmpty()) QSKIP("chromedriver is not installed");
    // The first start finds its port taken, as when another program grabs it between the
    // pick and the driver's bind; the second start is the real driver.
    QTemporaryDir bin;
    // The file "tried", next to the script, is its memory between runs: the first run creates it,
    // reports the taken port and exits with 1; a later run finds it and becomes the real driver.
    // exec keeps the process id, so whoever started the script holds the driver itself and not a
    // shell around it.
    write_script(bin.filePath(QStringLiteral("chromedriver")),
                 "here=${0%/*}\n"
                 "if [ ! -e \"$here/tried\" ]; then\n"
                 "  : > \"$here/tried\"\n"
                 "  echo '[SEVERE]: bind() failed: Address already in use (98)'\n"
                 "  echo 'IPv4 port not available. Exiting...'\n"
                 "  exit 1\n"
                 "fi\n"
                 "exec '" + real_driver_.toLocal8Bit() + "' \"$@\"\n");
    const PathOverride path(bin.path());
    ChromeDriverProcess driver;
    // Proves that the script's failing run took place; without this the test would also pass if
    // the real driver had been started directly.
    QVERIFY(QFile::exists(bin.filePath(QStringLiteral("tried"))));
    QVERIFY(driver.endpoint().get(QStringLiteral("/status")).toObject().value(QLatin1String("ready")).toBool());
}

void TestWebDriverClient::ending_the_driver_takes_chrome_down() {
    if (real_driver_.isEmpty()) QSKIP("chromedriver is not installed");
    // The way out when Delete Session did not work: the driver is killed with a browser
    // still open, and nothing of either may be left once end() returns.
    ChromeDriverProcess driver;
    // Declared after the driver and so destroyed before it: the session's destructor can still use
    // the endpoint, which belongs to the driver object.
    WebDriverSession session(driver.endpoint(), zimbrel::webdriver::chrome_switches(zimbrel::webdriver::running_as_root()));
    // Shows that there is something to end; otherwise the check after end() would pass with no
    // browser at all.
    QVERIFY(!zimbrel::testing::leftover_processes().isEmpty());
    driver.end();
    // Looked at once, without a wait: end() has to return only after the processes are gone.
    const QStringList left = zimbrel::testing::leftover_processes();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    // The session's own Delete Session now fails quietly against the ended driver.
}

// A page can send GET requests to any port of this machine (an <img>, a frame), and such a
// request carries no Origin for the driver to refuse: the driver's commands must be out
// of its reach all the same, and the job goes on.
void TestWebDriverClient::page_cannot_reach_the_driver() {
    if (real_driver_.isEmpty()) QSKIP("chromedriver is not installed");
    ChromeDriverProcess driver;
    WebDriverSession session(driver.endpoint(), zimbrel::webdriver::chrome_switches(zimbrel::webdriver::running_as_root()));
    // QUrl gives -1 when the address names no port, which the next check catches.
    const int port = QUrl(driver.endpoint().base_url()).port();
    QVERIFY(port > 0);
    QStringList found;
    try {
        // Navigate To returns once the page's pictures and frame have loaded, or failed to.
        session.navigate_to(server_->url("/driver-probe?port=") + QString::number(port));
        // An answer at this point shows that the driver survived the page's requests to /shutdown.
        found = session.find_elements(QStringLiteral("css selector"), QStringLiteral("p"));
        // Called here and not left to the destructor, so that a failing Delete Session reaches the
        // catch and fails the test.
        session.remove();
    } catch (const WebDriverError& error) {
        QFAIL(qPrintable(error.message()));
    }
    // The page has one paragraph, and the search does not go into the frame.
    QCOMPARE(found.size(), 1);
}

void TestWebDriverClient::driver_refuses_foreign_origins_data() {
    QTest::addColumn<QByteArray>("origin");  // empty: no Origin header
    QTest::addColumn<bool>("answered");
    QTest::newRow("no origin: this program") << QByteArray() << true;
    QTest::newRow("a web site") << QByteArray("http://example.com") << false;
    // "null" is the text a browser really sends as such an Origin, not a missing value; the empty
    // array of the first row is what leaves the header out.
    QTest::newRow("an opaque origin (sandboxed frame, data: URL)") << QByteArray("null") << false;
}

// A page's script may learn the driver's address in some way; what it sends carries its
// Origin, which the driver refuses unless told otherwise.
void TestWebDriverClient::driver_refuses_foreign_origins() {
    if (real_driver_.isEmpty()) QSKIP("chromedriver is not installed");
    QFETCH(QByteArray, origin);
    QFETCH(bool, answered);
    ChromeDriverProcess driver;
    const QUrl base(driver.endpoint().base_url());
    // A plain client instead of the driver's endpoint, so that the test can set the Origin header
    // itself.
    httplib::Client client("127.0.0.1", base.port());
    httplib::Headers headers;
    if (!origin.isEmpty()) headers.emplace("Origin", origin.toStdString());
    // A command of a session that does not exist: the driver answers it without a browser.
    const httplib::Result result = client.Post((base.path() + QStringLiteral("/session/none/url")).toStdString(),
                                               headers, R"({"url":"about:blank"})", "application/json");
    // A refusal is an HTTP answer too; this fails only when no answer came at all.
    QVERIFY(result);
    const QByteArray body = QByteArray::fromStdString(result->body);
    if (answered) {
        const QJsonObject value = QJsonDocument::fromJson(body).object().value(QLatin1String("value")).toObject();
        // "invalid session id" means that the request passed the Origin check and was taken as a
        // command, so the base path was right as well.
        QVERIFY2(value.value(QLatin1String("error")).toString() == QLatin1String("invalid session id"), body.constData());
    } else {
        QVERIFY2(body.contains("rejected"), body.constData());
    }
}

// The folder of a program that has ended goes; those of this program and of a running
// one stay, and so does anything not named the way a driver folder is.
void TestWebDriverClient::abandoned_folders_go() {
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
    QVERIFY(ended.waitForStarted());
    // Read while the process runs, because QProcess reports 0 once it has ended. waitForFinished()
    // then also reaps it; as a zombie it would still have an entry in /proc.
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(running.waitForStarted());
    const qint64 alive = running.processId();
    QVERIFY(gone > 0);
    QVERIFY(!zimbrel::webdriver::process_is_running(gone));
    QVERIFY(zimbrel::webdriver::process_is_running(alive));

    QTemporaryDir root;
    // Gives each folder a nested profile and a log file, so removing one means deleting a whole
    // tree and not just an empty folder.
    const auto make = [&root](const QString& name) {
        QVERIFY(QDir(root.path()).mkpath(name + QStringLiteral("/profile/Default")));
        QFile file(root.filePath(name + QStringLiteral("/chromedriver.log")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    // The template carries this program's own process id, and the six X stand where a temporary
    // folder gets its random characters.
    const QString own =
        zimbrel::webdriver::browser_folder_template().replace(QStringLiteral("XXXXXX"), QStringLiteral("a1B2c3"));
    // One reason to stay for each name: this program's id, the id of a running program, no id at
    // all, an id that is not a number, and a dead program's id behind another prefix.
    const QStringList kept = {own, QStringLiteral("zimbrel-browser-%1-q9W8e7").arg(alive),
                              QStringLiteral("zimbrel-browser-x1Y2z3"), QStringLiteral("zimbrel-browser-12ab-x1Y2z3"),
                              QStringLiteral("other-%1-x1Y2z3").arg(gone)};
    // The one name with both the right prefix and the id of an ended program.
    const QString abandoned = QStringLiteral("zimbrel-browser-%1-z7X8c9").arg(gone);
    for (const QString& name : kept) make(name);
    make(abandoned);

    // The result is the number of folders removed, so a single wrong deletion already shows here.
    QCOMPARE(zimbrel::webdriver::remove_abandoned_browser_folders(root.path()), 1);
    QStringList left = QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    // Sorted on both sides, since the folder listing does not come in the order in which the names
    // were made.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    // Ended and reaped before cleanup() looks, where a sleep of 30 seconds would count as left
    // over.
    running.kill();
    running.waitForFinished();
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWebDriverClient)
#include "test_webdriver_client.moc"
