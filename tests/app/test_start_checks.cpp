// What Start refuses and with which words, what it builds from inputs that pass, and how
// a worker's error text picks its dialog.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include "app/console.h"
#include "app/error_dialog.h"
#include "app/job_checks.h"
#include "app/zimbrel.h"
#include "engine/capabilities.h"
#include "tests/fixtures/dialogs.h"
#include "tests/fixtures/test_server.h"

using zimbrel::testing::BoxAnswerer;

namespace {

// Compared character for character with the box's text, so a change of wording, a line break or a
// bullet in the application has to be repeated here. The same holds for the other texts below.
const QString kMissingSelector = QStringLiteral(
    "Please enter a selector to specify what elements to scrape.\n"
    "\n"
    "Examples:\n"
    "\u2022 CSS: div.content, h1.title, a[href]\n"
    "\u2022 XPath: //div[@class='content'], //h1\n"
    "\u2022 Regex: <title>(.*?)</title>");

// Builds the whole expected text. The first argument is the finished list of offending characters,
// separated by a comma and a space; the second is the selector after trimming, which can differ
// from what the input box holds.
QString invalid_characters(const QString& found, const QString& selector) {
    return QStringLiteral("Your selector contains invalid characters: ") + found +
           QStringLiteral("\n\nCurrent selector: ") + selector +
           QStringLiteral("\n\nPlease use only standard ASCII characters:\n"
                          "\u2022 Single quotes: '\n"
                          "\u2022 Double quotes: \"\n"
                          "\u2022 Regular punctuation");
}

// Takes the scheme in lower case and without its colon, which the text adds: "ftp" gives "ftp:"
// inside the quotes.
QString unsupported(const QString& scheme) {
    return QStringLiteral("Addresses starting with \"") + scheme +
           QStringLiteral(":\" cannot be scraped. Enter an address that starts with http:// or https://.");
}

// Expected when the chosen method is HTTP and its availability flag is off; the next text is its
// counterpart for the browser method.
const QString kMissingHttp = QStringLiteral(
    "The HTTP method needs libcurl + HTML5 parser. Install them with: "
    "sudo apt-get install libcurl4 libuchardet0");
const QString kMissingBrowser = QStringLiteral(
    "The browser method needs the WebDriver client (Chromium + ChromeDriver). Install it with: "
    "sudo apt-get install chromium chromium-driver\n"
    "Also ensure ChromeDriver is installed.");

// Expected for any error text that contains "chrome", including one where the word is merely part
// of an address.
const QString kChromeDriver = QStringLiteral(
    "ChromeDriver not found or incompatible.\n"
    "\n"
    "Please install ChromeDriver:\n"
    "\u2022 Windows: Download from googlechromelabs.github.io\n"
    "\u2022 macOS: brew install chromedriver\n"
    "\u2022 Linux: sudo apt-get install chromium chromium-driver");

// The values are entry positions in the selector type combo box and go straight to
// setCurrentIndex, so reordering its entries means changing them. Rows cast them to int because
// the column is declared as int.
enum Type { Css = 0, XPath = 1, Regex = 2 };

}  // namespace

