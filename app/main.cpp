#include <QApplication>
#include <QFile>
#include <QIcon>

#include "app/zimbrel.h"
#include "common/identity.h"
#include "engine/local_time.h"
#include "ui/startup.h"

int main(int argc, char* argv[]) {
    zimbrel::read_local_zone_once();
    zimbrel::ui::set_app_user_model_id();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(zimbrel::APP_NAME));
    QApplication::setOrganizationName(QLatin1String(zimbrel::ORG_NAME));
    if (const QString icon = zimbrel::resource_path(QStringLiteral("icon.ico")); QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    Zimbrel window;
    zimbrel::ui::show_main_window(window);
    return QApplication::exec();
}
