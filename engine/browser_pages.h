#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "engine/crawl/crawl_run.h"

namespace zimbrel::webdriver {
class ChromeBrowser;
class CommandInterrupt;
}  // namespace zimbrel::webdriver

namespace zimbrel {

// Pages of a crawl loaded in one headless Chromium, started with the first page and quit
// with this object, each read back as the markup of its tree after its scripts ran, for
// the same record building as pages fetched over HTTP.
class BrowserPages {
public:
    struct Hooks {
        webdriver::CommandInterrupt* interrupt = nullptr;  // ends a command on Stop
        std::function<void(const QString&)> progress;
        std::function<bool()> stopped;
        std::function<void()> sleep_slice;  // 0.1 s
    };
    explicit BrowserPages(Hooks hooks);
    ~BrowserPages();
    BrowserPages(const BrowserPages&) = delete;
    BrowserPages& operator=(const BrowserPages&) = delete;

    // Throws Failure for a page the browser could not show.
    crawl::FetchedPage fetch(const QString& url);
    void quit();

private:
    Hooks hooks_;
    std::unique_ptr<webdriver::ChromeBrowser> browser_;
};

// run_crawl by the job's fetch method: for the browser method the pages are loaded in one
// BrowserPages, which takes its progress and stop from `options` and ends with the crawl.
crawl::CrawlSummary run_crawl_by_method(const crawl::JobDefinition& job, crawl::CrawlRoom& room,
                                        crawl::CrawlOptions options, webdriver::CommandInterrupt* interrupt,
                                        std::function<void()> sleep_slice = {});

}  // namespace zimbrel
