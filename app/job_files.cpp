/*
 * Turns the scraper page's state into the JSON of a job file and back. On the way out, build_job
 * runs check_job on the plain inputs, merges the checked values and the extras into one JSON
 * object and has crawl::parse_job read its text, so a job built here has passed the file parser.
 * On the way back, page_job splits a parsed job into inputs and extras under the same keys.
 * read_fields puts the fields alone through that parser. No state is kept between calls, and a
 * JobFileError from the parser comes back as text.
 */
#include "app/job_files.h"

#include <QJsonDocument>

namespace zimbrel::app {

namespace {

const QString kSuffix = QStringLiteral(".zimbrel.json");

StartWarning invalid_job(const QString& message) { return {QStringLiteral("Invalid Job"), message}; }

QJsonObject crawl_json(const crawl::CrawlSettings& crawl) {
    return {
        {QStringLiteral("next"), crawl.next},
        {QStringLiteral("follow"), crawl.follow},
        {QStringLiteral("include"), QJsonArray::fromStringList(crawl.include)},
        {QStringLiteral("exclude"), QJsonArray::fromStringList(crawl.exclude)},
        {QStringLiteral("scope"), crawl.scope},
        {QStringLiteral("max_pages"), crawl.max_pages},
        {QStringLiteral("max_depth"), crawl.max_depth},
        {QStringLiteral("robots_txt"), crawl.robots_txt},
        {QStringLiteral("delay"), crawl.delay},
        {QStringLiteral("concurrency"), crawl.concurrency},
        {QStringLiteral("per_host"), crawl.per_host},
    };
}

}  // namespace

QString job_file_filter() { return QStringLiteral("Zimbrel jobs (*.zimbrel.json)"); }

// Only the ".json" ending counts, in any case: "shop" becomes "shop.zimbrel.json", while
// "shop.json" and "Shop.JSON" stay as chosen.
QString job_file_name(const QString& chosen) {
    if (chosen.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) return chosen;
    return chosen + kSuffix;
}

QString take_text(const FieldDefinition& field) {
    switch (field.take) {
    case FieldTake::text: return QStringLiteral("text");
    case FieldTake::html: return QStringLiteral("html");
    case FieldTake::attr: return QStringLiteral("attr:") + field.attribute;
    case FieldTake::url: return QStringLiteral("url:") + field.attribute;
    }
    // Reached only by a value outside the enumerators, which then reads as text.
    return QStringLiteral("text");
}

// An empty css or regex, a take of text and a false all are left out. A field "link" with css "a"
// that takes the url of "href" becomes name "link", css "a", take "url:href".
QJsonObject field_json(const FieldDefinition& field) {
    QJsonObject object{{QStringLiteral("name"), field.name}};
    if (!field.css.isEmpty()) object.insert(QStringLiteral("css"), field.css);
    if (field.take != FieldTake::text) object.insert(QStringLiteral("take"), take_text(field));
    if (!field.regex.isEmpty()) object.insert(QStringLiteral("regex"), field.regex);
    if (field.all) object.insert(QStringLiteral("all"), true);
    return object;
}

JobBuild build_job(const JobInputs& inputs, const JobExtras& extras, bool http_available, bool browser_available) {
    JobBuild build;
    const JobCheck check = check_job(inputs, http_available, browser_available);
    build.completed_url = check.completed_url;
    // completed_url is already set at this point, so the caller can update the URL box for a
    // refused job too.
    if (check.warning) {
        build.warning = check.warning;
        return build;
    }
    const ScrapeConfig& config = check.config;
    QJsonObject file{
        {QStringLiteral("zimbrel_job"), crawl::kJobFormatVersion},
        {QStringLiteral("method"), config.method},
        {QStringLiteral("selector_type"), config.selector_type},
        {QStringLiteral("selector"), config.selector},
        {QStringLiteral("use_headers"), config.use_headers},
        {QStringLiteral("follow_links"), config.follow_links},
        {QStringLiteral("max_depth"), config.max_depth},
        {QStringLiteral("delay"), config.delay},
    };
    // A single start URL is written as a string, several as an array with the checked URL first;
    // page_job splits the list in that order.
    if (extras.more_start_urls.isEmpty())
        file.insert(QStringLiteral("url"), config.url);
    else
        file.insert(QStringLiteral("url"), QJsonArray::fromStringList(QStringList{config.url} + extras.more_start_urls));
    if (!extras.fields.isEmpty()) file.insert(QStringLiteral("fields"), extras.fields);
    if (extras.crawl) file.insert(QStringLiteral("crawl"), *extras.crawl);
    // When parse_job throws, the assignment does not happen: build.job stays default-constructed
    // and must not be used while warning is set.
    try {
        build.job = crawl::parse_job(QJsonDocument(file).toJson(QJsonDocument::Compact));
    } catch (const crawl::JobFileError& error) {
        build.warning = invalid_job(error.message());
    }
    return build;
}

PageJob page_job(const crawl::JobDefinition& job) {
    PageJob page;
    const ScrapeConfig& config = job.config;
    // Start URLs a, b, c put a in the URL box and b, c in more_start_urls. If the list is empty,
    // config.url stands in and mid(1) below gives an empty list.
    page.inputs.url_text = job.start_urls.value(0, config.url);
    page.inputs.method_index = config.method == QLatin1String("browser") ? 1 : 0;
    page.inputs.selector_type_text = config.selector_type;
    page.inputs.selector_text = config.selector;
    page.inputs.use_headers = config.use_headers;
    page.inputs.follow_links = config.follow_links;
    page.inputs.max_depth = config.max_depth;
    page.inputs.delay = config.delay;
    for (const FieldDefinition& field : job.fields) page.extras.fields.append(field_json(field));
    if (job.crawl) page.extras.crawl = crawl_json(*job.crawl);
    page.extras.more_start_urls = job.start_urls.mid(1);
    return page;
}

FieldsRead read_fields(const QJsonArray& fields) {
    FieldsRead read;
    // No rows means no fields and no error, without asking the parser.
    if (fields.isEmpty()) return read;
    // The fields checked exactly as in a file, around a job that passes every other check.
    const QJsonObject file{
        {QStringLiteral("zimbrel_job"), crawl::kJobFormatVersion},
        {QStringLiteral("url"), QStringLiteral("http://localhost/")},
        {QStringLiteral("selector"), QStringLiteral("*")},
        {QStringLiteral("fields"), fields},
    };
    try {
        read.fields = crawl::parse_job(QJsonDocument(file).toJson(QJsonDocument::Compact)).fields;
    } catch (const crawl::JobFileError& error) {
        read.error = error.message();
    }
    return read;
}

}  // namespace zimbrel::app
