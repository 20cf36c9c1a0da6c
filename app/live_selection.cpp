#include "app/live_selection.h"

#include <exception>

#include "app/job_checks.h"
#include "app/result_cells.h"
#include "engine/css/select.h"
#include "engine/css/selector.h"
#include "engine/failure.h"
#include "engine/regex_items.h"

namespace zimbrel::app {

namespace {

QString matches_text(qsizetype count) {
    return count == 1 ? QStringLiteral("1 match on the last fetched page")
                      : QStringLiteral("%1 matches on the last fetched page").arg(count);
}

// A preview value: short enough that several fit on a line, a null shown as such.
constexpr qsizetype kPreviewValueLimit = 40;

QString preview_line(const ResultItem& record) {
    QStringList values;
    for (const auto& entry : record) {
        if (entry.key == u"url" || entry.key == u"timestamp") continue;
        QString value;
        if (std::holds_alternative<NullValue>(entry.value))
            value = QStringLiteral("null");
        else if (const auto* list = std::get_if<QStringList>(&entry.value))
            value = list->join(QStringLiteral(", "));  // the bar parts the fields
        else
            value = std::get<QString>(entry.value);
        values.append(cut_text(value, kPreviewValueLimit));
    }
    return values.join(QStringLiteral("  \u2502  "));
}

}  // namespace

QString selection_feedback(SelectionPage& page, const QString& type, const QString& selector,
                           const std::function<bool()>& stale) {
    std::lock_guard lock(page.mutex);
    try {
        if (type == QLatin1String("css")) {
            const css::Selector compiled = css::Selector::parse(selector);
            // The parse is not cut short by a newer edit: the document serves every
            // selector to come, and a page typed against would otherwise never be parsed.
            if (!page.document)
                page.document = std::make_unique<const html::HtmlDocument>(
                    page.body, [&page] { return page.abandoned.load(); });
            const auto found = css::select(compiled, page.document->elements(), stale);
            return stale() ? QString() : matches_text(qsizetype(found.size()));
        }
        if (type == QLatin1String("regex")) {
            if (!page.text) page.text = html::decode_body_text(page.body, page.content_type);
            // The items are counted and dropped, but made first: the job's own bound on
            // them keeps a pattern such as "." on a large page from taking all memory,
            // and its failure text is what the job would say.
            ItemBudget budget;
            ItemBounds bounds;
            bounds.stop_requested = stale;
            bounds.budget = &budget;
            const ResultList found = regex_items(selector, *page.text, page.url, bounds);
            return stale() ? QString() : matches_text(found.size());
        }
    } catch (const Failure& failure) {
        return stale() ? QString() : failure.message();
    } catch (const std::exception&) {
        // A given-up parse, or memory running out: nothing to tell about the selector.
    }
    return {};
}

QString records_feedback(SelectionPage& page, const QString& selector, const std::vector<FieldDefinition>& fields,
                         const std::function<bool()>& stale) {
    std::lock_guard lock(page.mutex);
    try {
        const css::Selector container = css::Selector::parse(selector);
        const RecordFields compiled(fields);
        if (!page.document)
            page.document =
                std::make_unique<const html::HtmlDocument>(page.body, [&page] { return page.abandoned.load(); });
        ItemBudget budget;
        ItemBounds bounds;
        bounds.stop_requested = stale;
        bounds.budget = &budget;
        qsizetype count = 0;
        QStringList lines;
        compiled.for_each_record(
            *page.document, container, page.url,
            [&](ResultItem&& record) {
                if (count++ < kPreviewRecords) lines.append(preview_line(record));
            },
            bounds);
        if (stale()) return {};
        lines.prepend(QStringLiteral("%1 records on the last fetched page").arg(count));
        return lines.join(QLatin1Char('\n'));
    } catch (const Failure& failure) {
        return stale() ? QString() : failure.message();
    } catch (const std::exception&) {
        // As for a selection: a given-up parse or memory running out tells nothing.
    }
    return {};
}

LiveSelection::LiveSelection(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(1);
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &LiveSelection::run_latest);
}

LiveSelection::~LiveSelection() {
    // A run stops within milliseconds once it is stale; the pool waits for it.
    ++*edit_;
    if (page_) page_->abandoned = true;
    pool_.waitForDone();
}

QString LiveSelection::too_large_text() {
    return QStringLiteral("The last fetched page is too large for live feedback");
}

void LiveSelection::keep_page(const QString& url, const QByteArray& body, const QByteArray& content_type) {
    if (page_) page_->abandoned = true;
    // A run under way may still hold the page it was given; it is abandoned and lets go.
    page_.reset();
    too_large_url_.clear();
    if (body.size() > page_limit) {
        too_large_url_ = url;
        inputs_changed(url_, type_, selector_);
        return;
    }
    page_ = std::make_shared<SelectionPage>();
    page_->url = url;
    page_->body = body;
    page_->content_type = content_type;
    inputs_changed(url_, type_, selector_);
}

void LiveSelection::fields_changed(std::vector<FieldDefinition> fields, const QString& error) {
    fields_ = std::move(fields);
    fields_error_ = error;
}

void LiveSelection::inputs_changed(const QString& url_text, const QString& type, const QString& selector_text) {
    url_ = url_text;
    type_ = type;
    selector_ = selector_text;
    ++*edit_;
    const QString url = url_text.trimmed();
    const QString job_url = completed_url(url).value_or(url);
    const bool records = !fields_.empty() || !fields_error_.isEmpty();
    const bool selects = (type == QLatin1String("css") || (!records && type == QLatin1String("regex"))) &&
                         !selector_text.trimmed().isEmpty();
    if (selects && !too_large_url_.isEmpty() && job_url == too_large_url_) {
        pause_.stop();
        pending_ = false;
        show(too_large_text());
        return;
    }
    const bool applies = page_ && job_url == page_->url && selects;
    if (!applies) {
        pause_.stop();
        pending_ = false;
        show(QString());
        return;
    }
    pause_.start(debounce);
}

void LiveSelection::run_latest() {
    if (running_) {
        // The run under way is stale now and ends soon; the latest edit runs after it.
        pending_ = true;
        return;
    }
    if (!fields_error_.isEmpty()) {
        // Nothing to try on the page: what is wrong with a field is known already.
        show(fields_error_);
        return;
    }
    running_ = true;
    const quint64 edit = *edit_;
    const auto counter = edit_;
    const auto stale = [counter, edit] { return counter->load() != edit; };
    pool_.start([this, page = page_, type = type_, selector = selector_.trimmed(), fields = fields_, edit, stale] {
        const QString text = fields.empty() ? selection_feedback(*page, type, selector, stale)
                                            : records_feedback(*page, selector, fields, stale);
        // Queued to the window's thread, and dropped there if this object is gone.
        QMetaObject::invokeMethod(
            this,
            [this, edit, text] {
                running_ = false;
                if (edit == *edit_) show(text);
                if (pending_) {
                    pending_ = false;
                    run_latest();
                }
            },
            Qt::QueuedConnection);
    });
}

void LiveSelection::show(const QString& text) {
    if (text == shown_) return;
    shown_ = text;
    emit feedback_changed(text);
}

}  // namespace zimbrel::app
