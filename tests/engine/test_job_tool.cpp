// zimbrel-job as a user runs it: its flags, one JSON line per signal in order, and its exit
// codes, against a local server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/fixtures/small_disk.h"
#include "tests/fixtures/test_server.h"

using zimbrel::testing::TestServer;

// One in-process server answers all the jobs here, and each case runs the built tool as a child
// process against it. Most cases go through run_tool and signals_of, which turn its output into
// short strings to compare. The second run in export_onto_a_full_disk uses QProcess directly to
// read standard error, and quit_during_the_export uses spawn_tool so that it can choose when to
// read.
class TestJobTool : public QObject {
    Q_OBJECT

    TestServer server;

    // An exit code of -1 means that the tool did not exit by itself, so it matches none of the
    // codes 0, 1 and 2 that the cases expect.
    struct Run {
        int exit_code = -1;
        QList<QByteArray> lines;
    };

    static Run run_tool(const QStringList& args) {
        QProcess tool;
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL), args);
        if (!tool.waitForFinished(30'000)) tool.kill();
        Run run;
        run.exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        const QByteArray out = tool.readAllStandardOutput();
        // The final newline is cut first, or split would add an empty last line: "a\nb\n" gives
        // "a" and "b". Empty output is left as an empty list, since splitting it would give one
        // empty line.
        if (!out.isEmpty()) run.lines = out.chopped(out.endsWith('\n') ? 1 : 0).split('\n');
        return run;
    }

    // Each line as "signal: text", or "scrape_complete: N items"; "not JSON" otherwise.
    static QStringList signals_of(const QList<QByteArray>& lines) {
        QStringList out;
        for (const QByteArray& line : lines) {
            // A line that does not parse gives an empty object and so an empty name, with no
            // separate error check. JSON without a "signal" string takes the same path and is
            // reported as "not JSON" too.
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString name = o.value(QLatin1String("signal")).toString();
            if (name.isEmpty())
                out << QStringLiteral("not JSON: ") + QString::fromUtf8(line);
            else if (name == QLatin1String("scrape_complete"))
                out << QStringLiteral("scrape_complete: %1 items").arg(o.value(QLatin1String("items")).toArray().size());
            else
                out << name + QStringLiteral(": ") + o.value(QLatin1String("text")).toString();
        }
        return out;
    }


    // The tool started with its standard output on a pipe that the test reads when it
    // chooses, so that the tool can be held in the middle of a line.
    static pid_t spawn_tool(const QStringList& args, int& out) {
        int pipe_fds[2];
        // Close-on-exec on both ends keeps the tool from inheriting the read end, or the write end
        // under its original number.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
        // These arrays own the bytes that argv points into, so the list must be complete before
        // argv is built and must outlive the spawn.
        QList<QByteArray> words{QByteArrayLiteral(ZIMBREL_JOB_TOOL)};
        for (const QString& arg : args) words << arg.toLocal8Bit();
        std::vector<char*> argv;
        for (QByteArray& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy made by dup2 does not carry close-on-exec, so standard output stays open in the
        // tool when the original descriptor closes.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        pid_t pid = -1;
        // posix_spawn returns its error number instead of setting errno; a failure is passed on as
        // pid -1.
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        // The caller owns this read end and must close it, and must reap the pid. The end of the
        // output can show here only because the parent's own write end is closed above.
        out = pipe_fds[0];
        return pid;
    }

    // Reads `fd` into `seen` until it holds `wanted` (true) or the end comes (false).
    static bool read_until(int fd, QByteArray& seen, const QByteArray& wanted) {
        char block[4096];
        // The search covers all that has been read so far, because `wanted` may be split over two
        // reads. Bytes that follow it stay in `seen`, so a later call with the same buffer misses
        // nothing.
        while (!seen.contains(wanted)) {
            pollfd ready{fd, POLLIN, 0};
            // The 30 s apply to each wait, not to the whole call; running out of time counts as
            // the end.
            if (::poll(&ready, 1, 30'000) <= 0) return false;
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            seen.append(block, n);
        }
        return true;
    }

private slots:
    void initTestCase() {
        auto& s = server.server();
        s.Get("/list", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<ul><li class="a" id="x">One</li><li>Two</li></ul>)", "text/html");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // The wait of 800 ms leaves room for the row that stops the job after 200 ms, while the
        // fetch is still waiting for its answer.
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            res.set_content("<li>late</li>", "text/html");
        });
        s.Get("/fifty", [](const httplib::Request&, httplib::Response& res) {
            std::string page = "<ul>";
            for (int i = 0; i < 50; ++i) page += "<li class=\"entry\">Entry number " + std::to_string(i) + " of the list</li>";
            res.set_content(page + "</ul>", "text/html");
        });
        // A completion line of about a megabyte: more than a pipe holds.
        s.Get("/thousands", [](const httplib::Request&, httplib::Response& res) {
            std::string page = "<ul>";
            for (int i = 0; i < 4000; ++i) page += "<li class=\"entry\">Entry number " + std::to_string(i) + " of the list</li>";
            res.set_content(page + "</ul>", "text/html");
        });
        server.start();
    }

    void runs_one_job_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("expected");
        const QString list = server.url("/list"), missing = server.url("/missing"), slow = server.url("/slow");
        const QStringList list_opening{"progress_update: Starting scrape of " + list + "...",
                                       "progress_update: Fetching " + list + "...", "progress_update: Parsing HTML..."};
        QTest::newRow("completes") << QStringList{"--url", list, "--selector", "li"} << 0
            << list_opening + QStringList{"progress_update: Scrape complete! Found 2 items.", "scrape_complete: 2 items"};
        QTest::newRow("fails") << QStringList{"--url", missing, "--selector", "li"} << 1
            << QStringList{"progress_update: Starting scrape of " + missing + "...",
                           "progress_update: Fetching " + missing + "...",
                           "error_occurred: Scraping error: HTTP 404 Not Found"};
        // An error_occurred line does not by itself mean failure: here the job goes on to complete
        // with 0 items, and the exit code is 0.
        QTest::newRow("xpath notice, then completion")
            << QStringList{"--url", list, "--selector-type", "xpath", "--selector", "//li"} << 0
            << list_opening + QStringList{"error_occurred: XPath selectors work with the Browser method only. Switch the "
                                          "method to Browser to use XPath, or use a CSS selector with the HTTP method.",
                                          "progress_update: Scrape complete! Found 0 items.", "scrape_complete: 0 items"};
        // A stopped job still ends with a scrape_complete line and exit code 0, so a reader of the
        // output can wait for that line in this case too.
        QTest::newRow("stopped during the fetch") << QStringList{"--url", slow, "--selector", "li", "--stop-after-ms", "200"} << 0
            << QStringList{"progress_update: Starting scrape of " + slow + "...", "progress_update: Fetching " + slow + "...",
                           "progress_update: Stopped.", "scrape_complete: 0 items"};
        // The flag parser lets an unknown method through; the job starts and then fails, which
        // gives exit code 1 and not 2.
        QTest::newRow("unknown method") << QStringList{"--url", list, "--method", "ftp"} << 1
            << QStringList{"progress_update: Starting scrape of " + list + "...",
                           "error_occurred: Scraping error: Selected method not available"};
        // Arguments refused before a job starts give exit code 2 and nothing on standard output,
        // hence the empty lists in this row and the next four.
        QTest::newRow("depth out of range") << QStringList{"--url", list, "--max-depth", "6"} << 2 << QStringList{};
        QTest::newRow("delay not a number") << QStringList{"--url", list, "--delay", "soon"} << 2 << QStringList{};
        QTest::newRow("unknown flag") << QStringList{"--url", list, "--depth", "2"} << 2 << QStringList{};
        QTest::newRow("stray argument") << QStringList{"--url", list, "extra"} << 2 << QStringList{};
        QTest::newRow("unknown export format") << QStringList{"--url", list, "--export", "xml", "out.xml"} << 2 << QStringList{};
        QTest::newRow("help-all starts no job") << QStringList{"--url", list, "--help-all"} << 0 << QStringList{};
    }
    void runs_one_job() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QFETCH(QStringList, expected);
        const Run run = run_tool(args);
        QCOMPARE(run.exit_code, exit_code);
        const QStringList got = signals_of(run.lines);
        // Exit code 0 with nothing expected marks the help row. The rows with exit code 2 also
        // expect nothing, but they go to the comparison below, which demands empty output.
        if (exit_code == 0 && expected.isEmpty()) {
            // Help text only: no line is a signal.
            QVERIFY(!got.isEmpty());
            for (const QString& line : got) QVERIFY2(line.startsWith(QLatin1String("not JSON")), qPrintable(line));
        } else {
            QCOMPARE(got, expected);
        }
    }

    // On a disk that is really full the export fails with the system's words and exit 1,
    // and the file it would have replaced is as it was.
    void export_onto_a_full_disk_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        // JSON and CSV exports are expected to show the system's text for ENOSPC, while SQLite
        // reports a full disk in words of its own.
        QTest::newRow("json") << "json" << qt_error_string(ENOSPC);
        QTest::newRow("csv") << "csv" << qt_error_string(ENOSPC);
        QTest::newRow("sqlite") << "sqlite" << "database or disk is full";
    }
    void export_onto_a_full_disk() {
        QFETCH(QString, format);
        QFETCH(QString, message);
        zimbrel::testing::SmallDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable("cannot mount a small tmpfs here: " + disk.refusal()));
        const QString path = disk.path("out." + format);
        // The first export runs while there is still room, so that the second has a complete file
        // to replace.
        QCOMPARE(run_tool({"--url", server.url("/list"), "--selector", "li", "--export", format, path}).exit_code, 0);
        QFile old_file(path);
        QVERIFY(old_file.open(QIODevice::ReadOnly));
        const QByteArray old = old_file.readAll();
        old_file.close();
        disk.leave_room(4 * 1024);

        QProcess tool;
        // run_tool keeps standard output only, and the message looked for here is on standard
        // error.
        tool.start(QStringLiteral(ZIMBREL_JOB_TOOL), {"--url", server.url("/fifty"), "--selector", "li", "--export", format, path});
        QVERIFY(tool.waitForFinished(30'000));
        QCOMPARE(tool.exitCode(), 1);
        const QString error = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
        // Opening by path again reads whatever file now has that name, so a replacement put in its
        // place would show as well as a change to the old one.
        QVERIFY(old_file.open(QIODevice::ReadOnly));
        QCOMPARE(old_file.readAll(), old);
    }

    // Asked to quit once the job is complete, the tool ends as the signal ends a program and
    // leaves the file it would have replaced as it was: held while it prints the items
    // (before the export), or while it writes the export into a pipe.
    void quit_during_the_export_data() {
        QTest::addColumn<bool>("into_a_pipe");
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM while the items are printed") << false << int(SIGTERM);
        QTest::newRow("SIGINT while the items are printed") << false << int(SIGINT);
        QTest::newRow("SIGTERM while the export is written") << true << int(SIGTERM);
        QTest::newRow("SIGHUP while the export is written") << true << int(SIGHUP);
    }
    void quit_during_the_export() {
        QFETCH(bool, into_a_pipe);
        QFETCH(int, signal_number);
        QTemporaryDir dir;
        const QString path = dir.filePath(into_a_pipe ? "pipe" : "out.json");
        const QByteArray old = "earlier export\n";
        int export_reader = -1;
        if (into_a_pipe) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            // Without O_NONBLOCK this open would wait for a writer, and the tool that will write
            // has not been started yet. Having the reader open also lets the tool's own open for
            // writing go through.
            export_reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(export_reader >= 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), old.size());
        }
        int out = -1;
        const pid_t tool = spawn_tool({"--url", server.url("/thousands"), "--selector", "li", "--export", "json", path}, out);
        QVERIFY(tool > 0);
        QByteArray printed;
        // Only the start of the completion line is awaited. The rest is more than the pipe holds,
        // so the tool is stuck in that write and has not reached the export.
        QVERIFY(read_until(out, printed, R"({"signal": "scrape_complete")"));
        if (into_a_pipe) {
            // The whole line is out; the export, far larger than the pipe holds, waits.
            QVERIFY(read_until(out, printed, "}]}\n"));
            // Data in the pipe proves that the export has begun, so the signal arrives in the
            // middle of it. Reading at once could return 0, which looks like the end, if the tool
            // had not opened the pipe yet.
            pollfd ready{export_reader, POLLIN, 0};
            QCOMPARE(::poll(&ready, 1, 30'000), 1);
        }
        QCOMPARE(::kill(tool, signal_number), 0);
        // Everything read to its end lets the tool go on, however it goes on.
        QByteArray rest;
        // The text does not occur in the output, so the call reads on to the end of the stream;
        // its result does not matter.
        read_until(out, rest, "never sent");
        ::close(out);
        if (into_a_pipe) {
            read_until(export_reader, rest, "never sent");
            ::close(export_reader);
        }
        int status = 0;
        // This wait has no time limit, so both pipes are drained first: a tool blocked in a write
        // could not end.
        QCOMPARE(::waitpid(tool, &status, 0), tool);
        // A tool that caught the signal and then exited with a code, even 143 for SIGTERM (128 +
        // 15), would fail here: the signal itself has to end it.
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
        QCOMPARE(WTERMSIG(status), signal_number);
        if (!into_a_pipe) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        }
        // The target must be the only entry left, so a temporary file from the unfinished export
        // would fail the test, hidden or not. QDir::System is needed for the named pipe to be
        // listed at all.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(path).fileName()});
    }

    // The items line carries every item with its keys in record order.
    void items_keep_their_key_order() {
        // "li.a" matches just the first entry, the one with both a class and an id, so the order
        // of the attribute keys can be checked too.
        const Run run = run_tool({"--url", server.url("/list"), "--selector", "li.a"});
        QCOMPARE(run.exit_code, 0);
        const QByteArray last = run.lines.last();
        // The raw bytes are compared because QJsonObject sorts its keys, and parsing the line
        // would lose the order under test.
        QVERIFY2(last.startsWith(R"({"signal": "scrape_complete", "items": [{"tag": "li", "text": "One", "html": )"),
                 last.constData());
        // A missing key gives -1, which breaks the rising chain below: with no timestamp, url <
        // stamp is false.
        const qsizetype url = last.indexOf(R"("url": )"), stamp = last.indexOf(R"("timestamp": )");
        const qsizetype cls = last.indexOf(R"("attr_class": "a")"), id = last.indexOf(R"("attr_id": "x")");
        QVERIFY2(url > 0 && url < stamp && stamp < cls && cls < id, last.constData());
    }
};

QTEST_GUILESS_MAIN(TestJobTool)
#include "test_job_tool.moc"
