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
    // A temporary folder of 100 characters, too long for Chrome's sockets: the driver's
    // files are then reached through a short link in /tmp, which must go as well.
    QTest::addColumn<bool>("long_temp");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true << false;
    QTest::newRow("SIGINT") << int(SIGINT) << true << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true << false;
    QTest::newRow("SIGKILL") << int(SIGKILL) << false << false;
    QTest::newRow("SIGTERM, long TMPDIR") << int(SIGTERM) << true << true;
    QTest::newRow("SIGKILL, long TMPDIR") << int(SIGKILL) << false << true;
}

void TestJobExit::signal_during_page_load() {
    QFETCH(int, signal_number);
    QFETCH(bool, handled);
    QFETCH(bool, long_temp);

    // The job's temporary folder, where Chrome's profile and the driver's log go.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QString temp_path = root.path();
    if (long_temp) {
        temp_path += QStringLiteral("/long-");
        temp_path += QString(100 - temp_path.size(), QLatin1Char('t'));
        QVERIFY(QDir().mkpath(temp_path));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp_path);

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
    QVERIFY2(!entries(temp_path).isEmpty(), "the job keeps no files in the temporary folder");
    const qint64 peak = peak_memory_kib(job.processId());
    const QString link_pattern = QStringLiteral("zimbrel-link-%1-*").arg(job.processId());
    const auto links = [&link_pattern] {
        return QDir(QStringLiteral("/tmp")).entryList({link_pattern}, QDir::AllEntries | QDir::System);
    };
    if (long_temp) QCOMPARE(links().size(), 1);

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
        QVERIFY2(entries(temp_path).isEmpty(), qPrintable(entries(temp_path).join(QLatin1Char(' '))));
        QVERIFY2(links().isEmpty(), qPrintable(links().join(QLatin1Char(' '))));
        qInfo("%s: exited %lld ms after the signal, nothing left; zimbrel-job peak RSS %lld KiB",
              QTest::currentDataTag(), exited, peak);
        // A generous bound that still catches a job held by its page load.
        QVERIFY2(exited < 5000, qPrintable(QStringLiteral("%1 ms").arg(exited)));
        return;
    }
    // Nothing ran in the program after the kill: its guard ends the rest.
    QTRY_VERIFY_WITH_TIMEOUT(zimbrel::testing::leftover_processes().isEmpty() && entries(temp_path).isEmpty() &&
                                 links().isEmpty(),
                             20000);
    const qint64 cleaned = clock.elapsed();
    qInfo("%s: driver, browser and files gone %lld ms after the signal; zimbrel-job peak RSS %lld KiB",
          QTest::currentDataTag(), cleaned, peak);
    QVERIFY2(cleaned < 10000, qPrintable(QStringLiteral("%1 ms").arg(cleaned)));
}

QTEST_GUILESS_MAIN(TestJobExit)
#include "test_job_exit.moc"
