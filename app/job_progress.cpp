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

JobProgress::JobProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), step_(new QLabel(this)), elapsed_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    layout->addWidget(step_);
    layout->addWidget(elapsed_);
    bar_->setFixedWidth(120);
    bar_->setMaximumHeight(16);
    // The step is told beside the bar: text on the bar would cross the edge of its fill.
    bar_->setTextVisible(false);
    // The count is read from the clock on every tick, so a late tick never loses a second.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &JobProgress::show_elapsed);
    hide();
}

void JobProgress::start() {
    bar_->setRange(0, 0);
    step_->clear();
    step_->hide();
    clock_.start();
    show_elapsed();
    tick_.start();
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
    tick_.stop();
    hide();
}

void JobProgress::show_elapsed() { elapsed_->setText(elapsed_text(clock_.elapsed())); }

}  // namespace zimbrel::app
