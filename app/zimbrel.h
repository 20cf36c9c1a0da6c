#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>

#include "app/job_checks.h"
#include "app/job_workers.h"
#include "engine/crawl/job_file.h"
#include "engine/result_item.h"
#include "engine/scrape_config.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QStatusBar;
class QStringListModel;
class QTabWidget;
class QTableWidget;
class QTextEdit;

namespace zimbrel {
class ScraperThread;
}
namespace zimbrel::app {
class CrawlGroup;
class FieldsEditor;
struct JobExtras;
class JobProgress;
class LiveSelection;
}

// The workbench's one main window. All its members are defined in app/; the theme, the
// taskbar icons and the export actions hand the window to the free functions of ui/ and
// export/dialogs/ that do the work.
class Zimbrel : public QMainWindow {
    Q_OBJECT

public:
    Zimbrel();
    ~Zimbrel() override;

    // Worker of the current or last job; empty once that worker has finished and been
    // released.
    QPointer<zimbrel::ScraperThread> scraper_thread;
    zimbrel::ResultList current_results;

    QTabWidget* tabs = nullptr;
    QStatusBar* status_bar = nullptr;

    QLineEdit* url_input = nullptr;
    QComboBox* method_combo = nullptr;
    QCheckBox* use_headers_check = nullptr;
    QComboBox* selector_type_combo = nullptr;
    QLineEdit* selector_input = nullptr;
    QCheckBox* follow_links_check = nullptr;
    QSpinBox* max_depth_spin = nullptr;
    QSpinBox* delay_spin = nullptr;
    // Empty and folded unless the job has fields or is a crawl.
    zimbrel::app::FieldsEditor* fields_editor = nullptr;
    zimbrel::app::CrawlGroup* crawl_group = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QTextEdit* console_output = nullptr;

    QLabel* results_label = nullptr;
    QTableWidget* results_table = nullptr;

#ifdef Q_OS_WIN
    void* _ico_big = nullptr;    // HICON
    void* _ico_small = nullptr;  // HICON
#endif

    // Builds the worker of each job. Tests put a worker with shorter time-outs or a
    // stubborn one here; the program keeps the plain worker.
    std::function<zimbrel::ScraperThread*(zimbrel::ScrapeConfig)> make_worker;
    // The same for jobs with fields, a crawl or several start pages.
    std::function<zimbrel::ScraperThread*(zimbrel::crawl::JobDefinition)> make_job_worker;
    // How long closing the window waits for running workers before leaving them to end
    // on their own.
    std::chrono::milliseconds close_wait{5000};

public slots:
    void _log(const QString& message);
    void _start_scraping();
    void _stop_scraping();
    void _on_scrape_complete(const zimbrel::ResultList& results);
    void _on_scrape_error(const QString& error);
    void _update_results_table();
    void _clear_results();
    void _show_about();
    void _export_results();
    // File > Open Job... and Save Job...: the page to and from a job file.
    void _open_job();
    void _save_job();

protected:
    void showEvent(QShowEvent* event) override;
    // Never refuses the close; it only makes sure no job outlives the window unasked.
    void closeEvent(QCloseEvent* event) override;

private:
    void _setup_ui();
    void _create_menu_bar();
    void _create_scraper_tab();
    // The scraper page's parts, one builder each; they fill in the input members.
    QGroupBox* _create_url_group(QWidget* parent);
    QGroupBox* _create_method_group(QWidget* parent);
    QGroupBox* _create_selector_group(QWidget* parent);
    QGroupBox* _create_options_group(QWidget* parent);
    QHBoxLayout* _create_job_buttons(QWidget* parent);
    // The Fields editor and the Crawl group side by side.
    QHBoxLayout* _create_job_extras(QWidget* parent);
    QGroupBox* _create_console_group();
    void _create_results_tab();
    void _create_settings_tab();
    void _apply_theme();
    void _set_win32_icon();
    void _export_json();
    void _export_csv();
    void _export_sqlite();

    // Reads the scraper page's inputs as they stand.
    zimbrel::app::JobInputs _job_inputs() const;
    // `scheme_added`: the start check put "https://" in front of the typed URL.
    void _launch_worker(const zimbrel::ScrapeConfig& config, bool scheme_added = false);
    // `added_to`: the URL that the start check completed, for the hint in its errors.
    void _run_worker(zimbrel::ScraperThread* worker, const QString& added_to = QString());
    // What the page holds beyond a plain job's inputs; empty for a plain job.
    zimbrel::app::JobExtras _job_extras() const;
    // Start for a job with extras: built and checked as its job file would be.
    void _start_job(const zimbrel::app::JobExtras& extras);
    // Fills the page with a job, as Open Job does.
    void _show_job(const zimbrel::crawl::JobDefinition& job);
    // Start and Stop as the job state wants them, and the status message of that state.
    void _show_job_state(bool running, const QString& status);
    // The status-bar text about the selector on the last fetched page, and what feeds it.
    void _create_selection_feedback();
    void _selection_inputs_changed();
    // The URLs of earlier jobs, offered as completions of the URL box and kept per user.
    void _create_url_history();
    void _remember_url(const QString& url);

    // Every worker this window started that has not finished yet, the current one
    // included.
    zimbrel::app::JobWorkers workers_;
    // Serial number of the current job; signals of older jobs carry a smaller one.
    quint64 current_job_ = 0;
    // On the right of the status bar while the current job runs.
    zimbrel::app::JobProgress* job_progress_ = nullptr;
    // The last fetched page, and what the selector being written finds on it, shown on
    // the right of the status bar.
    zimbrel::app::LiveSelection* live_selection_ = nullptr;
    QLabel* selection_label_ = nullptr;
    QStringListModel* url_history_ = nullptr;
    // Start URLs after the first of an opened job, kept for Start and Save Job.
    QStringList more_start_urls_;
};
