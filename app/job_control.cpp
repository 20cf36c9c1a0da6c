#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

#include "app/error_dialog.h"
#include "app/job_files.h"
#include "app/job_progress.h"
#include "app/live_selection.h"
#include "app/zimbrel.h"
#include "engine/capabilities.h"
#include "engine/scraper_thread.h"

namespace {

// The standard modal box with the window as parent, so the theme reaches it. The text
// is plain: error texts quote URLs and markup that must not be read as rich text.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

zimbrel::app::JobInputs Zimbrel::_job_inputs() const {
    zimbrel::app::JobInputs inputs;
    inputs.url_text = url_input->text();
    inputs.method_index = method_combo->currentIndex();
    inputs.selector_type_text = selector_type_combo->currentText();
    inputs.selector_text = selector_input->text();
    inputs.use_headers = use_headers_check->isChecked();
    inputs.follow_links = follow_links_check->isChecked();
    inputs.max_depth = max_depth_spin->value();
    inputs.delay = delay_spin->value();
    return inputs;
}

void Zimbrel::_show_job_state(bool running, const QString& status) {
    start_button->setEnabled(!running);
    stop_button->setEnabled(running);
    status_bar->showMessage(status);
}

void Zimbrel::_start_scraping() {
    if (const zimbrel::app::JobExtras extras = _job_extras(); !extras.empty()) {
        _start_job(extras);
        return;
    }
    const zimbrel::app::JobCheck check =
        zimbrel::app::check_job(_job_inputs(), zimbrel::HTTP_AVAILABLE, zimbrel::BROWSER_AVAILABLE);
    if (check.completed_url) url_input->setText(*check.completed_url);
    if (check.warning) {
        show_box(this, QMessageBox::Warning, check.warning->title, check.warning->text);
        return;
    }
    const zimbrel::ScrapeConfig& job = check.config;

    _log(QString(60, QLatin1Char('=')));
    _log(QStringLiteral("Starting scrape: ") + job.url);
    _log(QStringLiteral("Method: %1, Selector: %2").arg(job.method, job.selector_type));

    _remember_url(job.url);
    _show_job_state(true, QStringLiteral("Scraping..."));
    _launch_worker(job, check.completed_url.has_value());
}

void Zimbrel::_launch_worker(const zimbrel::ScrapeConfig& config, bool scheme_added) {
    _run_worker(make_worker(config), scheme_added ? config.url : QString());
}

void Zimbrel::_run_worker(zimbrel::ScraperThread* worker, const QString& added_to) {
    workers_.adopt(worker);
    scraper_thread = worker;
    const quint64 job = ++current_job_;

    // Console lines of every job reach the console, also those of a job superseded by a
    // newer one. Its completion and error do not: they would overwrite the newer job's
    // results, buttons and status.
    connect(worker, &zimbrel::ScraperThread::progress_update, this, &Zimbrel::_log);
    connect(worker, &zimbrel::ScraperThread::page_fetched, this,
            [this, job](const QString& url, const QByteArray& body, const QByteArray& content_type) {
                if (job == current_job_) live_selection_->keep_page(url, body, content_type);
            });
    connect(worker, &zimbrel::ScraperThread::progress_update, this, [this, job](const QString& line) {
        if (job == current_job_) job_progress_->on_progress_line(line);
    });
    // The job has ended when its thread has: after its final signal, also after an
    // XPath notice and the completion that follows it.
    connect(worker, &QThread::finished, this, [this, job] {
        if (job == current_job_) job_progress_->finish();
    });
    connect(worker, &zimbrel::ScraperThread::scrape_complete, this,
            [this, job](const zimbrel::ResultList& results) {
                if (job == current_job_) _on_scrape_complete(results);
            });
    connect(worker, &zimbrel::ScraperThread::error_occurred, this, [this, job, added_to](const QString& error) {
        const QString text = added_to.isEmpty() ? error : zimbrel::app::with_completion_hint(error, added_to);
        if (job == current_job_)
            _on_scrape_error(text);
        else
            _log(QStringLiteral("ERROR: ") + text);
    });
    job_progress_->start();
    worker->start();
}

void Zimbrel::_stop_scraping() {
    if (scraper_thread && scraper_thread->isRunning()) {
        _log(QStringLiteral("Stop requested \u2014 will finish after current request..."));
        scraper_thread->stop();
    }
    _show_job_state(false, QStringLiteral("Stopping..."));
}

void Zimbrel::_on_scrape_complete(const zimbrel::ResultList& results) {
    current_results = results;
    _update_results_table();
    _show_job_state(false, QStringLiteral("Complete - %1 results").arg(results.size()));
    tabs->setCurrentIndex(1);
}

void Zimbrel::_on_scrape_error(const QString& error) {
    const quint64 job = current_job_;
    _log(QStringLiteral("ERROR: ") + error);
    const zimbrel::app::ErrorDialogText dialog = zimbrel::app::classify_error(error);
    show_box(this, QMessageBox::Critical, dialog.title, dialog.message);
    // Worker signals are delivered while the box is open; if a newer job began meanwhile
    // the buttons and status are already that job's.
    if (job == current_job_) _show_job_state(false, QStringLiteral("Error"));
}
