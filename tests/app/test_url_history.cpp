// The URLs of earlier jobs as completions of the URL box: most recent first, at most 50,
// kept per user across windows, in settings that here live in a temporary folder.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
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

    // Jobs started, also one that fails, go into the history; a new window offers them
    // while its box still starts empty.
    void jobs_are_offered_in_later_windows() {
        const QString first = server_.url("/page");
        const QString second = server_.url("/missing");
        {
            Zimbrel window;
            window.show();
            QCOMPARE(offered(window), QStringList());
            zimbrel::testing::BoxAnswerer answerer;
            start_job(window, first);
            start_job(window, second);
            QTRY_COMPARE(answerer.seen.size(), 1);
            start_job(window, first);
            QCOMPARE(offered(window), QStringList({first, second}));
        }
        Zimbrel later;
        later.show();
        QCOMPARE(later.url_input->text(), QString());
        QCOMPARE(offered(later), QStringList({first, second}));

        // Part of the address, in any case, finds it.
        later.url_input->setFocus();
        QTest::keyClicks(later.url_input, QStringLiteral("MISS"));
        QCompleter* completer = later.url_input->completer();
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), second);
    }

    // A URL typed without a scheme is kept as the job used it.
    void kept_as_the_job_used_it() {
        Zimbrel window;
        zimbrel::testing::BoxAnswerer answerer;
        window.url_input->setText(QStringLiteral("  127.0.0.1:1/x  "));
        window.selector_input->setText(QStringLiteral("p"));
        window.start_button->click();
        QCOMPARE(offered(window), QStringList{"https://127.0.0.1:1/x"});
        QTRY_VERIFY(window.start_button->isEnabled());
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
        window.reset();
    }

    void a_stored_list_longer_than_the_limit_is_cut() {
        QSettings().setValue(QStringLiteral("url_history"), urls(0, 60));
        Zimbrel window;
        QCOMPARE(offered(window), urls(0, 50));
    }
};

QTEST_MAIN(UrlHistoryTest)
#include "test_url_history.moc"
