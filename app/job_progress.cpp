#include "app/job_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

namespace zimbrel::app {

std::optional<LinkStep> link_step(const QString& progress_line) {
    static const QRegularExpression pattern(QStringLiteral("^Following link (\\d+)/(\\d+): "));
    const QRegularExpressionMatch match = pattern.match(progress_line);
    if (!match.hasMatch()) return std::nullopt;
    return LinkStep{match.captured(1).toInt(), match.captured(2).toInt()};
}

QString elapsed_text(qint64 milliseconds) { return QStringLiteral("%1 s").arg(milliseconds / 1000); }

int until_next_second(qint64 milliseconds) { return int(1000 - milliseconds % 1000); }

JobProgress::JobProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), step_(new QLabel(this)), elapsed_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    // The status bar puts kStatusSpacing between its items; the bar and its words are
    // spaced alike, and the last of them keeps that much from the window's corner.
    layout->setContentsMargins(0, 0, kStatusSpacing, 0);
    layout->setSpacing(kStatusSpacing);
    // As wide as what it shows, at the right end of the bar: the progress bar's own
    // wish to expand would otherwise pull it into the middle.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The words sit on the bar's middle line, whatever the font makes their height.
    layout->addWidget(bar_, 0, Qt::AlignVCenter);
    layout->addWidget(step_, 0, Qt::AlignVCenter);
    layout->addWidget(elapsed_, 0, Qt::AlignVCenter);
    bar_->setFixedWidth(120);
    bar_->setFixedHeight(14);
    // The step is told beside the bar: text on the bar would cross the edge of its fill.
    bar_->setTextVisible(false);
    // A single shot, set again for the next whole second each time: the count is read
    // from the clock, so a late tick never loses a second, and never shows one late.
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &JobProgress::show_elapsed);
    hide();
}

void JobProgress::start() {
    bar_->setRange(0, 0);
    step_->clear();
    step_->hide();
    clock_.start();
    running_ = true;
    show_elapsed();
    show();
}

void JobProgress::on_progress_line(const QString& line) {
    const std::optional<LinkStep> step = link_step(line);
    if (!step || step->count <= 0) return;
    bar_->setRange(0, step->count);
    bar_->setValue(step->index);
    step_->setText(QStringLiteral("link %1/%2").arg(step->index).arg(step->count));
    step_->show();
}

void JobProgress::finish() {
    running_ = false;
    tick_.stop();
    hide();
}

void JobProgress::show_elapsed() {
    const qint64 elapsed = clock_.elapsed();
    elapsed_->setText(elapsed_text(elapsed));
    if (running_) tick_.start(until_next_second(elapsed));
}

}  // namespace zimbrel::app
