#include <QApplication>
#include <QFile>
#include <QIcon>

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

    Zimbrel window;
    // Asked to quit (a closed terminal, Ctrl+C, kill): the window closes as by hand, which
    // stops its jobs and quits their browsers, and then the program ends as the signal
    // would have ended it. Exit also ends any dialog's own event loop.
    zimbrel::QuitSignals quit_signals;
    int quit_signal = 0;
    QObject::connect(&quit_signals, &zimbrel::QuitSignals::received, &window, [&](int signal_number) {
        if (quit_signal) return;
        quit_signal = signal_number;
        window.close();
        QApplication::exit(128 + signal_number);
    });
    zimbrel::ui::show_main_window(window);
    const int status = QApplication::exec();
    if (quit_signal) zimbrel::QuitSignals::die_by(quit_signal);
    return status;
}
