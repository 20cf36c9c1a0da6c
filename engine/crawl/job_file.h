#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/failure.h"
#include "engine/records.h"
#include "engine/scrape_config.h"

namespace zimbrel::crawl {

// A job file that cannot run: the text names the key and what was expected, as in
// "crawl.concurrency": expected a number from 1 to 64, got "eight".
class JobFileError : public Failure {
public:
    using Failure::Failure;
};

// The pages to visit beyond the start pages, and how politely.
struct CrawlSettings {
    QString next;    // selector of pagination links: a page reached by one keeps its depth
    QString follow;  // selector of links to other pages: one step deeper
    QStringList include;
    QStringList exclude;
    QString scope = QStringLiteral("same-host");  // "same-host", "same-domain" or "any"
    int max_pages = 1000;  // pages fetched, the start pages included; robots.txt is no page
    int max_depth = 10;    // follow steps from a start page
    bool robots_txt = true;
    double delay = 1.0;    // seconds between two requests to one host
    int concurrency = 8;   // requests in flight in total, 1 to 64
    int per_host = 1;      // requests in flight to one host
    bool operator==(const CrawlSettings&) const = default;
};

inline constexpr int kJobFormatVersion = 1;

// A whole job as the job file holds it. With neither fields nor crawl and one start URL
// it is exactly the job the window's inputs describe.
struct JobDefinition {
    ScrapeConfig config;    // config.url is the first start URL
    QStringList start_urls;  // at least one
    std::vector<FieldDefinition> fields;
    std::optional<CrawlSettings> crawl;

    bool has_records() const { return !fields.empty(); }
    // Whether the job needs the crawl engine rather than the single-page worker.
    bool is_crawl() const { return crawl.has_value() || has_records() || start_urls.size() > 1; }
    bool operator==(const JobDefinition&) const = default;
};

// Reads a job file's text. Throws JobFileError; checks every key, so that nothing is
// fetched for a file that would fail later.
JobDefinition parse_job(const QByteArray& json);
// The file at path, read and parsed; a file that cannot be read is a JobFileError too.
JobDefinition read_job_file(const QString& path);
// The job as a file: keys in the documented order, fields and crawl only when present,
// UTF-8, indented. parse_job(job_json(job)) == job.
QByteArray job_json(const JobDefinition& job);
// Writes job_json to path, replacing the file only once the new one is complete.
void write_job_file(const JobDefinition& job, const QString& path);

}  // namespace zimbrel::crawl
