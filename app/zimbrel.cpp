#include "app/zimbrel.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/identity.h"
#include "app/job_progress.h"
#include "engine/scraper_thread.h"

namespace {

// Hovering a menu entry sends the window a status tip. None of our entries has one, and
// QMainWindow would show the empty tip in the status bar, wiping the message of the last
// job until the next one; so status tips never reach the window.
class KeepStatusMessage : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StatusTip; }
};

}  // namespace

Zimbrel::Zimbrel() : QMainWindow(nullptr) {
    setWindowTitle(QStringLiteral("%1 v%2").arg(QLatin1String(zimbrel::APP_NAME), QLatin1String(zimbrel::VERSION)));
    if (const QString icon = zimbrel::resource_path(QStringLiteral("icon.ico")); QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    setMinimumSize(800, 600);
    resize(1200, 800);

    make_worker = [](zimbrel::ScrapeConfig config) { return new zimbrel::ScraperThread(std::move(config)); };
    make_job_worker = [](zimbrel::crawl::JobDefinition job) { return new zimbrel::ScraperThread(std::move(job)); };

    installEventFilter(new KeepStatusMessage(this));
    _setup_ui();
    _apply_theme();
}

Zimbrel::~Zimbrel() {
    // A window destroyed without being closed (a test, an aborted start-up) must not leave
    // a worker reporting to nowhere either.
    ++current_job_;
    workers_.stop_all(close_wait);
    // The completer watches the URL box's focus, and the box gives up its focus while it
    // is being destroyed, when it is no longer a line edit; with the list open that ends
    // in a crash. Detached here, the completer lets the box go quietly.
    url_input->setCompleter(nullptr);
}

void Zimbrel::closeEvent(QCloseEvent* event) {
    // Late signals of the jobs cut short here belong to no visible job any more: a
    // completion would flip pages of a closed window and an error would open a box.
    ++current_job_;
    job_progress_->finish();
    workers_.stop_all(close_wait);
    QMainWindow::closeEvent(event);
}

void Zimbrel::_setup_ui() {
    _create_menu_bar();

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* title = new QLabel(QLatin1String(zimbrel::APP_NAME), central);
    QFont title_font(QStringLiteral("Courier"), 24);
    title_font.setWeight(QFont::Bold);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(50);
    layout->addWidget(title);

    tabs = new QTabWidget(central);
    layout->addWidget(tabs, 1);

    _create_scraper_tab();
    _create_url_history();
    _create_results_tab();
    _create_settings_tab();

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    status_bar->showMessage(QStringLiteral("Ready"));
    _create_selection_feedback();
    job_progress_ = new zimbrel::app::JobProgress(status_bar);
    status_bar->addPermanentWidget(job_progress_);
}

void Zimbrel::_create_menu_bar() {
    QMenuBar* bar = menuBar();

    QMenu* file_menu = bar->addMenu(QStringLiteral("&File"));
    auto* open_job_action = new QAction(QStringLiteral("Open Job..."), this);
    connect(open_job_action, &QAction::triggered, this, &Zimbrel::_open_job);
    file_menu->addAction(open_job_action);
    auto* save_job_action = new QAction(QStringLiteral("Save Job..."), this);
    connect(save_job_action, &QAction::triggered, this, &Zimbrel::_save_job);
    file_menu->addAction(save_job_action);
    file_menu->addSeparator();
    auto* export_action = new QAction(QStringLiteral("&Export Results"), this);
    connect(export_action, &QAction::triggered, this, &Zimbrel::_export_results);
    file_menu->addAction(export_action);
    file_menu->addSeparator();
    auto* exit_action = new QAction(QStringLiteral("E&xit"), this);
    connect(exit_action, &QAction::triggered, this, &QWidget::close);
    file_menu->addAction(exit_action);

    QMenu* help_menu = bar->addMenu(QStringLiteral("&Help"));
    auto* about_action = new QAction(QStringLiteral("&About"), this);
    connect(about_action, &QAction::triggered, this, &Zimbrel::_show_about);
    help_menu->addAction(about_action);
}
