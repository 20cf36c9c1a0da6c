/*
 * Translates between the crawl settings of a job file and a foldable group of input boxes.
 * set_crawl() spreads a JSON object over the boxes and puts what they cannot show into kept_;
 * crawl() starts from kept_ and writes the boxes over it, so a file that is opened and saved keeps
 * those settings. The tick decides whether there is a crawl at all. An edit by the user and a call
 * of set_crawl() both end in crawl_edited.
 */
#include "app/crawl_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/crawl/job_file.h"

namespace zimbrel::app {

namespace {

// Settings without a box. set_crawl() copies them unread into kept_; a key missing here and
// without a box is dropped when a file is opened and saved.
const char* const kKeptKeys[] = {"include", "exclude", "max_depth", "per_host"};

// A value that is not an array gives an empty list, and an item that is not a string gives an
// empty text.
QStringList texts(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) out.append(item.toString());
    return out;
}

}  // namespace

CrawlGroup::CrawlGroup(QWidget* parent) : QGroupBox(QStringLiteral("Crawl"), parent) {
    setCheckable(true);
    // A checkable group box starts ticked, so it has to be unticked here; nothing is connected yet
    // that would hear it.
    setChecked(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    auto* form = new QFormLayout(body_);
    form->setContentsMargins(0, 0, 0, 0);

    next_input = new QLineEdit(body_);
    next_input->setPlaceholderText(QStringLiteral("li.next a"));
    next_input->setToolTip(QStringLiteral("Selector of the pagination links"));
    follow_input = new QLineEdit(body_);
    follow_input->setPlaceholderText(QStringLiteral("h3 a"));
    follow_input->setToolTip(QStringLiteral("Selector of the links to other pages"));
    scope_combo = new QComboBox(body_);
    scope_combo->addItems({QStringLiteral("same-host"), QStringLiteral("same-domain"), QStringLiteral("any")});
    max_pages_spin = new QSpinBox(body_);
    // The boxes clamp what setValue() gives them: a file's max_pages of 0 shows, and is written
    // back, as 1.
    max_pages_spin->setRange(1, 100000000);
    robots_check = new QCheckBox(QStringLiteral("Obey robots.txt"), body_);
    delay_spin = new QDoubleSpinBox(body_);
    delay_spin->setRange(0, 3600);
    delay_spin->setDecimals(3);
    delay_spin->setSingleStep(0.5);
    delay_spin->setSuffix(QStringLiteral(" s"));
    delay_spin->setToolTip(QStringLiteral("The least time between two requests to one host"));
    concurrency_spin = new QSpinBox(body_);
    concurrency_spin->setRange(1, 64);
    concurrency_spin->setToolTip(QStringLiteral("Requests in flight in total"));
    kept_label_ = new QLabel(body_);
    kept_label_->setTextFormat(Qt::PlainText);
    kept_label_->setWordWrap(true);

    form->addRow(QStringLiteral("Next:"), next_input);
    form->addRow(QStringLiteral("Follow:"), follow_input);
    form->addRow(QStringLiteral("Scope:"), scope_combo);
    form->addRow(QStringLiteral("Max pages:"), max_pages_spin);
    form->addRow(QString(), robots_check);
    form->addRow(QStringLiteral("Delay:"), delay_spin);
    form->addRow(QStringLiteral("Concurrency:"), concurrency_spin);
    form->addRow(kept_label_);

    // Fills in the defaults and folds the group. It runs before the connections below, so none of
    // them reacts to it.
    set_crawl(std::nullopt);

    connect(this, &QGroupBox::toggled, this, [this] {
        update_folding();
        emit crawl_edited();
    });
    for (QLineEdit* edit : {next_input, follow_input}) connect(edit, &QLineEdit::textChanged, this, &CrawlGroup::crawl_edited);
    connect(scope_combo, &QComboBox::currentIndexChanged, this, &CrawlGroup::crawl_edited);
    for (QSpinBox* spin : {max_pages_spin, concurrency_spin})
        connect(spin, &QSpinBox::valueChanged, this, &CrawlGroup::crawl_edited);
    // This also runs when set_crawl() moves the box, because the blocker there silences the
    // group's signals and not those of its boxes.
    connect(delay_spin, &QDoubleSpinBox::valueChanged, this, [this] {
        kept_.remove(QStringLiteral("delay"));  // the user's own value now
        emit crawl_edited();
    });
    connect(robots_check, &QCheckBox::toggled, this, &CrawlGroup::crawl_edited);
}

// Unticking a group box disables its children but leaves them in place; hiding the one body widget
// takes away all rows and their height.
void CrawlGroup::update_folding() { body_->setVisible(isChecked()); }

// The boxes win over kept_ with one exception: a kept delay stands for the number shown. With
// 0.0004 in the file the box shows 0.000, and 0.0004 is returned until the box is edited.
std::optional<QJsonObject> CrawlGroup::crawl() const {
    if (!isChecked()) return std::nullopt;
    QJsonObject crawl = kept_;
    crawl.insert(QStringLiteral("next"), next_input->text().trimmed());
    crawl.insert(QStringLiteral("follow"), follow_input->text().trimmed());
    crawl.insert(QStringLiteral("scope"), scope_combo->currentText());
    crawl.insert(QStringLiteral("max_pages"), max_pages_spin->value());
    crawl.insert(QStringLiteral("robots_txt"), robots_check->isChecked());
    if (!kept_.contains(QLatin1String("delay"))) crawl.insert(QStringLiteral("delay"), delay_spin->value());
    crawl.insert(QStringLiteral("concurrency"), concurrency_spin->value());
    return crawl;
}

void CrawlGroup::set_crawl(const std::optional<QJsonObject>& crawl) {
    // The parameter of the same name does not hide the namespace: before "::" C++ looks up
    // namespaces and types alone.
    const crawl::CrawlSettings defaults;
    // Without settings the object is empty, so each lookup below falls back to its default. A
    // value of the wrong type does the same.
    const QJsonObject given = crawl.value_or(QJsonObject{});
    {
        // Holds back crawl_edited while the boxes are half filled; listeners get a single signal
        // at the end.
        const QSignalBlocker block(this);
        next_input->setText(given.value(QLatin1String("next")).toString());
        follow_input->setText(given.value(QLatin1String("follow")).toString());
        const int scope = scope_combo->findText(given.value(QLatin1String("scope")).toString(defaults.scope));
        // An unknown scope is not found (-1) and becomes the first entry, same-host.
        scope_combo->setCurrentIndex(scope < 0 ? 0 : scope);
        max_pages_spin->setValue(given.value(QLatin1String("max_pages")).toInt(defaults.max_pages));
        robots_check->setChecked(given.value(QLatin1String("robots_txt")).toBool(defaults.robots_txt));
        const double delay = given.value(QLatin1String("delay")).toDouble(defaults.delay);
        delay_spin->setValue(delay);
        concurrency_spin->setValue(given.value(QLatin1String("concurrency")).toInt(defaults.concurrency));
        // The old file's settings must go before the new ones are copied, or they would leak into
        // the next job.
        kept_ = {};
        for (const char* key : kKeptKeys) {
            const QJsonValue value = given.value(QLatin1String(key));
            if (!value.isUndefined()) kept_.insert(QLatin1String(key), value);
        }
        // A delay finer than the box shows is kept as the file gave it, until edited.
        if (delay_spin->value() != delay) kept_.insert(QStringLiteral("delay"), delay);
        // With the signals blocked, toggled does not fire, so the folding is brought up to date by
        // hand below.
        setChecked(crawl.has_value());
    }
    show_kept();
    update_folding();
    emit crawl_edited();
}

// The kept settings that differ from their defaults, so that none of them works unseen.
void CrawlGroup::show_kept() {
    // An absent or unusable number reads as the default here and is therefore not named.
    const crawl::CrawlSettings defaults;
    QStringList parts;
    if (const QStringList include = texts(kept_.value(QLatin1String("include"))); !include.isEmpty())
        parts.append(QStringLiteral("include %1").arg(include.join(QStringLiteral(", "))));
    if (const QStringList exclude = texts(kept_.value(QLatin1String("exclude"))); !exclude.isEmpty())
        parts.append(QStringLiteral("exclude %1").arg(exclude.join(QStringLiteral(", "))));
    if (const int depth = kept_.value(QLatin1String("max_depth")).toInt(defaults.max_depth); depth != defaults.max_depth)
        parts.append(QStringLiteral("max depth %1").arg(depth));
    if (const int per_host = kept_.value(QLatin1String("per_host")).toInt(defaults.per_host); per_host != defaults.per_host)
        parts.append(QStringLiteral("%1 per host").arg(per_host));
    // Include patterns a and b with an exclude pattern c read "From the job file: include a, b;
    // exclude c". With nothing to name the label is hidden and takes no row.
    kept_label_->setText(parts.isEmpty() ? QString() : QStringLiteral("From the job file: ") + parts.join(QStringLiteral("; ")));
    kept_label_->setVisible(!parts.isEmpty());
}

}  // namespace zimbrel::app
