#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/html/html_document.h"
#include "engine/records.h"

namespace zimbrel::app {

// A kept page, with what the selections made of it so far.
struct SelectionPage {
    QString url;
    QByteArray body;
    QByteArray content_type;
    // Set when a newer page replaces this one: a parse under way is given up.
    std::atomic<bool> abandoned{false};

    // Built on first use by the selection thread; one run at a time holds the mutex.
    std::mutex mutex;
    std::unique_ptr<const html::HtmlDocument> document;
    std::optional<QString> text;
};

// What the status bar says about a selector on the kept page: "N matches on the last
// fetched page" ("1 match ..."), or the selector's error text. type is "css" or "regex". Runs on the
// selection thread; parses the page on first use and keeps the document for the next
// selector. A stop that `stale` asks for gives an empty text.
QString selection_feedback(SelectionPage& page, const QString& type, const QString& selector,
                           const std::function<bool()>& stale);

// How many records of these fields the container selector makes on the kept page, then
// the first few of them, one line each with the field values side by side; or the error
// text of the selector or of a field. Runs on the selection thread like
// selection_feedback.
inline constexpr int kPreviewRecords = 3;
QString records_feedback(SelectionPage& page, const QString& selector, const std::vector<FieldDefinition>& fields,
                         const std::function<bool()>& stale);

// The page of the last HTTP job, kept for trying selectors on it while the user writes
// them. Every edit of the URL, the selector type or the selector says so through
// inputs_changed; a quarter of a second after the last one the selection runs again on a
// thread of its own, so typing never waits for it. A run that a newer edit has overtaken
// is stopped and its answer dropped. Nothing is shown for another URL, for XPath, or for
// an empty selector; for a page above page_limit, only that it is too large.
class LiveSelection : public QObject {
    Q_OBJECT

public:
    explicit LiveSelection(QObject* parent = nullptr);
    ~LiveSelection() override;

    // The status-bar text for a page above the limit.
    static QString too_large_text();

    // A job fetched `url`. Replaces any page kept before.
    void keep_page(const QString& url, const QByteArray& body, const QByteArray& content_type);
    // The inputs as they stand: the URL box's text, the selector-type key and the
    // selector box's text, both untrimmed.
    void inputs_changed(const QString& url_text, const QString& type, const QString& selector_text);
    // The fields of a record job (none for a plain job), or why they cannot be read. Takes
    // effect with the next inputs_changed.
    void fields_changed(std::vector<FieldDefinition> fields, const QString& error);

    // The pause after the last edit before the selection runs.
    std::chrono::milliseconds debounce{250};
    // The largest page kept, in bytes. Its parsed tree takes many times the page (about
    // fifteen), and it is kept until the next job; a larger page is let go at once and
    // the status bar says so instead.
    qsizetype page_limit = 64 * 1024 * 1024;

signals:
    // The text to show; empty when nothing is to be shown.
    void feedback_changed(const QString& text);

private:
    void run_latest();
    void show(const QString& text);

    std::shared_ptr<SelectionPage> page_;
    // The URL of the last page when it was too large to keep.
    QString too_large_url_;
    QString url_;
    QString type_;
    QString selector_;
    std::vector<FieldDefinition> fields_;
    QString fields_error_;
    // Counts the edits; a run belongs to the edit whose number it carries.
    std::shared_ptr<std::atomic<quint64>> edit_ = std::make_shared<std::atomic<quint64>>(0);
    bool running_ = false;
    bool pending_ = false;
    QString shown_;
    QTimer pause_;
    // One thread: runs never overlap, and the document is used by one of them at a time.
    QThreadPool pool_;
};

}  // namespace zimbrel::app
