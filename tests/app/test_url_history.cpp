// The URLs of earlier jobs as completions of the URL box: most recent first, at most 50,
// kept per user across windows, in settings that here live in a temporary folder.
#include <QAbstractItemView>
#include <QTabBar>
#include <QTabWidget>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/url_history.h"
#include "app/zimbrel.h"
#include "tests/fixtures/dialogs.h"
#include "tests/fixtures/test_server.h"

namespace {

QStringList urls(int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i) out << QStringLiteral("https://h/%1").arg(i);
    return out;
}

QStringList offered(const Zimbrel& window) {
    QStringList out;
    const QAbstractItemModel* model = window.url_input->completer()->model();
    for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, 0).data().toString();
    return out;
}

}  // namespace

class UrlHistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings_dir_;
    zimbrel::testing::TestServer server_;

    void start_job(Zimbrel& window, const QString& url) {
        window.url_input->setText(url);
        window.selector_input->setText(QStringLiteral("p"));
        window.start_button->click();
        QTRY_VERIFY(window.start_button->isEnabled());
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settings_dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("Zimbrel"));
        QVERIFY(QSettings().fileName().startsWith(settings_dir_.path()));
        server_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>one</p>", "text/html");
        });
        server_.server().Get("/Second", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>two</p>", "text/html");
        });
        server_.start();
    }

    void init() { QSettings().clear(); }

    void remembered_data() {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first") << QStringList() << "https://a/" << QStringList{"https://a/"};
        QTest::newRow("most recent first") << QStringList{"https://a/"} << "https://b/"
                                           << QStringList{"https://b/", "https://a/"};
        QTest::newRow("again moves to the front, once")
            << QStringList{"https://b/", "https://a/", "https://c/"} << "https://a/"
            << QStringList{"https://a/", "https://b/", "https://c/"};
        QTest::newRow("at most 50, the oldest dropped")
            << urls(0, 50) << "https://new/" << QStringList{"https://new/"} + urls(0, 49);
    }
    void remembered() {
        QFETCH(QStringList, history);
        QFETCH(QString, url);
        QFETCH(QStringList, after);
        QCOMPARE(zimbrel::app::remembered(history, url), after);
    }

    // Jobs whose page answered go into the history, a failed one does not; a new window
    // offers them while its box still starts empty.
    void jobs_are_offered_in_later_windows() {
        const QString first = server_.url("/page");
        const QString second = server_.url("/Second");
        {
            Zimbrel window;
            window.show();
            QCOMPARE(offered(window), QStringList());
            zimbrel::testing::BoxAnswerer answerer;
            start_job(window, first);
            start_job(window, second);
            start_job(window, server_.url("/missing"));
            QTRY_COMPARE(answerer.seen.size(), 1);
            start_job(window, QStringLiteral("http://127.0.0.1:1/refused"));
            QTRY_COMPARE(answerer.seen.size(), 2);
            start_job(window, first);
            QCOMPARE(offered(window), QStringList({first, second}));
        }
        Zimbrel later;
        later.show();
        QCOMPARE(later.url_input->text(), QString());
        QCOMPARE(offered(later), QStringList({first, second}));

        // Part of the address, in any case, finds it.
        later.url_input->setFocus();
        QTest::keyClicks(later.url_input, QStringLiteral("SECO"));
        QCompleter* completer = later.url_input->completer();
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), second);
    }

    // A URL is kept as the job used it, trimmed; a URL completed with https:// that the
    // server does not answer that way is not kept.
    void kept_as_the_job_used_it() {
        Zimbrel window;
        zimbrel::testing::BoxAnswerer answerer;
        start_job(window, QStringLiteral("  ") + server_.url("/page") + QStringLiteral(" "));
        QCOMPARE(offered(window), QStringList{server_.url("/page")});
        start_job(window, server_.url("/page").mid(int(qstrlen("http://"))));
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(offered(window), QStringList{server_.url("/page")});
    }

    void kept_form_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain, as typed") << "https://h/a b/%7E" << "https://h/a b/%7E";
        QTest::newRow("user and password") << "https://me:secret@h/p" << "https://h/p";
        QTest::newRow("user alone") << "ftp://me@h/" << "ftp://h/";
        QTest::newRow("password alone") << "https://:secret@h:8080/" << "https://h:8080/";
        QTest::newRow("query") << "https://h/api?api_key=secret&x=1" << "https://h/api";
        QTest::newRow("empty query") << "https://h/?" << "https://h/";
        QTest::newRow("fragment") << "https://h/cb#access_token=secret" << "https://h/cb";
        QTest::newRow("all of them") << "http://u:p@h/x?t=1#f" << "http://h/x";
    }
    void kept_form() {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        QCOMPARE(zimbrel::app::kept_form(url), kept);
    }

    // No secret of a URL reaches the file, which only its owner can read; a history
    // written before with secrets in it loses them when a window opens.
    void the_file_keeps_no_secrets() {
        const QString path = QSettings().fileName();
        QSettings().setValue(QStringLiteral("url_history"),
                             QStringList{"https://old:pw@h/x?token=old1", "https://h/x", "https://h/y#old2"});
        QSettings().sync();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        Zimbrel window;
        QCOMPARE(offered(window), QStringList({"https://h/x", "https://h/y"}));
        zimbrel::testing::BoxAnswerer answerer;
        const QString url = server_.url("/page");
        const QString with_secrets = QString(url).replace(QLatin1String("http://"), QLatin1String("http://me:pw1@")) +
                                     QStringLiteral("?api_key=pw2#pw3");
        start_job(window, with_secrets);
        QCOMPARE(offered(window), QStringList({url, "https://h/x", "https://h/y"}));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        for (const char* secret : {"old", "pw", "api_key", "token"})
            QVERIFY2(!stored.contains(secret), stored.constData());
        QVERIFY(stored.contains("127.0.0.1"));
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    // The first history of a user is created readable by its owner only.
    void a_new_file_is_the_owners_only() {
        const QString path = QSettings().fileName();
        QFile::remove(path);
        QVERIFY(!QFile::exists(path));
        QSettings settings;
        zimbrel::app::remember_url(settings, QStringLiteral("https://h/"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    // Two windows open side by side: each one's URLs survive the other's, and a third
    // window offers both, the latest first.
    void windows_merge_their_histories() {
        Zimbrel one;
        Zimbrel two;
        zimbrel::testing::BoxAnswerer answerer;
        start_job(one, server_.url("/page"));
        start_job(two, server_.url("/Second"));
        const QStringList both{server_.url("/Second"), server_.url("/page")};
        QCOMPARE(offered(two), both);
        Zimbrel three;
        QCOMPARE(offered(three), both);
        // Another program's write to the file, as another window's process would do it.
        {
            QSettings other(QSettings().fileName(), QSettings::IniFormat);
            other.setValue(QStringLiteral("url_history"), QStringList{"https://elsewhere/"} + both);
        }
        start_job(one, server_.url("/page"));
        QCOMPARE(offered(one), QStringList({server_.url("/page"), "https://elsewhere/", server_.url("/Second")}));
    }

    // Closing the window while the list of completions is open.
    void window_goes_with_the_list_open() {
        QSettings().setValue(QStringLiteral("url_history"), urls(0, 5));
        auto window = std::make_unique<Zimbrel>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->url_input->setFocus();
        QTest::keyClicks(window->url_input, QStringLiteral("https://h/"));
        QTRY_VERIFY(window->url_input->completer()->popup()->isVisible());
        // The list reads in the box's own font.
        QCOMPARE(window->url_input->completer()->popup()->font(), window->url_input->font());
        window.reset();
    }

    // A click elsewhere in the window while the list is open closes the list and is not
    // lost: it reaches what was clicked.
    void the_click_that_closes_the_list_counts() {
        QSettings().setValue(QStringLiteral("url_history"), urls(0, 5));
        Zimbrel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.url_input->setFocus();
        QTest::keyClicks(window.url_input, QStringLiteral("https://h/"));
        QAbstractItemView* popup = window.url_input->completer()->popup();
        QTRY_VERIFY(popup->isVisible());
        // The Results tab, above the box, where the list that opens below it is not.
        QTabBar* bar = window.tabs->tabBar();
        const QPoint at = bar->mapTo(&window, bar->tabRect(1).center());
        QVERIFY(!popup->geometry().contains(window.mapToGlobal(at)));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!popup->isVisible());
        QTRY_COMPARE(window.tabs->currentIndex(), 1);
    }

    void a_stored_list_longer_than_the_limit_is_cut() {
        QSettings().setValue(QStringLiteral("url_history"), urls(0, 60));
        Zimbrel window;
        QCOMPARE(offered(window), urls(0, 50));
    }
};

QTEST_MAIN(UrlHistoryTest)
#include "test_url_history.moc"
