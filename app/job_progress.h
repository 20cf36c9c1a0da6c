#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace zimbrel::app {

// The gap between the parts of the status bar's right side, in pixels: the one that
// QStatusBar itself keeps between its items.
inline constexpr int kStatusSpacing = 6;

// Which followed link a job is at, as its progress line "Following link {i}/{n}: {url}"
// says; nothing for any other line.
struct LinkStep {
    int index = 0;
    int count = 0;
    bool operator==(const LinkStep&) const = default;
};
std::optional<LinkStep> link_step(const QString& progress_line);

// "{n} s": the whole seconds a job has run.
QString elapsed_text(qint64 milliseconds);

// How long after `milliseconds` of a job the next whole second comes: the count is
// brought up to date then, so it turns as each second passes, not up to one late.
int until_next_second(qint64 milliseconds);

// The status-bar sign that a job is alive: a busy bar while it fetches, "link i/n" while
// it follows links, and the seconds since it started. Hidden while no job runs.
class JobProgress : public QWidget {
    Q_OBJECT

public:
    explicit JobProgress(QWidget* parent = nullptr);

    // A job has started: the bar is busy again and the seconds count from 0.
    void start();
    // One progress line of the running job.
    void on_progress_line(const QString& line);
    // The job has ended.
    void finish();

    QProgressBar* bar() const { return bar_; }
    QLabel* step() const { return step_; }
    QLabel* elapsed() const { return elapsed_; }

private:
    void show_elapsed();

    QProgressBar* bar_;
    QLabel* step_;
    QLabel* elapsed_;
    QTimer tick_;
    QElapsedTimer clock_;
    bool running_ = false;
};

}  // namespace zimbrel::app
