/*
 * Runs the program from start to end: it builds the application object and the main window, ties
 * quit signals to the window, and stays in the event loop until that returns. A received quit
 * signal then ends the process; otherwise the loop's status does.
 */
#include <QApplication>
#include <QFile>
#include <QIcon>

#include "app/quit_on_signal.h"
#include "app/zimbrel.h"
#include "common/identity.h"
#include "engine/local_time.h"
#include "engine/quit_signals.h"
#include "ui/startup.h"

int main(int argc, char* argv[]) {
    zimbrel::read_local_zone_once();
    zimbrel::ui::set_app_user_model_id();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(zimbrel::APP_NAME));
    QApplication::setOrganizationName(QLatin1String(zimbrel::ORG_NAME));
    if (const QString icon = zimbrel::resource_path(QStringLiteral("icon.ico")); QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    // Declared after app, so it is destroyed before it: widgets need a living QApplication.
    Zimbrel window;
    zimbrel::QuitSignals quit_signals;
    zimbrel::app::close_on_quit_signal(window, quit_signals);
    zimbrel::ui::show_main_window(window);
    const int status = QApplication::exec();
    // Ends as the signal would have ended it, now that the jobs and browsers are gone.
    if (const int quit_signal = quit_signals.first_received()) zimbrel::QuitSignals::die_by(quit_signal);
    return status;
}
