#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/job_checks.h"
#include "engine/crawl/job_file.h"

namespace zimbrel::app {

// "Zimbrel jobs (*.zimbrel.json)", the filter of the Open Job and Save Job dialogs.
QString job_file_filter();
// The name a saved job gets: as chosen, with ".zimbrel.json" added when it has no
// ".json" ending of its own.
QString job_file_name(const QString& chosen);

// What the scraper page holds beyond the inputs of a plain job, as the job file spells it.
struct JobExtras {
    QJsonArray fields;                // the Fields editor's rows; empty: none
    std::optional<QJsonObject> crawl;  // the Crawl group's settings while it is ticked
    QStringList more_start_urls;      // start URLs after the URL box's, from an opened file

    bool empty() const { return fields.isEmpty() && !crawl && more_start_urls.isEmpty(); }
};

// A job built from the page, or why it cannot be.
struct JobBuild {
    std::optional<QString> completed_url;  // as check_job gives it
    std::optional<StartWarning> warning;
    crawl::JobDefinition job;
};

// The start checks of a plain job first, with their own warnings; then the whole job is
// read as a job file would be, so that the window refuses what zimbrel-job refuses, with
// the same message naming the key ("Invalid Job" box).
JobBuild build_job(const JobInputs& inputs, const JobExtras& extras, bool http_available, bool browser_available);

// The job as the page shows it: the inputs of a plain job and the extras.
struct PageJob {
    JobInputs inputs;  // selector_type_text holds the key ("css", "xpath", "regex")
    JobExtras extras;
};
PageJob page_job(const crawl::JobDefinition& job);

// The fields alone, for trying them on the last fetched page; the error text names the
// field as a job file's would.
struct FieldsRead {
    std::vector<FieldDefinition> fields;
    QString error;
};
FieldsRead read_fields(const QJsonArray& fields);

// One field as the job file spells it, and back.
QJsonObject field_json(const FieldDefinition& field);
QString take_text(const FieldDefinition& field);

}  // namespace zimbrel::app