// Tables call the checking and wording functions directly where that is enough; the other tests
// drive a real window through Start or its slots. Those that expect a box create the BoxAnswerer
// before the action that opens it and afterwards read what it recorded in seen. Jobs that do run
// use loopback addresses, and their results are awaited with the QTRY macros.
class StartChecksTest : public QObject {
    Q_OBJECT

private slots:
    // A started job remembers its URL: in the test locations, not the user's settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each refused start through the Start button: the one warning shown, the URL box
    // afterwards, and nothing else changed.
    void refusedStart_data() {
        // url and selector are the raw typed texts, http and browser the availability flags during
        // the click, and url_box what the URL box must hold afterwards, which differs from url
        // where the address was completed.
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("http");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url_box");

        const QString no_url = QStringLiteral("Please enter a URL");
        // Together the rows fix the order of the checks: blank URL, refused scheme, empty
        // selector, forbidden characters, missing component. Where several faults are present, the
        // earliest check decides the one warning.
        QTest::newRow("empty url") << "" << 0 << int(Css) << "a" << true << true << "Error" << no_url << "";
        // White space alone counts as empty, and the box keeps what was typed: nothing is trimmed
        // or completed in it.
        QTest::newRow("blank url") << " \t " << 0 << int(Css) << "a" << true << true << "Error" << no_url << " \t ";
        // Completion comes before the selector check and is written back to the box, so the
        // address changes even though this start is refused.
        QTest::newRow("bare host completed, then no selector")
            << "example.com/page" << 0 << int(Css) << "" << true << true << "Missing Selector" << kMissingSelector
            << "https://example.com/page";
        QTest::newRow("completed url is trimmed")
            << "  example.com  " << 0 << int(Css) << "" << true << true << "Missing Selector" << kMissingSelector
            << "https://example.com";
        QTest::newRow("capital scheme is a scheme")
            << "HTTP://Example.com" << 0 << int(Css) << "" << true << true << "Missing Selector" << kMissingSelector
            << "HTTP://Example.com";
        QTest::newRow("other scheme is refused")
            << "ftp://host/x" << 0 << int(Css) << "a" << true << true << "Unsupported URL" << unsupported("ftp")
            << "ftp://host/x";
        // The warning names the scheme in lower case, while the box keeps its capitals and the
        // surrounding spaces.
        QTest::newRow("file url is refused")
            << " FILE:///home/me/page.html " << 0 << int(Css) << "a" << true << true << "Unsupported URL"
            << unsupported("file") << " FILE:///home/me/page.html ";
        // The selector is empty as well, which shows that the scheme is judged first.
        QTest::newRow("scheme refused before the selector check")
            << "javascript:alert(1)" << 0 << int(Css) << "" << true << true << "Unsupported URL"
            << unsupported("javascript") << "javascript:alert(1)";
        // An address that already has a scheme is not written back, so its spaces stay in the box.
        // The job itself gets the trimmed form, as a row of acceptedJob shows.
        QTest::newRow("url with scheme keeps its spaces in the box")
            << "  http://host/  " << 0 << int(Css) << "" << true << true << "Missing Selector" << kMissingSelector
            << "  http://host/  ";
        QTest::newRow("blank xpath selector")
            << "https://host" << 1 << int(XPath) << "  " << true << true << "Missing Selector" << kMissingSelector
            << "https://host";
        QTest::newRow("blank regex selector")
            << "https://host" << 0 << int(Regex) << "\t" << true << true << "Missing Selector" << kMissingSelector
            << "https://host";
        // This check concerns CSS selectors; acceptedJob lets the same characters through in XPath
        // and regex. The list in the warning names the backtick and the prime, separated by a
        // comma.
        QTest::newRow("backtick and prime")
            << "https://host" << 0 << int(Css) << "div`a\u2032" << true << true << "Invalid Characters in Selector"
            << invalid_characters("`, \u2032", "div`a\u2032") << "https://host";
        // Typed in the order prime, acute, backtick, backtick, prime, the characters are listed as
        // backtick, acute, prime. The warning quotes the selector without its outer spaces, but
        // the input box keeps them.
        QTest::newRow("all three in fixed order, each once")
            << "https://host" << 0 << int(Css) << " \u2032\u00B4``\u2032 " << true << true
            << "Invalid Characters in Selector" << invalid_characters("`, \u00B4, \u2032", "\u2032\u00B4``\u2032")
            << "https://host";
        // Both flags are off, yet the character warning wins. The bare "host" has also been
        // completed by then.
        QTest::newRow("character check before component check")
            << "host" << 0 << int(Css) << "a\u00B4" << false << false << "Invalid Characters in Selector"
            << invalid_characters("\u00B4", "a\u00B4") << "https://host";
        // Just the flag of the chosen method counts: here the browser is available, but the HTTP
        // method was picked. The next row is the reverse.
        QTest::newRow("no http components")
            << "https://host" << 0 << int(Css) << "a" << false << true << "Missing Dependencies" << kMissingHttp
            << "https://host";
        QTest::newRow("no browser components")
            << "https://host" << 1 << int(Css) << "a" << true << false << "Missing Dependencies" << kMissingBrowser
            << "https://host";
        QTest::newRow("empty selector reported before a missing component")
            << "https://host" << 1 << int(XPath) << "" << false << false << "Missing Selector" << kMissingSelector
            << "https://host";
    }
    void refusedStart() {
        QFETCH(QString, url);
        QFETCH(int, method);
        QFETCH(int, type);
        QFETCH(QString, selector);
        QFETCH(bool, http);
        QFETCH(bool, browser);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, url_box);

