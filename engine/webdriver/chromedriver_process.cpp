#include "engine/webdriver/chromedriver_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <string>

#include "engine/webdriver/abandoned_folders.h"
#include "engine/webdriver/output_writers.h"
#include "engine/webdriver/running_drivers.h"
#include "engine/webdriver/webdriver_error.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace zimbrel::webdriver {

namespace {

using namespace std::chrono_literals;

constexpr int kPortTries = 3;
constexpr auto kHelpersEndLimit = 3s;
constexpr std::chrono::milliseconds kShutdownLimit = 5s;
// After a stop the user is waiting, and the driver's folder takes Chrome's profile with it
// whatever becomes of Chrome: a driver that does not leave at once is killed.
constexpr std::chrono::milliseconds kStoppedShutdownLimit = 300ms;
constexpr qsizetype kOutputShown = 1500;

#ifdef Q_OS_WIN
constexpr const char kProgramName[] = "chromedriver.exe";
#else
constexpr const char kProgramName[] = "chromedriver";
#endif

QString new_folder_template() {
#ifdef Q_OS_WIN
    // The Job Object ends the processes of a program killed outright, but not its folder.
    // Elsewhere the guard removes it.
    remove_abandoned_browser_folders(QDir::tempPath());
#endif
    return QDir(QDir::tempPath()).filePath(browser_folder_template());
}

// The path under which the driver answers: 128 random bits, so that a page, which can
// reach the driver's port with a plain GET (an <img>, say) that carries no Origin for the
// driver to refuse, cannot name any of its commands, /shutdown among them.
QString secret_url_base() {
    QString base(QLatin1Char('/'));
    for (int word = 0; word < 4; ++word)
        base += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return base;
}

// The folder of this program's executable, also before a QCoreApplication exists (the
// browser method's availability is settled then).
QString program_folder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size()) return {};
    return QFileInfo(QString::fromWCharArray(path.data(), int(length))).absolutePath();
#elif defined(Q_OS_LINUX)
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
#else
    return {};
#endif
}

bool taken_port(const QString& output) {
    return output.contains(QLatin1String("Address already in use")) ||
           output.contains(QLatin1String("port not available"), Qt::CaseInsensitive);
}

}  // namespace

int free_loopback_port() {
#ifdef Q_OS_WIN
    static const bool winsock_ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready) throw DriverFailure(QStringLiteral("ChromeDriver: cannot use sockets to pick a port"));
    using Socket = SOCKET;
    const auto close_socket = [](Socket s) { closesocket(s); };
    const Socket none = INVALID_SOCKET;
    int length = sizeof(sockaddr_in);
#else
    using Socket = int;
    const auto close_socket = [](Socket s) { ::close(s); };
    const Socket none = -1;
    socklen_t length = sizeof(sockaddr_in);
