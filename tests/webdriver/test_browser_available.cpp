// Whether the browser method is offered is settled as the program starts, by whether a
// ChromeDriver can be found: zimbrel-job started with PATH holding a driver, a file of that
// name that cannot run, or nothing of the kind. The driver found here is a stand-in that
// exits at once, so the job's failure tells which way the flag went.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/fixtures/test_server.h"

class TestBrowserAvailable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void flag_follows_the_driver_data();
    void flag_follows_the_driver();

private:
    zimbrel::testing::TestServer server_;
};

void TestBrowserAvailable::initTestCase() {
    server_.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>page</p>", "text/html; charset=utf-8");
    });
    server_.start();
}

void TestBrowserAvailable::flag_follows_the_driver_data() {
    QTest::addColumn<bool>("driver_file");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("driver on PATH: the method runs") << true << true << QByteArray("ChromeDriver exited before it was ready");
    QTest::newRow("a driver file that cannot run") << true << false << QByteArray("Selected method not available");
    QTest::newRow("no driver anywhere") << false << false << QByteArray("Selected method not available");
}

void TestBrowserAvailable::flag_follows_the_driver() {
    QFETCH(bool, driver_file);
    QFETCH(bool, executable);
    QFETCH(QByteArray, error);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    if (driver_file) {
        QFile driver(bin.filePath(QStringLiteral("chromedriver")));
        QVERIFY(driver.open(QIODevice::WriteOnly));
        driver.write("#!/bin/sh\necho 'stand-in driver' >&2\nexit 3\n");
        driver.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) permissions |= QFile::ExeOwner;
        QVERIFY(driver.setPermissions(permissions));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), bin.path());
    QProcess job;
    job.setProcessEnvironment(environment);
    job.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    job.start(QStringLiteral(ZIMBREL_JOB_TOOL), {QStringLiteral("--method"), QStringLiteral("browser"),
                                                 QStringLiteral("--url"), server_.url("/"),
                                                 QStringLiteral("--selector"), QStringLiteral("p")});
    QVERIFY(job.waitForFinished(60'000));
    const QByteArray out = job.readAllStandardOutput();
    const QByteArray expected = R"({"signal": "error_occurred", "text": "Scraping error: )" + error;
    QVERIFY2(out.contains(expected), out.constData());
}

QTEST_GUILESS_MAIN(TestBrowserAvailable)
#include "test_browser_available.moc"
