// The window asked to quit by a signal while a browser job waits on a page load that never
// finishes: it closes as by hand, the job ends and nothing of its browser is left. Real
// Chromium and ChromeDriver, the page on 127.0.0.1.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "app/quit_on_signal.h"
#include "app/zimbrel.h"
#include "engine/quit_signals.h"
#include "engine/scraper_thread.h"
#include "tests/fixtures/test_server.h"
#include "tests/webdriver/held_requests.h"
#include "tests/webdriver/leftover_processes.h"

class QuitSignalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<zimbrel::testing::TestServer> server_;
    zimbrel::testing::HeldRequests held_;
    QTemporaryDir temp_;

private slots:
    void initTestCase() {
        QVERIFY(temp_.isValid());
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        zimbrel::testing::adopt_orphans();
        server_ = std::make_unique<zimbrel::testing::TestServer>();
        held_.serve_page(server_->server(), "/never-loads");
        server_->start();
    }

    void cleanup() {
        held_.release();
        QTRY_VERIFY_WITH_TIMEOUT(zimbrel::testing::leftover_processes().isEmpty(), 20000);
        held_.reset();
    }

    void closesDuringBrowserJob_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void closesDuringBrowserJob() {
        QFETCH(int, signal_number);
        Zimbrel window;
        zimbrel::QuitSignals quit_signals;
        zimbrel::app::close_on_quit_signal(window, quit_signals);
        window.show();
        window.url_input->setText(server_->url("/never-loads"));
        window.method_combo->setCurrentIndex(1);
        window.selector_input->setText(QStringLiteral("p"));
        window.start_button->click();
        QPointer<zimbrel::ScraperThread> worker = window.scraper_thread;
        QVERIFY(worker);
        // Inside Navigate To: the browser has asked for the page, which does not come.
        QTRY_VERIFY_WITH_TIMEOUT(held_.held() > 0, 30000);
        QTest::qWait(300);

        QElapsedTimer clock;
        clock.start();
        ::raise(signal_number);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
        const qint64 took = clock.elapsed();
        QCOMPARE(quit_signals.first_received(), signal_number);
        // Closing waited for the job, which its stop ended at once, browser and all.
        QVERIFY(worker.isNull());
        const QStringList left = zimbrel::testing::leftover_processes();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        const QStringList files = QDir(temp_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        qInfo("%s: window closed %lld ms after the signal, nothing left", QTest::currentDataTag(), took);
        // A generous bound that still catches a close held by the page load.
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }
};

QTEST_MAIN(QuitSignalTest)
#include "test_quit_signal.moc"