        Zimbrel window;
        window.url_input->setText(url);
        window.method_combo->setCurrentIndex(method);
        window.selector_type_combo->setCurrentIndex(type);
        window.selector_input->setText(selector);

        // The flags are shared by the whole process. exchange() sets the value for this row and
        // hands back the old one, to be restored after the click.
        const bool old_http = zimbrel::HTTP_AVAILABLE.exchange(http);
        const bool old_browser = zimbrel::BROWSER_AVAILABLE.exchange(browser);
        BoxAnswerer answerer;
        // The refusal and its box are handled within click(), so the results can be read without
        // waiting.
        window.start_button->click();
        // Restored before the first check, because a failing QCOMPARE returns from the function at
        // once and would leave the changed flags to the tests that follow.
        zimbrel::HTTP_AVAILABLE = old_http;
        zimbrel::BROWSER_AVAILABLE = old_browser;

        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].title, title);
        QCOMPARE(answerer.seen[0].text, text);
        // The text can quote a typed scheme or selector. As plain text, any markup in it is shown
        // and not interpreted.
        QCOMPARE(answerer.seen[0].format, Qt::PlainText);
        QCOMPARE(window.url_input->text(), url_box);
        QCOMPARE(window.selector_input->text(), selector);
        // From here on the checks show that nothing started: no console line, no worker, Start
        // still enabled, Stop still disabled and the status unchanged.
        QCOMPARE(window.console_output->toPlainText(), QString());
        QVERIFY(window.scraper_thread.isNull());
        QVERIFY(window.start_button->isEnabled());
        QVERIFY(!window.stop_button->isEnabled());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Ready"));
    }

    // Inputs that pass: the job built from them, field by field.
    void acceptedJob_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("type_text");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("job");  // url|method|type|selector

        QTest::newRow("css, completed url") << "example.com" << 0 << "CSS Selector" << " div.content "
                                            << "https://example.com|http|css|div.content";
        QTest::newRow("url with scheme is trimmed") << "  http://h/p  " << 0 << "CSS Selector" << "a"
                                                    << "http://h/p|http|css|a";
        QTest::newRow("upper-case scheme is kept") << "HTTPS://h/p" << 0 << "CSS Selector" << "a"
                                                   << "HTTPS://h/p|http|css|a";
        // Digits between the colon and the slash are read as a port, so "localhost" is not taken
        // for a scheme.
        QTest::newRow("host and port is completed") << "localhost:8080/x" << 0 << "CSS Selector" << "a"
                                                    << "https://localhost:8080/x|http|css|a";
        QTest::newRow("css with ascii quotes, lists and brackets")
            << "https://h" << 0 << "CSS Selector" << "a[href=\"x\"], div.b > p[title='y']"
            << "https://h|http|css|a[href=\"x\"], div.b > p[title='y']";
        // The same selector is refused by Start under the HTTP method in
        // invalidSelectorBeforeFetch. With the browser method it must pass unjudged.
        QTest::newRow("css the http method cannot read is the browser's to judge")
            << "https://h" << 1 << "CSS Selector" << "li[" << "https://h|browser|css|li[";
        QTest::newRow("xpath with any characters") << "https://h" << 1 << "XPath (Browser method only)"
                                                   << "//a[@t='`\u00B4\u2032']"
                                                   << "https://h|browser|xpath|//a[@t='`\u00B4\u2032']";
        // Start lets this combination through. The text for it arrives as an error instead, and
        // the classification table holds that notice.
        QTest::newRow("xpath with the http method is not refused")
            << "https://h" << 0 << "XPath (Browser method only)" << "//h1" << "https://h|http|xpath|//h1";
        QTest::newRow("regex with any characters") << "https://h" << 1 << "Regex Pattern" << "`(.*?)\u2032"
                                                   << "https://h|browser|regex|`(.*?)\u2032";
        // Index 0 means HTTP and the row uses 7 to show that the browser is the fallback, not tied
        // to index 1.
        QTest::newRow("any other method entry is the browser") << "https://h" << 7 << "Regex Pattern" << "x"
                                                               << "https://h|browser|regex|x";
    }
    void acceptedJob() {
        QFETCH(QString, url);
        QFETCH(int, method);
        QFETCH(QString, type_text);
        QFETCH(QString, selector);
        QFETCH(QString, job);

        // No window is needed here: the inputs are plain values. The selector type is given as the
        // combo box's text, not its index, so the job's css, xpath or regex depends on that
        // wording.
        zimbrel::app::JobInputs inputs;
        inputs.url_text = url;
        inputs.method_index = method;
        inputs.selector_type_text = type_text;
        inputs.selector_text = selector;
        // The two flags differ from each other, and so do the two numbers below, so a mix-up
        // between fields would show.
        inputs.use_headers = false;
        inputs.follow_links = true;
        inputs.max_depth = 4;
        inputs.delay = 9;
        const zimbrel::app::JobCheck check = zimbrel::app::check_job(inputs, true, true);
        // A warning means the job was refused; the config is examined only once there is none.
        QVERIFY(!check.warning);
        const zimbrel::ScrapeConfig& c = check.config;
        // Joining the four texts lets one column hold the expected job, and a failure prints them
        // side by side.
        QCOMPARE(QStringList({c.url, c.method, c.selector_type, c.selector}).join(QLatin1Char('|')), job);
        QCOMPARE(c.use_headers, false);
        QCOMPARE(c.follow_links, true);
        QCOMPARE(c.max_depth, 4);
        QCOMPARE(c.delay, 9);
    }

    // What counts as a scheme, and what is completed with https://.
    void urlSchemes_data() {
        // scheme is empty when the text has none, and is otherwise expected in lower case.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("completed");  // empty: not completed

        QTest::newRow("bare host") << "example.com/p" << "" << "https://example.com/p";
        QTest::newRow("http") << "http://h/" << "http" << "";
        QTest::newRow("upper-case http") << "HTTP://host/" << "http" << "";
        QTest::newRow("mixed-case https") << "HtTpS://host/" << "https" << "";
        QTest::newRow("file") << "file:///etc/hosts" << "file" << "";
        QTest::newRow("ftp") << "ftp://host/x" << "ftp" << "";
        // Plus signs, digits and dots are allowed after the first letter.
        QTest::newRow("scheme with plus, digits and dot") << "svn+ssh2.x://h/" << "svn+ssh2.x" << "";
        QTest::newRow("scheme without slashes") << "mailto:me@example.com" << "mailto" << "";
        QTest::newRow("javascript") << "JavaScript:alert(1)" << "javascript" << "";
        // Digits after the colon mean a port when they run to the end or up to a slash or question
        // mark, as in this and the next two rows. Compare "host:80ab" at the end of the table.
        QTest::newRow("host and port") << "localhost:8080" << "" << "https://localhost:8080";
        QTest::newRow("host, port and path") << "example.com:443/x?y" << "" << "https://example.com:443/x?y";
        QTest::newRow("host, port and query") << "h:81?q" << "" << "https://h:81?q";
        // With nothing behind the colon there is neither scheme nor port to speak of, so the text
        // is completed as it stands.
        QTest::newRow("colon with nothing after it") << "host:" << "" << "https://host:";
        // A scheme must begin with a letter, which rules out the bracket here and the digit in the
        // next row.
        QTest::newRow("bracketed address and port") << "[::1]:8080/" << "" << "https://[::1]:8080/";
        QTest::newRow("starts with a digit") << "1host:x" << "" << "https://1host:x";
        QTest::newRow("space before the colon") << "my host:x" << "" << "https://my host:x";
        // The letters after 80 rule out a port, so "host" is read as a scheme and the text is not
        // completed.
        QTest::newRow("letters after the port digits") << "host:80ab" << "host" << "";
    }
    void urlSchemes() {
        QFETCH(QString, typed);
        QFETCH(QString, scheme);
        QFETCH(QString, completed);
        QCOMPARE(zimbrel::app::url_scheme(typed), scheme);
        // An absent result becomes an empty string, which is how the table writes "not completed".
        QCOMPARE(zimbrel::app::completed_url(typed).value_or(QString()), completed);
    }

    // The http:// hint goes only with a TLS handshake answered in plain HTTP.
    void completionHint_data() {
        // completed is the address that completion produced, or empty when the user typed the
        // scheme. The hint needs both this and the matching error.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("expected");

        const QString tls = QStringLiteral(
            "Scraping error: OpenSSL/3.0.11: error:0A00010B:SSL routines::wrong version number");
        QTest::newRow("plain server behind a completed https")
            << tls << "https://127.0.0.1:8080/page"
            << tls + "\n\nThe address had no scheme, so https:// was tried, and the server does not speak HTTPS. "
                     "Try http://127.0.0.1:8080/page instead.";
        // The match ignores case, and the error is repeated with its own capitals.
        QTest::newRow("any case") << "Scraping error: WRONG VERSION NUMBER" << "https://h"
                                  << "Scraping error: WRONG VERSION NUMBER\n\nThe address had no scheme, so https:// "
                                     "was tried, and the server does not speak HTTPS. Try http://h instead.";
        QTest::newRow("other failure unchanged")
            << "Scraping error: Connection error: Could not connect" << "https://h"
            << "Scraping error: Connection error: Could not connect";
        QTest::newRow("no completed https") << tls << "" << tls;
    }
    void completionHint() {
        QFETCH(QString, error);
        QFETCH(QString, completed);
        QFETCH(QString, expected);
        QCOMPARE(zimbrel::app::with_completion_hint(error, completed), expected);
    }

    void classification_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        // Texts shared by several rows; kept in one place so that each row shows what differs, the
        // error and the title.
        const QString invalid = QStringLiteral("The selector syntax is invalid.\n\nPlease check your selector and try again.");
        const QString timeout = QStringLiteral("Request timed out. The server took too long to respond.");
        const QString connection = QStringLiteral("Could not connect to the URL. Check your internet connection.");
        const QString forbidden = QStringLiteral("The website blocked the request. Try enabling Stealth Headers.");
        const QString not_found = QStringLiteral("The URL does not exist (404 error).");

        // Rows match a piece of the error text without regard to case, and the first match
        // decides. The "before" rows hold several keywords at once to fix that order, so moving a
        // rule in the classifier can change their box.
        QTest::newRow("invalid selector, any case")
            << "Scraping error: Message: INVALID Selector: bad" << "Invalid Selector" << invalid;
        QTest::newRow("invalid selector before chrome")
            << "Scraping error: chrome says invalid selector" << "Invalid Selector" << invalid;
        QTest::newRow("no selector specified")
            << "Scraping error: No Selector Specified" << "No Selector"
            << "Please enter a selector to specify what elements to scrape.";
        QTest::newRow("chromedriver") << "Scraping error: ChromeDriver exited" << "ChromeDriver Issue" << kChromeDriver;
        QTest::newRow("chrome before timeout, 403 and 404")
            << "Scraping error: Chrome timeout 403 404" << "ChromeDriver Issue" << kChromeDriver;
        // The whole text is searched, addresses included: "CHROME" in the host name outranks the
        // 404.
        QTest::newRow("chrome inside a url")
            << "Scraping error: 404 Not Found for https://www.CHROME-fans.example/x" << "ChromeDriver Issue"
            << kChromeDriver;
        QTest::newRow("timeout, any case") << "Scraping error: Operation TimeOut after 15 s" << "Timeout Error" << timeout;
        QTest::newRow("timeout before connection")
            << "Scraping error: connection timeout" << "Timeout Error" << timeout;
        QTest::newRow("connection") << "Scraping error: Connection refused by 127.0.0.1" << "Connection Error"
                                    << connection;
        QTest::newRow("connection before 404")
            << "Scraping error: 404 connection reset" << "Connection Error" << connection;
        QTest::newRow("403 status") << "Scraping error: 403 Forbidden" << "Access Forbidden" << forbidden;
        QTest::newRow("forbidden without digits") << "Scraping error: FORBIDDEN here" << "Access Forbidden" << forbidden;
        // "1403" contains 403, so this server error is shown as a blocked request. The row pins
        // plain substring matching, not a reading of the status code.
        QTest::newRow("403 in a url") << "Scraping error: 500 Internal Server Error for http://h/1403" << "Access Forbidden"
                                      << forbidden;
        // The path supplies the 403 and the status the 404; the 403 rule comes first.
        QTest::newRow("403 before 404") << "Scraping error: 404 Not Found at /403" << "Access Forbidden" << forbidden;
        QTest::newRow("404 status") << "Scraping error: 404 Not Found" << "Page Not Found" << not_found;
        QTest::newRow("404 anywhere") << "x4041" << "Page Not Found" << not_found;
        // Without a match the general title is used and the message is the error itself, prefix
        // included.
        QTest::newRow("no row matches, text unchanged")
            << "Scraping error: 500 Internal Server Error" << "Scraping Error" << "Scraping error: 500 Internal Server Error";
        // The notice contains none of the keywords, so it reaches the user word for word.
        // Rewording it with, say, "Chrome" would turn it into the ChromeDriver box.
        QTest::newRow("the http method's xpath notice")
            << "XPath selectors work with the Browser method only. Switch the method to Browser to use XPath, "
               "or use a CSS selector with the HTTP method."
            << "Scraping Error"
            << "XPath selectors work with the Browser method only. Switch the method to Browser to use XPath, "
               "or use a CSS selector with the HTTP method.";
        QTest::newRow("empty text") << "" << "Scraping Error" << "";
    }
    void classification() {
        QFETCH(QString, error);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const zimbrel::app::ErrorDialogText dialog = zimbrel::app::classify_error(error);
        QCOMPARE(dialog.title, title);
        QCOMPARE(dialog.message, message);
        // Rows titled "Invalid Selector" are left out because they may carry the parser's reason
        // as informative text, which invalidSelectorReason checks. For the others it must be
        // empty.
        if (title != QLatin1String("Invalid Selector")) QCOMPARE(dialog.informative, QString());
    }

    // The worker's invalid selector: the box keeps its message, and the parser's reason
    // follows it as the informative text, plain.
    void invalidSelectorReason() {
        // The reason includes markup on purpose, so that the format check at the end has something
        // to protect.
        const QString reason = QStringLiteral("Invalid selector: expected an attribute name at position 3 in 'a[<b>'");
        const zimbrel::app::ErrorDialogText dialog = zimbrel::app::classify_error(QStringLiteral("Scraping error: ") + reason);
        QCOMPARE(dialog.message, zimbrel::app::invalid_selector_text());
        // The informative text is the error without its "Scraping error: " prefix.
        QCOMPARE(dialog.informative, reason);

        Zimbrel window;
        BoxAnswerer answerer;
        // The slot is called directly, with no worker behind it, to check that the window hands
        // both parts of the classified text to the box.
        window._on_scrape_error(QStringLiteral("Scraping error: ") + reason);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Invalid Selector"));
        QCOMPARE(answerer.seen[0].text, zimbrel::app::invalid_selector_text());
        QCOMPARE(answerer.seen[0].informative, reason);
        QCOMPARE(answerer.seen[0].informative_format, Qt::PlainText);
    }

    // A selector the HTTP method's engines refuse is refused by Start, before anything is
    // fetched, with the parser's reason below the box's text.
    void invalidSelectorBeforeFetch_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("reason");  // its start
        // Each reason is given only by its opening words, so the parser's details may change
        // without breaking the row.
        QTest::newRow("css") << int(Css) << "li[" << "Invalid selector: ";
        QTest::newRow("css, markup in it") << int(Css) << "<b>" << "Invalid selector: ";
        QTest::newRow("regex") << int(Regex) << "(<li" << "Invalid regular expression";
    }
    void invalidSelectorBeforeFetch() {
        QFETCH(int, type);
        QFETCH(QString, selector);
        QFETCH(QString, reason);
        Zimbrel window;
        // A loopback address: if a start got through by mistake, its request would stay on this
        // machine.
        window.url_input->setText(QStringLiteral("http://127.0.0.1:1/"));
        window.selector_type_combo->setCurrentIndex(type);
        window.selector_input->setText(selector);
        BoxAnswerer answerer;
        window.start_button->click();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Invalid Selector"));
        QCOMPARE(answerer.seen[0].text, zimbrel::app::invalid_selector_text());
        QVERIFY2(answerer.seen[0].informative.startsWith(reason), qPrintable(answerer.seen[0].informative));
        // The CSS reason quotes the selector, so the "<b>" row shows that markup arrives
        // unaltered. The regex reason is not held to this.
        if (type == Css) QVERIFY(answerer.seen[0].informative.contains(selector));
        QCOMPARE(answerer.seen[0].informative_format, Qt::PlainText);
        QVERIFY(window.scraper_thread.isNull());
        QCOMPARE(window.console_output->toPlainText(), QString());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Ready"));
    }

    // Where the HTTP layer leaves the address out of its text, the console line names the
    // page; the box shows the text as it came.
    void errorLineNamesTheHiddenAddress_data() {
        // Both texts that leave the address out get the page in parentheses at the end; the 404
        // text gets the "ERROR: " prefix and nothing more.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        const QString url = QStringLiteral("https://nowhere.invalid/p");
        QTest::newRow("host left out")
            << "Scraping error: Connection error: Could not resolve host: <host>"
            << "ERROR: Scraping error: Connection error: Could not resolve host: <host> (page: " + url + ")";
        QTest::newRow("address left out") << "Scraping error: Invalid URL: Bad hostname"
                                          << "ERROR: Scraping error: Invalid URL: Bad hostname (page: " + url + ")";
        QTest::newRow("a text that names its page") << "Scraping error: HTTP 404 Not Found"
                                                    << "ERROR: Scraping error: HTTP 404 Not Found";
    }
    void errorLineNamesTheHiddenAddress() {
        QFETCH(QString, error);
        QFETCH(QString, line);
        QCOMPARE(zimbrel::app::error_message(error, QStringLiteral("https://nowhere.invalid/p")), line);
        // With no address to name, nothing is added, even for the two rows that would otherwise
        // get one.
        QCOMPARE(zimbrel::app::error_message(error, QString()), QStringLiteral("ERROR: ") + error);
    }

    // Through a job: the window's own console line for the failure names the page.
    void failedFetchLineNamesThePage() {
        Zimbrel window;
        BoxAnswerer answerer;
        // Nothing is expected to listen on port 1, so the connection fails and the failure comes
        // back through the real worker.
        const QString url = QStringLiteral("http://127.0.0.1:1/p");
        window.url_input->setText(url);
        window.selector_input->setText(QStringLiteral("p"));
        window.start_button->click();
        // The fetch runs in the background after click() returns, so the box is awaited for up to
        // 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 30000);
        const QStringList lines = window.console_output->toPlainText().split(QLatin1Char('\n'));
        // The error line is the last one in the console. A bracketed prefix stands before "ERROR:
        // ", which is why the check uses contains() and not startsWith().
        QVERIFY2(lines.last().contains(QStringLiteral("] ERROR: ")), qPrintable(lines.last()));
        QVERIFY2(lines.last().contains(QStringLiteral("<host>")), qPrintable(lines.last()));
        QVERIFY2(lines.last().endsWith(QStringLiteral("(page: ") + url + QLatin1Char(')')), qPrintable(lines.last()));
        // The address is added for the console line alone; the box keeps the text without it.
        QVERIFY(!answerer.seen[0].text.contains(url));
    }

    // The error slot writes the console line before the box opens, shows the classified
    // box as plain text, and only then gives Start back with "Error".
    void errorSlot() {
        Zimbrel window;
        const QString error = QStringLiteral("Scraping error: <b>404</b> Not Found");
        BoxAnswerer answerer;
        // Both values are captured while the box is open. After the slot returns, the status has
        // moved on, and the order of the steps could no longer be seen.
        QString console_at_box;
        QString status_at_box;
        // The lambda holds references to locals, which is fine because the slot runs to its end,
        // box included, before this function goes on.
        answerer.on_answer = [&](const zimbrel::testing::SeenBox&) {
            console_at_box = window.console_output->toPlainText();
            status_at_box = window.status_bar->currentMessage();
        };
        window._on_scrape_error(error);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        // The tags do not hide the 404 from the substring match, so the title is still that of a
        // missing page.
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Page Not Found"));
        QCOMPARE(answerer.seen[0].format, Qt::PlainText);
        // The tags appear literally in the console's plain text, so the console has not taken them
        // for formatting either.
        QVERIFY(console_at_box.endsWith(QStringLiteral("] ERROR: ") + error));
        // The status still reads "Ready" while the box is open and changes to "Error" only after
        // it is answered.
        QCOMPARE(status_at_box, QStringLiteral("Ready"));
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Error"));
        QVERIFY(window.start_button->isEnabled());
        QVERIFY(!window.stop_button->isEnabled());
    }

    // A pasted URL longer than a line edit holds by default reaches the job whole.
    void longUrlIsKeptWhole() {
        Zimbrel window;
        // 19 characters plus 40000 make 40019, above QLineEdit's default limit of 32767, so a box
        // left at that limit would cut the address.
        const QString url = QStringLiteral("http://127.0.0.1:1/") + QString(40000, QLatin1Char('a'));
        QGuiApplication::clipboard()->setText(url);
        window.url_input->setFocus();
        // Goes through the clipboard because a paste is where a length limit would cut the text
        // without a word.
        window.url_input->paste();
        QCOMPARE(window.url_input->text().size(), url.size());
        window.selector_input->setText(QStringLiteral("p"));
        BoxAnswerer answerer;
        window.start_button->click();
        // The line break after the address proves that the line ends there and holds all of it. It
        // is written during click(), so no waiting is needed.
        QVERIFY(window.console_output->toPlainText().contains(QStringLiteral("Starting scrape: ") + url + QLatin1Char('\n')));
        // Waits until the job has ended and Start is back, so that the window and the answerer are
        // not destroyed under a running worker.
        QTRY_VERIFY(window.start_button->isEnabled());
    }

    // A plain HTTP server's address typed without a scheme fails over the https:// that
    // completion put in front; the box says which address to try.
    void completedHttpsToPlainServer() {
        zimbrel::testing::TestServer server;
        // The page is registered before the server starts, so it is in place for any request that
        // arrives.
        server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>x</p>", "text/html");
        });
        server.start();
        const QString plain = server.url("/page");
        Zimbrel window;
        window.url_input->setText(plain.mid(int(qstrlen("http://"))));
        window.selector_input->setText(QStringLiteral("p"));
        BoxAnswerer answerer;
        window.start_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 30000);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        // The suggestion must equal the server's real address, which shows that completion and
        // hint undo each other exactly, port and path included.
        QVERIFY2(answerer.seen[0].text.endsWith(QStringLiteral("Try %1 instead.").arg(plain)),
                 qPrintable(answerer.seen[0].text));
        // The console carries the hint too, so it has to be added to the error before the text
        // goes to either place.
        QVERIFY2(window.console_output->toPlainText().contains(QStringLiteral("Try %1 instead.").arg(plain)),
                 qPrintable(window.console_output->toPlainText()));
    }

    // Stop with no running worker: no console line, Start back, "Stopping...".
    void stopWithoutWorker() {
        Zimbrel window;
        // Sets the buttons by hand as they stand during a job, since none is started here.
        // Otherwise the checks on them below would prove nothing.
        window.start_button->setEnabled(false);
        window.stop_button->setEnabled(true);
        // Calls the slot directly; the buttons and the status must be right when it returns, as
        // there is no worker whose end could reset them later.
        window._stop_scraping();
        QCOMPARE(window.console_output->toPlainText(), QString());
        QVERIFY(window.start_button->isEnabled());
        QVERIFY(!window.stop_button->isEnabled());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Stopping..."));
    }
};

// Supplies main() with a QApplication, which the windows, boxes and clipboard need. The generated
// moc code follows because it must see the class above.
QTEST_MAIN(StartChecksTest)
#include "test_start_checks.moc"
