// zimbrel-job workers sharing one crawl through a redis-server of the test's own,
// against an in-process site: several workers, a worker killed while it holds pages,
// a Redis restart, the politeness across workers, and a Redis that is not there.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "tests/crawl_redis/redis_server.h"
#include "tests/fixtures/request_log.h"
#include "tests/fixtures/test_server.h"

using namespace std::chrono_literals;
using zimbrel::testing::RedisServer;

#define J(...) #__VA_ARGS__

namespace {

constexpr int kPages = 40;  // /cat/0 to /cat/39, three records each
constexpr int kSlowPages = 8;

QStringList catalogue_names() {
    QStringList names;
    for (int page = 0; page < kPages; ++page)
        for (int i = 0; i < 3; ++i) names << QStringLiteral("Item %1-%2").arg(page).arg(i);
    names.sort();
    return names;
}

struct Run {
    int exit_code = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray out;
    QByteArray err;
};

}  // namespace

class RedisWorkersTest : public QObject {
    Q_OBJECT

    zimbrel::testing::TestServer site;
    zimbrel::testing::RequestLog log;
    std::atomic<int> slow_waiting{0};
    std::atomic_bool release{false};
    QTemporaryDir dir;
    std::unique_ptr<RedisServer> redis;
    int crawl_count = 0;

