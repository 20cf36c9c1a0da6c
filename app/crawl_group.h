#pragma once

#include <QGroupBox>
#include <QJsonObject>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zimbrel::app {

// The pages a job visits beyond its start page, and how politely: ticked, the job is a
// crawl. Untouched, the group stays folded and the job is a plain one. The settings the
// group has no box for (include and exclude patterns, the follow depth, the requests per
// host) are kept from an opened job file and named below the boxes.
class CrawlGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit CrawlGroup(QWidget* parent = nullptr);

    // The settings as the job file's "crawl" spells them; nullopt while not ticked.
    std::optional<QJsonObject> crawl() const;
    // Shows these settings (as job_json spells them) and ticks the group, or resets and
    // unticks it for nullopt.
    void set_crawl(const std::optional<QJsonObject>& crawl);

    QLineEdit* next_input = nullptr;
    QLineEdit* follow_input = nullptr;
    QComboBox* scope_combo = nullptr;
    QSpinBox* max_pages_spin = nullptr;
    QCheckBox* robots_check = nullptr;
    QDoubleSpinBox* delay_spin = nullptr;
    QSpinBox* concurrency_spin = nullptr;

signals:
    void crawl_edited();

private:
    void update_folding();
    void show_kept();

    QWidget* body_ = nullptr;
    QLabel* kept_label_ = nullptr;
    // What the file said beyond the boxes, written back as it came.
    QJsonObject kept_;
};

}  // namespace zimbrel::app
