#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/console.h"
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

    // Target URL
    auto* url_group = new QGroupBox(QStringLiteral("Target URL"), inputs);
    auto* url_layout = new QHBoxLayout(url_group);
    url_input = new QLineEdit(url_group);
    url_input->setPlaceholderText(QStringLiteral("https://example.com"));
    url_input->setFont(courier(10));
    url_layout->addWidget(url_input);
    inputs_layout->addWidget(url_group);

    // Scraping Method
    auto* method_group = new QGroupBox(QStringLiteral("Scraping Method"), inputs);
    auto* method_layout = new QVBoxLayout(method_group);
    method_combo = new QComboBox(method_group);
    method_combo->addItem(QStringLiteral("HTTP (libcurl + HTML parser) - Fast"));
    method_combo->addItem(QStringLiteral("Browser (headless Chromium) - JavaScript support"));
    method_layout->addLayout(row({new QLabel(QStringLiteral("Method:"), method_group), method_combo, nullptr}));
    use_headers_check = new QCheckBox(QStringLiteral("Use Stealth Headers (Anti-Detection)"), method_group);
    use_headers_check->setChecked(true);
    method_layout->addWidget(use_headers_check);
    inputs_layout->addWidget(method_group);

    // Element Selector
    auto* selector_group = new QGroupBox(QStringLiteral("Element Selector"), inputs);
    auto* selector_layout = new QVBoxLayout(selector_group);
    selector_type_combo = new QComboBox(selector_group);
    selector_type_combo->addItem(QStringLiteral("CSS Selector"));
    selector_type_combo->addItem(QStringLiteral("XPath (Browser method only)"));
    selector_type_combo->addItem(QStringLiteral("Regex Pattern"));
    selector_layout->addLayout(
        row({new QLabel(QStringLiteral("Selector Type:"), selector_group), selector_type_combo, nullptr}));
    selector_input = new QLineEdit(selector_group);
    selector_input->setPlaceholderText(QStringLiteral("Enter selector here (required)"));
    selector_input->setFont(courier(9));
    selector_layout->addLayout(row({new QLabel(QStringLiteral("Selector:"), selector_group), selector_input}));
    auto* examples = new QLabel(QStringLiteral("Examples: div.content  |  //h1  |  <title>(.*?)</title>"), selector_group);
    examples->setTextFormat(Qt::PlainText);
    examples->setFont(courier(8));
    examples->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(zimbrel::GRAY_BORDER)));
    selector_layout->addWidget(examples);
    inputs_layout->addWidget(selector_group);

    // Advanced Options
    auto* options_group = new QGroupBox(QStringLiteral("Advanced Options"), inputs);
    auto* options_layout = new QVBoxLayout(options_group);
    follow_links_check = new QCheckBox(QStringLiteral("Follow Links Found"), options_group);
    max_depth_spin = new QSpinBox(options_group);
    max_depth_spin->setRange(1, 5);
    max_depth_spin->setValue(1);
    options_layout->addLayout(
        row({follow_links_check, new QLabel(QStringLiteral("Max Depth:"), options_group), max_depth_spin, nullptr}));
    delay_spin = new QSpinBox(options_group);
    delay_spin->setRange(0, 10);
    delay_spin->setValue(1);
    options_layout->addLayout(
        row({new QLabel(QStringLiteral("Delay Between Requests (seconds):"), options_group), delay_spin, nullptr}));
    inputs_layout->addWidget(options_group);

    // Start and Stop side by side, sharing the width.
    start_button = job_button(QStringLiteral("\u26A1 START SCRAPING"), inputs);
    stop_button = job_button(QStringLiteral("\u2B1B STOP"), inputs);
    stop_button->setEnabled(false);
    connect(start_button, &QPushButton::clicked, this, &Zimbrel::_start_scraping);
    connect(stop_button, &QPushButton::clicked, this, &Zimbrel::_stop_scraping);
    inputs_layout->addLayout(row({start_button, stop_button}));
    inputs_layout->addStretch();

    // Console
    auto* console_group = new QGroupBox(QStringLiteral("Console"));
    auto* console_layout = new QVBoxLayout(console_group);
    console_layout->setContentsMargins(6, 6, 6, 6);
    console_output = new QTextEdit(console_group);
    console_output->setReadOnly(true);
    console_output->setAcceptRichText(false);
    console_output->setFont(courier(9));
    console_layout->addWidget(console_output);

    splitter->addWidget(inputs);
    splitter->addWidget(console_group);
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);

    tabs->addTab(page, QStringLiteral("\u2699 Scraper"));
}

void Zimbrel::_log(const QString& message) {
    zimbrel::app::append_console_line(*console_output,
                                      zimbrel::app::console_line(QTime::currentTime(), message));
}
