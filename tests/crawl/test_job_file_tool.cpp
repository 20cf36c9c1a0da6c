// zimbrel-job --job as a user runs it: refused files, a crawl streamed and exported, and
// a quit signal in the middle of a crawl.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>

#include "tests/fixtures/sanitizer.h"
#include "tests/fixtures/test_server.h"

using namespace std::chrono_literals;

#define J(...) #__VA_ARGS__

class JobFileToolTest : public QObject {
    Q_OBJECT

    // Before the server, so that they outlive the handlers it runs.
    std::atomic<int> requests{0};
    std::atomic<int> slow_waiting{0};
    std::atomic_bool release{false};
    zimbrel::testing::TestServer server;
    QTemporaryDir dir;

    QString job_file(const QByteArray& text) {
        static int count = 0;
        const QString path = dir.filePath(QStringLiteral("job%1.zimbrel.json").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

    QByteArray shop_job(const QString& start, const QByteArray& crawl) {
        return QByteArray(J({"zimbrel_job": 1, "selector": "li.p", "fields": [{"name": "name"}, {"name": "no", "css": "b"}],
                             "url": )) + '"' + start.toUtf8() + "\", \"crawl\": " + crawl + '}';
    }

private slots:
    void initTestCase() {
        auto& s = server.server();
        s.new_task_queue = [] { return new httplib::ThreadPool(72); };
        s.Get("/page/1", [this](const httplib::Request&, httplib::Response& res) {
            requests.fetch_add(1);
            res.set_content("<ul><li class=p>One<li class=p>Two</ul><a class=n href='/page/2'>2</a>", "text/html");
        });
        s.Get("/page/2", [this](const httplib::Request&, httplib::Response& res) {
            requests.fetch_add(1);
            res.set_content("<ul><li class=p>Three</ul>", "text/html");
        });
        s.Get("/many", [this](const httplib::Request&, httplib::Response& res) {
            requests.fetch_add(1);
            std::string page = "<ul><li class=p>Start</ul>";
            for (int i = 0; i < 64; ++i) page += "<a class=n href='/slow/" + std::to_string(i) + "'>s</a>";
            res.set_content(page, "text/html");
        });
        s.Get(R"(/slow/\d+)", [this](const httplib::Request&, httplib::Response& res) {
            slow_waiting.fetch_add(1);
            for (int i = 0; i < 300 && !release.load(); ++i) std::this_thread::sleep_for(100ms);
            res.set_content("<li class=p>late</li>", "text/html");
        });
        server.start();
    }

    void cleanupTestCase() { release.store(true); }

    void bad_file_is_refused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("message");
        const QByteArray start = server.url("/page/1").toUtf8();
        QTest::newRow("concurrency") << shop_job(QString::fromUtf8(start), J({"concurrency": "eight"}))
                                     << QByteArray("zimbrel-job: \"crawl.concurrency\": expected a whole number from 1 to 64, got \"eight\"\n");
        QTest::newRow("not json") << QByteArray("{\"zimbrel_job\": 1,") << QByteArray("zimbrel-job: Not a job file: ");
        QTest::newRow("missing") << QByteArray() << QByteArray("zimbrel-job: Cannot read the job file ");
    }

    void bad_file_is_refused() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, message);
        const int before = requests.load();
        const QString path = file.isEmpty() ? dir.filePath(QStringLiteral("absent.json")) : job_file(file);
        QProcess tool;
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL), {"--job", path});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY2(tool.readAllStandardError().startsWith(message), message.constData());
        QVERIFY(tool.readAllStandardOutput().isEmpty());
        QCOMPARE(requests.load(), before);
    }

    void crawl_streams_and_exports() {
        const QString out = dir.filePath(QStringLiteral("records.json"));
        QProcess tool;
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL),
                   {"--job", job_file(shop_job(server.url("/page/1"), J({"next": "a.n", "delay": 0}))), "--export",
                    "json", out});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QStringList names;
        QJsonObject last;
        for (const QByteArray& line : tool.readAllStandardOutput().trimmed().split('\n')) {
            last = QJsonDocument::fromJson(line).object();
            if (last.value(QLatin1String("signal")) == QLatin1String("item"))
                names.append(last.value(QLatin1String("item")).toObject().value(QLatin1String("name")).toString());
        }
        names.sort();
        QCOMPARE(names, (QStringList{"One", "Three", "Two"}));
        QCOMPARE(last.value(QLatin1String("signal")).toString(), QStringLiteral("scrape_complete"));
        QCOMPARE(last.value(QLatin1String("count")).toInt(), 3);

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(records.size(), 3);
        const QJsonObject first = records.first().toObject();
        QCOMPARE(first.value(QLatin1String("no")), QJsonValue(QJsonValue::Null));
        QVERIFY(first.contains(QLatin1String("url")));
    }

    // SIGTERM with 64 requests waiting: the crawl ends at once, what it gathered is
    // exported whole, and the program ends as the signal ends it.
    void quit_signal_exports_what_was_gathered() {
        const QString out = dir.filePath(QStringLiteral("stopped.csv"));
        QProcess tool;
        slow_waiting.store(0);
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL),
                   {"--job",
                    job_file(shop_job(server.url("/many"),
                                      J({"follow": "a.n", "delay": 0, "robots_txt": false, "concurrency": 64, "per_host": 64}))),
                    "--export", "csv", out});
        QVERIFY(tool.waitForStarted());
        for (int i = 0; i < 1000 && slow_waiting.load() < 64; ++i) std::this_thread::sleep_for(10ms);
        QCOMPARE(slow_waiting.load(), 64);
        QElapsedTimer since_signal;
        since_signal.start();
        ::kill(pid_t(tool.processId()), SIGTERM);
        QVERIFY(tool.waitForFinished(10000));
        const qint64 took = since_signal.elapsed();
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        QCOMPARE(tool.exitCode(), SIGTERM);
        QVERIFY2(took < (zimbrel::testing::kAddressSanitizer ? 3000 : 1000), QByteArray::number(took));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        QCOMPARE(rows.first(), QByteArray("name,no,url,timestamp\r"));
        QVERIFY(rows.at(1).startsWith("Start,,http://127.0.0.1:"));
    }
};

QTEST_GUILESS_MAIN(JobFileToolTest)
#include "test_job_file_tool.moc"