#endif
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == none) throw DriverFailure(QStringLiteral("ChromeDriver: cannot open a socket to pick a port"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close_socket(s);
    if (port == 0) throw DriverFailure(QStringLiteral("ChromeDriver: no free port on 127.0.0.1"));
    return port;
}

QString ChromeDriverProcess::locate() {
    // A driver shipped with the program is the one matched to it; it wins over PATH.
    if (const QString folder = program_folder(); !folder.isEmpty()) {
        const QFileInfo beside(QDir(folder).filePath(QLatin1String(kProgramName)));
        if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
}

bool chromedriver_found() { return !ChromeDriverProcess::locate().isEmpty(); }

QString ChromeDriverProcess::missing_text() {
#ifdef Q_OS_LINUX
    return QStringLiteral(
        "ChromeDriver not found: install Chromium and its ChromeDriver (on Debian: sudo apt-get install chromium "
        "chromium-driver), or put chromedriver on PATH or beside the program");
#else
    return QStringLiteral(
        "ChromeDriver not found: install ChromeDriver so that chromedriver is on PATH or beside the program");
#endif
}

ChromeDriverProcess::ChromeDriverProcess(CommandInterrupt* interrupt)
    : folder_(new_folder_template()),
      chrome_temp_(folder_.path()),
      output_(folder_.filePath(QStringLiteral("chromedriver.log"))),
      guard_(folder_.path(), output_, chrome_temp_.link()),
      interrupt_(interrupt) {
    if (!folder_.isValid())
        throw DriverFailure(QStringLiteral("ChromeDriver: cannot create a folder for its files in %1: %2")
                                .arg(QDir::tempPath(), folder_.errorString()));
    const QString program = locate();
    if (program.isEmpty()) {
        throw DriverFailure(missing_text());
    }
    // The port is free when picked but may be taken before the driver binds it; then the
    // driver exits at once and another port is tried.
    try {
        for (int attempt = 0; attempt < kPortTries; ++attempt) {
            if (start_on(program, free_loopback_port())) return;
        }
        throw DriverFailure(QStringLiteral("ChromeDriver could not listen on a free port of 127.0.0.1"));
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        end();
        throw;
    }
}

QString ChromeDriverProcess::output() const {
    QFile file(output_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromLocal8Bit(file.readAll()).trimmed();
    if (text.size() > kOutputShown) text = QStringLiteral("...") + text.right(kOutputShown);
    return text.replace(QLatin1Char('\n'), QLatin1String(" | "));
}

bool ChromeDriverProcess::start_on(const QString& program, int port) {
    // The driver's and Chrome's output goes to a file: a pipe that nobody reads during the
    // job would fill up with Chrome's log and stall the browser.
    process_.setProgram(program);
    // Commands sent from a page carry its Origin, which the driver refuses unless it is
    // this machine's; --allowed-origins is left at that default.
    const QString url_base = secret_url_base();
    process_.setArguments({QStringLiteral("--port=%1").arg(port), QStringLiteral("--url-base=") + url_base});
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(output_, QIODevice::Truncate);
    // ChromeDriver makes Chrome's profile in the temporary folder, and leaves part of it
    // there even when it exits on its own: in the driver's folder, it goes with the folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    environment.insert(QStringLiteral("TMP"), QDir::toNativeSeparators(folder_.path()));
    environment.insert(QStringLiteral("TEMP"), QDir::toNativeSeparators(folder_.path()));
#else
    environment.insert(QStringLiteral("TMPDIR"), chrome_temp_.path());
#endif
    process_.setProcessEnvironment(environment);
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    process_.setChildProcessModifier([parent] {
        // A process group of its own: Chrome and its helpers inherit it, and one signal to
        // the group reaches them all.
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // Covers the moments before the guard knows the group. The signal comes when the
        // starting thread ends, hence the one-thread rule of this class.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
#endif
    });
#endif
    process_.start(QIODevice::ReadOnly);
    helpers_may_run_ = true;
    if (!process_.waitForStarted(10'000)) {
        throw DriverFailure(
            QStringLiteral("ChromeDriver could not be started (%1): %2").arg(program, process_.errorString()));
    }
#ifdef Q_OS_WIN
    // Chrome is started only for a session, so nothing escapes before the driver is in.
    if (!job_) {
        job_.reset(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_) SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (job_) {
        if (HANDLE driver = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process_.processId()))) {
            AssignProcessToJobObject(job_.get(), driver);
            CloseHandle(driver);
        }
    }
#endif

    auto endpoint = std::make_unique<JsonEndpoint>(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(url_base));
    endpoint->interrupt_with(interrupt_);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (interrupt_ && interrupt_->interrupted()) throw CommandInterrupted();
        try {
            const QJsonValue status = endpoint->get(QStringLiteral("/status"), 2s);
            if (status.toObject().value(QLatin1String("ready")).toBool()) {
                endpoint_ = std::move(endpoint);
                registered_pid_ = process_.processId();
                register_driver(registered_pid_);
                guard_.watch_group(registered_pid_);
                return true;
            }
        } catch (const CommandInterrupted&) {
            throw;
        } catch (const WebDriverError&) {
            // Not listening yet.
        }
        // Doubles as the pause between polls.
        if (process_.waitForFinished(50)) {
            const QString said = output();
            if (taken_port(said)) return false;
            throw DriverFailure(QStringLiteral("ChromeDriver exited before it was ready (exit code %1): %2")
                                    .arg(process_.exitCode())
                                    .arg(said.isEmpty() ? process_.errorString() : said));
        }
        if (clock.elapsed() > kDriverReadyLimit.count()) {
            const QString said = output();
            end();
            throw DriverFailure(QStringLiteral("ChromeDriver did not become ready within %1 seconds%2")
                                    .arg(kDriverReadyLimit.count() / 1000)
                                    .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
        }
    }
}

void ChromeDriverProcess::note_helpers() {
    if (!helpers_may_run_) return;
    const std::vector<ProcessStart> now = output_writers(output_);
    helpers_seen_.insert(helpers_seen_.end(), now.begin(), now.end());
}

void ChromeDriverProcess::end() noexcept {
    // Before anything can reap the driver, so that its pid is not signalled once reused.
    if (registered_pid_ > 0) {
        unregister_driver(registered_pid_);
        registered_pid_ = 0;
    }
    const bool stopped = interrupt_ && interrupt_->interrupted();
    // A driver still inside a command that a stop cut short answers nothing else until
    // that command is done, which may be never.
    const bool busy = endpoint_ && endpoint_->cut_short();
    // The endpoint stays: a session that outlives this call then fails cleanly with "did
    // not answer" instead of touching a freed object. Its last commands are this end's.
    if (endpoint_) endpoint_->interrupt_with(nullptr);
    note_helpers();
    if (process_.state() != QProcess::NotRunning) {
        const std::chrono::milliseconds patience = stopped ? kStoppedShutdownLimit : kShutdownLimit;
        // ChromeDriver deletes the profile folder it made for Chrome only when it exits on
        // its own; its shutdown command also closes any browser still open.
        if (endpoint_ && !busy) {
            try {
                endpoint_->get(QStringLiteral("/shutdown"), patience);
            } catch (...) {
            }
        }
        if (busy || !process_.waitForFinished(int(patience.count()))) {
#ifdef Q_OS_UNIX
            // The driver is not reaped yet (that happens in waitForFinished below), so its
            // pid still names its process group and cannot have been reused.
            if (const qint64 pid = process_.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
#endif
#ifdef Q_OS_WIN
            if (job_) TerminateJobObject(job_.get(), 1);
#endif
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }
    // Chrome's processes may take a moment to exit after the driver, and its crash
    // handlers live outside the driver's group; the job is over only when they are gone.
    if (helpers_may_run_) {
        helpers_may_run_ = false;
        end_output_writers(output_, stopped ? 0ms : kHelpersEndLimit, helpers_seen_);
    }
#ifdef Q_OS_WIN
    job_.reset();
#endif
    folder_.remove();
    chrome_temp_.remove();
    // Only now: until here, a death of this program still leaves the guard to clean up.
    guard_.stand_down();
}

#ifdef Q_OS_WIN
void ChromeDriverProcess::JobCloser::operator()(void* job) const noexcept { CloseHandle(job); }
#endif

}  // namespace zimbrel::webdriver
