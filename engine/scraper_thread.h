#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>

#include "engine/crawl/job_file.h"
#include "engine/http/http_session.h"
#include "engine/item_bounds.h"
#include "engine/result_item.h"
#include "engine/scrape_config.h"

namespace zimbrel::css {
class Selector;
}
namespace zimbrel::webdriver {
class CommandInterrupt;
}

namespace zimbrel {

// Runs one scrape job on a thread of its own. The GUI thread touches it only through the
// constructor, start(), isRunning() and stop(); everything else runs on the worker thread.
class ScraperThread : public QThread {
    Q_OBJECT

public:
    explicit ScraperThread(ScrapeConfig config);
    // A job file's job: with fields, a crawl or several start pages it runs as a crawl
    // and completes with every record; otherwise exactly as the job of its config.
    explicit ScraperThread(crawl::JobDefinition job);
    ~ScraperThread() override;

    // Asks the job to end at its next check point, closes the current HTTP session, which
    // cuts a running fetch short, and ends the WebDriver command under way, if any.
    // Returns at once; safe to call repeatedly.
    void stop();

    const ScrapeConfig config;
    const crawl::JobDefinition job_definition;

    // Time-outs of every HTTP session this worker makes. Tests shorten them; set before
    // start().
    http::Timeouts session_timeouts;

    // The memory that the items of the job may take in all. Tests lower it; set before
    // start().
    std::int64_t item_limit_bytes = ItemBudget::kJobLimitBytes;

signals:
    void progress_update(const QString& text);
    void scrape_complete(const zimbrel::ResultList& results);
    void error_occurred(const QString& text);
    // The job's own page as the HTTP method fetched it, before it is parsed; once per job,
    // never for followed links or the browser method. The window keeps it to try
    // selectors on.
    void page_fetched(const QString& url, const QByteArray& body, const QByteArray& content_type);

protected:
    void run() override;

    // One 0.1-second slice of a wait. Tests count the slices through it.
    virtual void _sleep_slice();

public:
    // The operations below run on the worker thread only; they are public so that tests
    // can drive a single step.
    bool _stopped() const;
    std::shared_ptr<http::HttpSession> _make_session(bool use_headers);
    ResultList _scrape_with_http(const QString& url, const QString& selector_type,
                                 const QString& selector, bool use_headers);
    ResultList _scrape_with_browser(const QString& url, const QString& selector_type,
                                    const QString& selector);
    ResultList _follow_links(const ResultList& initial_results, int max_depth, int delay);
    // The job's records or items from its start pages and the pages its crawl reaches.
    ResultList _scrape_crawl();

private:
    void end_with_failure(const QString& text);
    const css::Selector& compiled_selector(const QString& selector);
    ResultList follow_level(const ResultList& links, int delay, QSet<QString>* fetched, bool* halted);
    // What the items of a page may take: the stop flag and what is left of the job's budget.
    ItemBounds item_bounds();

    // Made with the worker and kept for its life, so that stop() never races its creation.
    const std::unique_ptr<webdriver::CommandInterrupt> browser_interrupt_;
    // Whether page_fetched has been sent.
    bool page_handed_ = false;
    mutable QMutex session_mutex_;
    std::shared_ptr<http::HttpSession> _session;
    // The job's selector, compiled on first use and kept for every page of the job.
    std::unique_ptr<css::Selector> selector_;
    QString selector_source_;
    // Created on the first page of a job, charged by every page after it.
    std::optional<ItemBudget> item_budget_;
};

}  // namespace zimbrel
