// zimbrel-job ended by a signal during a browser job that waits on a page load which never
// finishes: no ChromeDriver, Chrome or file of the job may outlive it. Real Chromium and
// ChromeDriver, the page on 127.0.0.1.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "tests/fixtures/test_server.h"
#include "tests/webdriver/held_requests.h"
#include "tests/webdriver/leftover_processes.h"

namespace {

// The peak resident memory of a running process so far, in KiB; -1 when unknown.
qint64 peak_memory_kib(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class TestJobExit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void signal_during_page_load_data();
    void signal_during_page_load();

private:
    std::unique_ptr<zimbrel::testing::TestServer> server_;
    zimbrel::testing::HeldRequests held_;
};

void TestJobExit::initTestCase() {
    // The browser's processes whose parents die come to this process, where they are seen.
    zimbrel::testing::adopt_orphans();
    QVERIFY2(zimbrel::testing::leftover_processes().isEmpty(), "processes were running before the first test");
    server_ = std::make_unique<zimbrel::testing::TestServer>();
    held_.serve_page(server_->server(), "/never-loads");
    server_->start();
}

void TestJobExit::cleanup() {
    held_.release();
    // A failed row must not leave its browser to the next one.
    QTRY_VERIFY_WITH_TIMEOUT(zimbrel::testing::leftover_processes().isEmpty(), 20000);
    held_.reset();
}

void TestJobExit::signal_during_page_load_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("handled");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void TestJobExit::signal_during_page_load() {
    QFETCH(int, signal_number);
    QFETCH(bool, handled);

    // The job's temporary folder, where Chrome's profile and the driver's log go.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());

    QProcess job;
    job.setProcessEnvironment(environment);
    job.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    job.start(QStringLiteral(ZIMBREL_JOB_TOOL),
              {QStringLiteral("--method"), QStringLiteral("browser"), QStringLiteral("--url"),
               server_->url("/never-loads"), QStringLiteral("--selector"), QStringLiteral("p")});
    QVERIFY(job.waitForStarted());
    // Inside Navigate To: the browser has asked for the page, which does not come.
    QTRY_VERIFY_WITH_TIMEOUT(held_.held() > 0, 30000);
    QTest::qWait(300);
    QVERIFY2(!entries(temp.path()).isEmpty(), "the job keeps no files in the temporary folder");
    const qint64 peak = peak_memory_kib(job.processId());

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(job.processId()), signal_number);
    QVERIFY(job.waitForFinished(30000));
    const qint64 exited = clock.elapsed();
    QCOMPARE(job.exitStatus(), QProcess::CrashExit);
    QCOMPARE(job.exitCode(), signal_number);
    const QByteArray out = job.readAllStandardOutput();

    if (handled) {
        // The job was stopped and its browser quit before the program ended.
        QVERIFY2(out.contains(R"({"signal": "progress_update", "text": "Stopped."})"), out.constData());
        QVERIFY2(out.trimmed().endsWith(R"({"signal": "scrape_complete", "items": []})"), out.constData());
        const QStringList left = zimbrel::testing::leftover_processes();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        QVERIFY2(entries(temp.path()).isEmpty(), qPrintable(entries(temp.path()).join(QLatin1Char(' '))));
        qInfo("%s: exited %lld ms after the signal, nothing left; zimbrel-job peak RSS %lld KiB",
              QTest::currentDataTag(), exited, peak);
        // A generous bound that still catches a job held by its page load.
        QVERIFY2(exited < 5000, qPrintable(QStringLiteral("%1 ms").arg(exited)));
        return;
    }
    // Nothing ran in the program after the kill: its guard ends the rest.
    QTRY_VERIFY_WITH_TIMEOUT(zimbrel::testing::leftover_processes().isEmpty() && entries(temp.path()).isEmpty(), 20000);
    const qint64 cleaned = clock.elapsed();
    qInfo("%s: driver, browser and files gone %lld ms after the signal; zimbrel-job peak RSS %lld KiB",
          QTest::currentDataTag(), cleaned, peak);
    QVERIFY2(cleaned < 10000, qPrintable(QStringLiteral("%1 ms").arg(cleaned)));
}

QTEST_GUILESS_MAIN(TestJobExit)
#include "test_job_exit.moc"