    QString job_file(const QString& start, const QByteArray& crawl) {
        const QString path = dir.filePath(QStringLiteral("crawl%1.zimbrel.json").arg(++crawl_count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(J({"zimbrel_job": 1, "selector": "li.p", "fields": [{"name": "name", "css": "span"}],
                                 "url": )) +
                   '"' + start.toUtf8() + "\", \"crawl\": " + crawl + '}');
        return path;
    }

    QStringList worker_arguments(const QString& job, const QStringList& more = {}) {
        return QStringList{"--job", job, "--frontier", redis->address()} + more;
    }

    std::unique_ptr<QProcess> start_tool(const QStringList& arguments) {
        auto tool = std::make_unique<QProcess>();
        tool->start(QStringLiteral(ZIMBREL_JOB_TOOL), arguments);
        return tool;
    }

    static Run finish(QProcess& tool, int wait_ms = 60000) {
        Run run;
        if (!tool.waitForFinished(wait_ms)) {
            tool.kill();
            tool.waitForFinished();
        }
        run.exit_code = tool.exitCode();
        run.status = tool.exitStatus();
        run.out = tool.readAllStandardOutput();
        run.err = tool.readAllStandardError();
        return run;
    }

    Run tool(const QStringList& arguments) {
        auto process = start_tool(arguments);
        return finish(*process);
    }

    // The names in the records of the crawl's export, in order of the file.
    QStringList exported_names(const QString& crawl, QByteArray* dead_listing = nullptr) {
        const QString out = dir.filePath(crawl + QStringLiteral(".json"));
        const Run run = tool({"--frontier", redis->address(), "--crawl", crawl, "--export", "json", out});
        if (run.exit_code != 0) qWarning("export: %s", run.err.constData());
        if (dead_listing) *dead_listing = run.err;
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList names;
        for (const QJsonValue record : QJsonDocument::fromJson(file.readAll()).array())
            names << record.toObject().value(QLatin1String("name")).toString();
        return names;
    }

    QJsonObject status_of(const QString& crawl) {
        const Run run = tool({"--frontier", redis->address(), "--crawl", crawl, "--status"});
        return QJsonDocument::fromJson(run.out).object();
    }

    static QStringList item_names(const QByteArray& out) {
        QStringList names;
        for (const QByteArray& line : out.split('\n')) {
            const QJsonObject signal = QJsonDocument::fromJson(line).object();
            if (signal.value(QLatin1String("signal")) == QLatin1String("item"))
                names << signal.value(QLatin1String("item")).toObject().value(QLatin1String("name")).toString();
        }
        return names;
    }

    static QString crawl_of(const QString& job) { return QFileInfo(job).baseName(); }

private slots:
    void initTestCase() {
        auto& s = site.server();
        s.new_task_queue = [] { return new httplib::ThreadPool(48); };
        s.Get("/robots.txt", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_content("User-agent: *\nDisallow: /private/\n", "text/plain");
        });
        // A tree of pages, each linking to its two children and back to the first page.
        s.Get(R"(/cat/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            const int page = std::stoi(request.matches[1]);
            std::string html = "<ul>";
            for (int i = 0; i < 3; ++i)
                html += "<li class=p><span>Item " + std::to_string(page) + "-" + std::to_string(i) + "</span></li>";
            html += "</ul><a class=f href='/cat/0'>top</a>";
            for (const int child : {2 * page + 1, 2 * page + 2})
                if (child < kPages) html += "<a class=f href='/cat/" + std::to_string(child) + "'>c</a>";
            if (page == 0) html += "<a class=f href='/broken'>b</a><a class=f href='/private/x'>p</a>";
            response.set_content(html, "text/html");
        });
        s.Get("/broken", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.status = 500;
            response.set_content("no", "text/plain");
        });
        s.Get("/private/x", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            response.set_content("<li class=p><span>secret</span></li>", "text/html");
        });
        // A page linking to pages that hold their answer until the test lets them go.
        s.Get("/hold", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            std::string html = "<li class=p><span>hold</span></li>";
            for (int i = 0; i < kSlowPages; ++i) html += "<a class=f href='/slow/" + std::to_string(i) + "'>s</a>";
            response.set_content(html, "text/html");
        });
        s.Get(R"(/slow/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            log.hit(request);
            slow_waiting.fetch_add(1);
            for (int i = 0; i < 300 && !release.load(); ++i) std::this_thread::sleep_for(50ms);
            response.set_content("<li class=p><span>slow " + request.matches[1].str() + "</span></li>", "text/html");
        });
        site.start();
    }

    void cleanupTestCase() { release.store(true); }

    void init() {
        if (!RedisServer::available()) QSKIP("redis-server is not installed");
        redis = std::make_unique<RedisServer>(RedisServer::Persistence::append_only);
        QVERIFY2(redis->start(), qPrintable(redis->error()));
        log.clear();
        release.store(false);
        slow_waiting.store(0);
    }
    void cleanup() { redis.reset(); }

    // Four workers started at once: every page is fetched once across them, robots.txt
    // once for the whole crawl, each record is made once, and the failing page is dead.
    void four_workers_share_the_crawl() {
        const QString job =
            job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0, "concurrency": 4, "per_host": 4}));
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < 4; ++i) workers.push_back(start_tool(worker_arguments(job)));
        QStringList made;
        for (auto& worker : workers) {
            const Run run = finish(*worker);
            QCOMPARE(run.status, QProcess::NormalExit);
            QVERIFY2(run.exit_code == 0, run.err.constData());
            made += item_names(run.out);
        }
        made.sort();
        QCOMPARE(made, catalogue_names());

        const auto hits = log.hits();
        for (const auto& [path, count] : hits) QVERIFY2(count == 1, path.c_str());
        QCOMPARE(hits.count("/robots.txt"), std::size_t(1));
        QCOMPARE(hits.count("/private/x"), std::size_t(0));
        QCOMPARE(hits.size(), std::size_t(kPages + 2));  // the catalogue, robots.txt, /broken

        QByteArray dead;
        QStringList exported = exported_names(crawl_of(job), &dead);
        exported.sort();
        QCOMPARE(exported, catalogue_names());
        QVERIFY2(dead.contains(site.url("/broken").toUtf8() + ": HTTP 500"), dead.constData());

        const QJsonObject status = status_of(crawl_of(job));
        QCOMPARE(status.value(QLatin1String("seen")).toInt(), kPages + 2);
        QCOMPARE(status.value(QLatin1String("queued")).toInt(), 0);
        QCOMPARE(status.value(QLatin1String("in_flight")).toInt(), 0);
        QCOMPARE(status.value(QLatin1String("done")).toInt(), kPages + 1);  // the robots skip counts as done
        QCOMPARE(status.value(QLatin1String("dead")).toInt(), 1);
        QCOMPARE(status.value(QLatin1String("records")).toInt(), 3 * kPages);

        // A worker started on the finished crawl fetches nothing and ends at once.
        log.clear();
        const Run late = tool(worker_arguments(job));
        QCOMPARE(late.exit_code, 0);
        QVERIFY(log.hits().empty());
        QVERIFY(item_names(late.out).isEmpty());
    }

    // max_pages across four workers, which claim their admissions a few at a time: the
    // crawl fetches exactly the cap, however the claims fell, and a cap as large as the
    // site still reaches every page.
    void the_cap_holds_across_workers_data() {
        QTest::addColumn<int>("cap");
        QTest::newRow("below the site") << 9;
        QTest::newRow("the whole site") << kPages + 1;  // the catalogue and /broken
    }
    void the_cap_holds_across_workers() {
        QFETCH(int, cap);
        const QByteArray crawl = QByteArray(J({"follow": "a.f", "delay": 0, "concurrency": 4, "per_host": 8,
                                               "max_pages": )) + QByteArray::number(cap) + '}';
        const QString job = job_file(site.url("/cat/0"), crawl);
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < 4; ++i) workers.push_back(start_tool(worker_arguments(job)));
        for (auto& worker : workers) {
            const Run run = finish(*worker);
            QVERIFY2(run.status == QProcess::NormalExit && run.exit_code == 0, run.err.constData());
        }
        auto hits = log.hits();
        hits.erase("/robots.txt");
        for (const auto& [path, count] : hits) QVERIFY2(count == 1, path.c_str());
        QCOMPARE(int(hits.size()), cap);
    }

    // A worker killed outright while it holds pages: after the lease another worker
    // takes them over, and the crawl's records are still each there once.
    void a_killed_workers_pages_are_taken_over() {
        const QString job =
            job_file(site.url("/hold"), J({"follow": "a.f", "delay": 0, "concurrency": 8, "per_host": 8, "robots_txt": false}));
        auto doomed = start_tool(worker_arguments(job, {"--lease", "1"}));
        for (int i = 0; i < 1000 && slow_waiting.load() < kSlowPages; ++i) std::this_thread::sleep_for(10ms);
        QCOMPARE(slow_waiting.load(), kSlowPages);
        QCOMPARE(status_of(crawl_of(job)).value(QLatin1String("in_flight")).toInt(), kSlowPages);
        ::kill(pid_t(doomed->processId()), SIGKILL);
        finish(*doomed);
        release.store(true);

        const Run heir = tool(worker_arguments(job, {"--lease", "1"}));
        QVERIFY2(heir.exit_code == 0, heir.err.constData());
        QCOMPARE(item_names(heir.out).size(), kSlowPages);
        QStringList expected{QStringLiteral("hold")};
        for (int i = 0; i < kSlowPages; ++i) expected << QStringLiteral("slow %1").arg(i);
        expected.sort();
        QStringList exported = exported_names(crawl_of(job));
        exported.sort();
        QCOMPARE(exported, expected);
        const auto hits = log.hits();
        QCOMPARE(hits.at("/hold"), 1);
        for (int i = 0; i < kSlowPages; ++i) QCOMPARE(hits.at("/slow/" + std::to_string(i)), 2);
    }

    // Redis stopped and started again (append-only file on) in the middle of a crawl:
    // the workers wait for it and finish, and no record is lost or doubled.
    void a_redis_restart_loses_nothing() {
        const QString job =
            job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0.05, "concurrency": 2, "per_host": 2}));
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < 2; ++i) workers.push_back(start_tool(worker_arguments(job, {"--lease", "2"})));
        for (int i = 0; i < 1000 && log.hits().size() < 10; ++i) std::this_thread::sleep_for(10ms);
        QVERIFY(log.hits().size() >= 10);
        redis->stop();
        std::this_thread::sleep_for(1s);
        QVERIFY2(redis->start(), qPrintable(redis->error()));
        for (auto& worker : workers) {
            const Run run = finish(*worker, 120000);
            QVERIFY2(run.exit_code == 0, run.err.constData());
        }
        QStringList exported = exported_names(crawl_of(job));
        exported.sort();
        QCOMPARE(exported, catalogue_names());
        for (int page = 0; page < kPages; ++page) QVERIFY(log.hits().count("/cat/" + std::to_string(page)));
    }

    // Two workers, one host: the least time between two requests the server receives
    // is the job's delay. Arrival times carry each request's set-up, the scheduling of
    // two processes and the test server's dispatch to its threads: on a machine busy with
    // the rest of the suite they were seen up to 25 ms uneven. Workers that kept the
    // delay each on their own would interleave their requests far closer.
    void the_delay_holds_across_workers() {
        const QString job =
            job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0.2, "concurrency": 2, "per_host": 2, "max_pages": 10}));
        auto first = start_tool(worker_arguments(job));
        auto second = start_tool(worker_arguments(job));
        QCOMPARE(finish(*first).exit_code, 0);
        QCOMPARE(finish(*second).exit_code, 0);
        QVERIFY(log.hits().size() >= 10);
        QVERIFY2(log.least_gap() >= 160ms, QByteArray::number(qint64(log.least_gap().count())));
    }

    // --stop: every worker finishes or hands back what it holds and ends; the crawl is
    // left for later, nothing held by a worker that is gone.
    void stop_ends_every_worker() {
        const QString job = job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0.2, "concurrency": 1}));
        auto first = start_tool(worker_arguments(job));
        auto second = start_tool(worker_arguments(job));
        for (int i = 0; i < 1000 && log.hits().size() < 3; ++i) std::this_thread::sleep_for(10ms);
        QCOMPARE(tool({"--frontier", redis->address(), "--crawl", crawl_of(job), "--stop"}).exit_code, 0);
        const Run one = finish(*first, 20000);
        const Run two = finish(*second, 20000);
        QCOMPARE(one.exit_code, 0);
        QCOMPARE(two.exit_code, 0);
        const QJsonObject status = status_of(crawl_of(job));
        QVERIFY(status.value(QLatin1String("queued")).toInt() > 0);
        QCOMPARE(status.value(QLatin1String("in_flight")).toInt(), 0);
    }

    // SIGTERM: the worker hands back the pages it holds and ends soon after. Both workers
    // keep the default lease of a minute, so the second one finishes within the wait
    // below only because the pages were handed back, not taken over.
    void sigterm_hands_pages_back() {
        const QString job =
            job_file(site.url("/hold"), J({"follow": "a.f", "delay": 0, "concurrency": 8, "per_host": 8, "robots_txt": false}));
        auto worker = start_tool(worker_arguments(job));
        for (int i = 0; i < 1000 && slow_waiting.load() < kSlowPages; ++i) std::this_thread::sleep_for(10ms);
        QCOMPARE(slow_waiting.load(), kSlowPages);
        QElapsedTimer since_signal;
        since_signal.start();
        ::kill(pid_t(worker->processId()), SIGTERM);
        const Run stopped = finish(*worker, 20000);
        QVERIFY2(since_signal.elapsed() < 5000, QByteArray::number(since_signal.elapsed()));
        QCOMPARE(stopped.status, QProcess::CrashExit);  // ended as SIGTERM ends a program
        const QJsonObject status = status_of(crawl_of(job));
        QCOMPARE(status.value(QLatin1String("done")).toInt(), 1);
        QCOMPARE(status.value(QLatin1String("in_flight")).toInt(), 0);
        QCOMPARE(status.value(QLatin1String("queued")).toInt(), kSlowPages);
        release.store(true);
        auto heir = start_tool(worker_arguments(job));
        const Run finished = finish(*heir, 30000);
        QVERIFY2(finished.exit_code == 0 && finished.status == QProcess::NormalExit, finished.err.constData());
        QCOMPARE(exported_names(crawl_of(job)).size(), 1 + kSlowPages);
    }

    void a_different_job_is_refused() {
        const QString job = job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0, "max_pages": 1}));
        QCOMPARE(tool(worker_arguments(job, {"--crawl", "shared"})).exit_code, 0);
        const QString other = job_file(site.url("/cat/1"), J({"follow": "a.f", "delay": 0, "max_pages": 1}));
        const Run refused = tool(worker_arguments(other, {"--crawl", "shared"}));
        QCOMPARE(refused.exit_code, 2);
        QVERIFY2(refused.err.contains("--replace-job"), refused.err.constData());
        QVERIFY(item_names(refused.out).isEmpty());
        QCOMPARE(tool(worker_arguments(other, {"--crawl", "shared", "--replace-job"})).exit_code, 0);
    }

    void redis_absent_gives_the_message() {
        redis->stop();
        const QString job = job_file(site.url("/cat/0"), J({"follow": "a.f", "delay": 0}));
        QElapsedTimer clock;
        clock.start();
        const Run run = tool(worker_arguments(job));
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith("zimbrel-job: Cannot reach the crawl's Redis at " + redis->address().toUtf8() + ": "),
                 run.err.constData());
        QVERIFY(log.hits().empty());
    }
};

QTEST_GUILESS_MAIN(RedisWorkersTest)
#include "test_redis_workers.moc"
