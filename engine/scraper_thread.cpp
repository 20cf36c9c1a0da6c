#include "engine/scraper_thread.h"

#include <QMutexLocker>

#include "engine/capabilities.h"
#include "engine/css/selector.h"
#include "engine/webdriver/command_interrupt.h"

namespace zimbrel {

namespace {
const int kResultListType = qRegisterMetaType<ResultList>("zimbrel::ResultList");
}

ScraperThread::ScraperThread(ScrapeConfig config_in)
    : config(std::move(config_in)), job_definition{config, {config.url}, {}, std::nullopt},
      browser_interrupt_(std::make_unique<webdriver::CommandInterrupt>()) {
    (void)kResultListType;
}

ScraperThread::ScraperThread(crawl::JobDefinition job)
    : config(job.config), job_definition(std::move(job)),
      browser_interrupt_(std::make_unique<webdriver::CommandInterrupt>()) {
    (void)kResultListType;
}

ScraperThread::~ScraperThread() = default;

void ScraperThread::stop() {
    requestInterruption();
    // A browser waiting on a page sees no check point until its command returns.
    browser_interrupt_->interrupt();
    std::shared_ptr<http::HttpSession> session;
    {
        QMutexLocker lock(&session_mutex_);
        session = _session;
    }
    // The shared handle keeps the session alive while it is closed, even if the worker
    // replaces _session at this moment.
    if (session) {
        try {
            session->close();
        } catch (...) {
        }
    }
}

bool ScraperThread::_stopped() const { return isInterruptionRequested(); }

void ScraperThread::_sleep_slice() { QThread::msleep(100); }

std::shared_ptr<http::HttpSession> ScraperThread::_make_session(bool use_headers) {
    auto session = std::make_shared<http::HttpSession>(use_headers, session_timeouts);
    QMutexLocker lock(&session_mutex_);
    _session = session;
    return session;
}

const css::Selector& ScraperThread::compiled_selector(const QString& selector) {
    if (!selector_ || selector_source_ != selector) {
        selector_ = std::make_unique<css::Selector>(css::Selector::parse(selector));
        selector_source_ = selector;
    }
    return *selector_;
}

ItemBounds ScraperThread::item_bounds() {
    if (!item_budget_) item_budget_.emplace(item_limit_bytes);
    return {[this] { return _stopped(); }, &*item_budget_};
}

void ScraperThread::end_with_failure(const QString& text) {
    // A failure after a stop request is usually the closed session cutting a fetch
    // short; the user asked for the stop, so it is no error to them.
    if (_stopped()) {
        emit progress_update(QStringLiteral("Stopped."));
        emit scrape_complete(ResultList{});
    } else {
        emit error_occurred(QStringLiteral("Scraping error: ") + text);
    }
}

void ScraperThread::run() {
    const ScrapeConfig& job = config;
    try {
        emit progress_update(QStringLiteral("Starting scrape of %1...").arg(job.url));

        ResultList results;
        if (job_definition.is_crawl()) {
            results = _scrape_crawl();
            if (_stopped())
                emit progress_update(QStringLiteral("Stopped. Collected %1 items so far.").arg(results.size()));
            else
                emit progress_update(QStringLiteral("Scrape complete! Found %1 items.").arg(results.size()));
            emit scrape_complete(results);
            return;
        }
        if (job.method == QLatin1String("http")) {
            results = _scrape_with_http(job.url, job.selector_type, job.selector, job.use_headers);
        } else if (job.method == QLatin1String("browser") && BROWSER_AVAILABLE) {
            results = _scrape_with_browser(job.url, job.selector_type, job.selector);
        } else {
            throw Failure(QStringLiteral("Selected method not available"));
        }

        if (_stopped()) {
            emit progress_update(QStringLiteral("Stopped."));
            emit scrape_complete(results);
            return;
        }

        if (job.follow_links && !results.isEmpty()) {
            emit progress_update(QStringLiteral("Following links (depth: %1)...").arg(job.max_depth));
            results = _follow_links(results, job.max_depth, job.delay);
        }

        if (_stopped())
            emit progress_update(QStringLiteral("Stopped. Collected %1 items so far.").arg(results.size()));
        else
            emit progress_update(QStringLiteral("Scrape complete! Found %1 items.").arg(results.size()));
        emit scrape_complete(results);
    } catch (const Failure& failure) {
        end_with_failure(failure.message());
    } catch (const std::exception& failure) {
        // Allocation failures and the like still end the job with one final signal.
        end_with_failure(QString::fromUtf8(failure.what()));
    } catch (...) {
        // Nothing may leave the thread body: the job would end with no final signal.
        end_with_failure(QStringLiteral("an unexpected failure ended the job"));
    }
}

}  // namespace zimbrel
