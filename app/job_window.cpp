// The scraper page's record fields and crawl settings, and the job files that hold them
// with the rest of the page: building, starting, opening and saving such a job.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "app/crawl_group.h"
#include "app/fields_editor.h"
#include "app/job_files.h"
#include "app/zimbrel.h"
#include "engine/capabilities.h"
#include "engine/scraper_thread.h"

namespace {

// Plain text: the messages quote selectors, patterns and paths.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // exec returns once the box is closed, but events are still delivered meanwhile, so signals of
    // a running worker can arrive during this call.
    box.exec();
}

// The numbers are positions in selector_type_combo and must change with the order of its entries.
// Any key but "xpath" and "regex" gives entry 0.
int selector_type_index(const QString& key) {
    if (key == QLatin1String("xpath")) return 1;
    if (key == QLatin1String("regex")) return 2;
    return 0;
}

QString crawl_line(const zimbrel::crawl::CrawlSettings& crawl) {
    // The three texts fill %1 to %3 in one call. Each later arg fills the lowest marker still
    // left, so the calls must stay in the order max_pages, robots_txt, delay, concurrency.
    return QStringLiteral("Crawl: next %1, follow %2, scope %3, at most %4 pages, robots.txt %5, delay %6 s, "
                          "concurrency %7")
        .arg(crawl.next.isEmpty() ? QStringLiteral("-") : crawl.next,
             crawl.follow.isEmpty() ? QStringLiteral("-") : crawl.follow, crawl.scope)
        .arg(crawl.max_pages)
        .arg(crawl.robots_txt ? QStringLiteral("obeyed") : QStringLiteral("ignored"))
        .arg(crawl.delay)
        .arg(crawl.concurrency);
}

}  // namespace

// Creates the two editors that _job_extras and _show_job dereference, so it must run before
// either. The row is returned without a parent layout, for the caller to place; the stretches 3
// and 2 share the width at about 60 to 40.
QHBoxLayout* Zimbrel::_create_job_extras(QWidget* parent) {
    fields_editor = new zimbrel::app::FieldsEditor(parent);
    crawl_group = new zimbrel::app::CrawlGroup(parent);
    auto* row = new QHBoxLayout;
    row->addWidget(fields_editor, 3);
    row->addWidget(crawl_group, 2);
    return row;
}

zimbrel::app::JobExtras Zimbrel::_job_extras() const {
    zimbrel::app::JobExtras extras;
    extras.fields = fields_editor->fields();
    extras.crawl = crawl_group->crawl();
    // These come from the job opened last, not from an input, and go into each start and save
    // until another job is opened.
    extras.more_start_urls = more_start_urls_;
    return extras;
}

// Starts a job that has fields, crawl settings or further start URLs; _start_scraping comes here
// when _job_extras is not empty. The worker is launched last, when the log and the buttons already
// show the new job.
void Zimbrel::_start_job(const zimbrel::app::JobExtras& extras) {
    zimbrel::app::JobBuild build =
        zimbrel::app::build_job(_job_inputs(), extras, zimbrel::HTTP_AVAILABLE, zimbrel::BROWSER_AVAILABLE);
    if (build.completed_url) url_input->setText(*build.completed_url);
    if (build.warning) {
        show_box(this, QMessageBox::Warning, build.warning->title, build.warning->text);
        return;
    }
    const zimbrel::crawl::JobDefinition& job = build.job;
    _log(QString(60, QLatin1Char('=')));
    _log(QStringLiteral("Starting scrape: ") + job.start_urls.join(QStringLiteral(", ")));
    _log(QStringLiteral("Method: %1, Selector: %2").arg(job.config.method, job.config.selector_type));
    if (job.has_records()) {
        QStringList names;
        for (const zimbrel::FieldDefinition& field : job.fields) names.append(field.name);
        _log(QStringLiteral("Fields: ") + names.join(QStringLiteral(", ")));
    }
    if (job.crawl) _log(crawl_line(*job.crawl));

    _remember_url(job.config.url);
    _show_job_state(true, QStringLiteral("Scraping..."));
    // job refers to build.job, so each use of it has to come before this move.
    _run_worker(make_job_worker(std::move(build.job)));
}

void Zimbrel::_show_job(const zimbrel::crawl::JobDefinition& job) {
    const zimbrel::app::PageJob page = zimbrel::app::page_job(job);
    url_input->setText(page.inputs.url_text);
    method_combo->setCurrentIndex(page.inputs.method_index);
    use_headers_check->setChecked(page.inputs.use_headers);
    selector_type_combo->setCurrentIndex(selector_type_index(page.inputs.selector_type_text));
    selector_input->setText(page.inputs.selector_text);
    follow_links_check->setChecked(page.inputs.follow_links);
    max_depth_spin->setValue(page.inputs.max_depth);
    delay_spin->setValue(page.inputs.delay);
    // Assigned even when empty, so that start URLs left from a job opened earlier do not join this
    // one.
    more_start_urls_ = page.extras.more_start_urls;
    fields_editor->set_fields(page.extras.fields);
    crawl_group->set_crawl(page.extras.crawl);
}

void Zimbrel::_open_job() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Job"), QString(),
                                                      zimbrel::app::job_file_filter());
    if (path.isEmpty()) return;
    zimbrel::crawl::JobDefinition job;
    try {
        job = zimbrel::crawl::read_job_file(path);
    } catch (const zimbrel::crawl::JobFileError& error) {
        // The page stays as it was: a file that cannot run changes nothing.
        show_box(this, QMessageBox::Warning, QStringLiteral("Invalid Job"), error.message());
        return;
    }
    _show_job(job);
    _log(QStringLiteral("Job opened from ") + path);
    // With three start URLs the box shows the first and more_start_urls_ holds the other two; a
    // single one needs no notice.
    if (job.start_urls.size() > 1)
        _log(QStringLiteral("The job starts at %1 pages; the URL box shows the first, Start and Save Job keep all.")
                 .arg(job.start_urls.size()));
}

// Builds and checks the job before asking for a file name, so a refused job never reaches the
// dialog. As on a start, the URL box gets its completed URL even when the job is refused.
void Zimbrel::_save_job() {
    // Saved on any machine: whether a method's components are installed here says
    // nothing about the machine the job will run on.
    zimbrel::app::JobBuild build = zimbrel::app::build_job(_job_inputs(), _job_extras(), true, true);
    if (build.completed_url) url_input->setText(*build.completed_url);
    if (build.warning) {
        show_box(this, QMessageBox::Warning, build.warning->title, build.warning->text);
        return;
    }
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save Job"),
                                                        QStringLiteral("job.zimbrel.json"),
                                                        zimbrel::app::job_file_filter());
    // A cancelled dialog gives an empty name. It has to be caught before job_file_name, which
    // would make ".zimbrel.json" of it.
    if (chosen.isEmpty()) return;
    const QString path = zimbrel::app::job_file_name(chosen);
    try {
        zimbrel::crawl::write_job_file(build.job, path);
    } catch (const zimbrel::crawl::JobFileError& error) {
        show_box(this, QMessageBox::Critical, QStringLiteral("Save Job"), error.message());
        return;
    }
    _log(QStringLiteral("Job saved to ") + path);
}
