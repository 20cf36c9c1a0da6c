#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/console.h"
#include "app/scraper_split.h"
#include "app/zimbrel.h"
#include "ui/colours.h"

namespace {

QFont courier(int points, bool bold = false) {
    QFont font(QStringLiteral("Courier"), points);
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

// A row of widgets; a null entry stands for a stretch.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch();
    }
    return layout;
}

QPushButton* job_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(courier(12, true));
    button->setMinimumHeight(50);
    // Enter in an input box must never press a button; only a click starts or stops.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// The page: the input groups and the job buttons above, the console below, with a
// splitter between them.
void Zimbrel::_create_scraper_tab() {
    auto* page = new QWidget;
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setSpacing(0);
    page_layout->setContentsMargins(0, 0, 0, 0);

    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setHandleWidth(6);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; }"
                                           "QSplitter::handle:hover { background-color: %2; }")
                                .arg(QLatin1String(zimbrel::GRAY_BORDER), QLatin1String(zimbrel::GREEN_ACCENT)));
    page_layout->addWidget(splitter);

    auto* inputs = new QWidget;
    auto* inputs_layout = new QVBoxLayout(inputs);
    inputs_layout->setSpacing(10);
    inputs_layout->setContentsMargins(10, 10, 10, 6);
    inputs_layout->addWidget(_create_url_group(inputs));
    inputs_layout->addWidget(_create_method_group(inputs));
    inputs_layout->addWidget(_create_selector_group(inputs));
    inputs_layout->addLayout(_create_job_extras(inputs));
    inputs_layout->addWidget(_create_options_group(inputs));
    inputs_layout->addLayout(_create_job_buttons(inputs));
    inputs_layout->addStretch();

    // The inputs scroll rather than shrink when even a console at its minimum leaves
    // them too little height.
    auto* upper = new QScrollArea;
    upper->setFrameShape(QFrame::NoFrame);
    upper->setWidgetResizable(true);
    upper->setWidget(inputs);
    upper->viewport()->setAutoFillBackground(false);
    inputs->setAutoFillBackground(false);

    QGroupBox* console_group = _create_console_group();
    splitter->addWidget(upper);
    splitter->addWidget(console_group);
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);
    zimbrel::app::keep_inputs_whole(*splitter, *upper, *console_group);

    tabs->addTab(page, QStringLiteral("\u2699 Scraper"));
}

QGroupBox* Zimbrel::_create_url_group(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Target URL"), parent);
    auto* layout = new QHBoxLayout(group);
    url_input = new QLineEdit(group);
    url_input->setPlaceholderText(QStringLiteral("https://example.com"));
    url_input->setFont(courier(10));
    layout->addWidget(url_input);
    return group;
}

QGroupBox* Zimbrel::_create_method_group(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Scraping Method"), parent);
    auto* layout = new QVBoxLayout(group);
    method_combo = new QComboBox(group);
    method_combo->addItem(QStringLiteral("HTTP (libcurl + HTML parser) - Fast"));
    method_combo->addItem(QStringLiteral("Browser (headless Chromium) - JavaScript support"));
    layout->addLayout(row({new QLabel(QStringLiteral("Method:"), group), method_combo, nullptr}));
    use_headers_check = new QCheckBox(QStringLiteral("Use Stealth Headers (Anti-Detection)"), group);
    use_headers_check->setChecked(true);
    layout->addWidget(use_headers_check);
    return group;
}

QGroupBox* Zimbrel::_create_selector_group(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Element Selector"), parent);
    auto* layout = new QVBoxLayout(group);
    selector_type_combo = new QComboBox(group);
    selector_type_combo->addItem(QStringLiteral("CSS Selector"));
    selector_type_combo->addItem(QStringLiteral("XPath (Browser method only)"));
    selector_type_combo->addItem(QStringLiteral("Regex Pattern"));
    layout->addLayout(row({new QLabel(QStringLiteral("Selector Type:"), group), selector_type_combo, nullptr}));
    selector_input = new QLineEdit(group);
    selector_input->setPlaceholderText(QStringLiteral("Enter selector here (required)"));
    selector_input->setFont(courier(9));
    layout->addLayout(row({new QLabel(QStringLiteral("Selector:"), group), selector_input}));
    auto* examples = new QLabel(QStringLiteral("Examples: div.content  |  //h1  |  <title>(.*?)</title>"), group);
    examples->setTextFormat(Qt::PlainText);
    examples->setFont(courier(8));
    examples->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(zimbrel::GRAY_BORDER)));
    layout->addWidget(examples);
    return group;
}

QGroupBox* Zimbrel::_create_options_group(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Advanced Options"), parent);
    auto* layout = new QVBoxLayout(group);
    follow_links_check = new QCheckBox(QStringLiteral("Follow Links Found"), group);
    max_depth_spin = new QSpinBox(group);
    max_depth_spin->setRange(1, 5);
    max_depth_spin->setValue(1);
    layout->addLayout(row({follow_links_check, new QLabel(QStringLiteral("Max Depth:"), group), max_depth_spin, nullptr}));
    delay_spin = new QSpinBox(group);
    delay_spin->setRange(0, 10);
    delay_spin->setValue(1);
    layout->addLayout(
        row({new QLabel(QStringLiteral("Delay Between Requests (seconds):"), group), delay_spin, nullptr}));
    return group;
}

// Start and Stop side by side, sharing the width.
QHBoxLayout* Zimbrel::_create_job_buttons(QWidget* parent) {
    start_button = job_button(QStringLiteral("\u26A1 START SCRAPING"), parent);
    stop_button = job_button(QStringLiteral("\u2B1B STOP"), parent);
    stop_button->setEnabled(false);
    connect(start_button, &QPushButton::clicked, this, &Zimbrel::_start_scraping);
    connect(stop_button, &QPushButton::clicked, this, &Zimbrel::_stop_scraping);
    return row({start_button, stop_button});
}

QGroupBox* Zimbrel::_create_console_group() {
    auto* group = new QGroupBox(QStringLiteral("Console"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 6, 6, 6);
    console_output = new QTextEdit(group);
    console_output->setReadOnly(true);
    console_output->setAcceptRichText(false);
    console_output->setFont(courier(9));
    layout->addWidget(console_output);
    return group;
}

void Zimbrel::_log(const QString& message) {
    zimbrel::app::append_console_line(*console_output,
                                      zimbrel::app::console_line(QTime::currentTime(), message));
}
