#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/settings_texts.h"
#include "app/zimbrel.h"
#include "common/identity.h"
#include "engine/capabilities.h"
#include "ui/colours.h"

namespace {

QGroupBox* line_group(const QString& title, const QList<zimbrel::app::PageLine>& lines, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    QFont header_font(QStringLiteral("Courier"), 9);
    header_font.setWeight(QFont::Bold);
    for (const auto& line : lines) {
        auto* label = new QLabel(line.text, group);
        if (line.role != zimbrel::app::LineRole::Plain) label->setFont(header_font);
        if (line.role == zimbrel::app::LineRole::GreenHeader)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(zimbrel::GREEN_ACCENT)));
        layout->addWidget(label);
    }
    return group;
}

constexpr bool kOnWindows =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

}  // namespace

void Zimbrel::_create_settings_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(line_group(QStringLiteral("Dependencies Status"),
                                 zimbrel::app::dependency_lines(zimbrel::HTTP_AVAILABLE, zimbrel::BROWSER_AVAILABLE),
                                 page));
    layout->addWidget(line_group(QStringLiteral("About"), zimbrel::app::about_lines(kOnWindows), page));
    layout->addStretch();
    tabs->addTab(page, QStringLiteral("\u2699 Settings"));
}

void Zimbrel::_show_about() {
    QMessageBox::about(this, QStringLiteral("About ") + QLatin1String(zimbrel::APP_NAME), zimbrel::app::about_html());
}
