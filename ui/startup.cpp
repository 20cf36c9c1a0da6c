/*
 * Sets the process's taskbar identity and brings up the main window, directly or by way of a
 * SplashSequence.
 */
#include "ui/startup.h"

#include <QMainWindow>
#include <QString>

#include "common/identity.h"
#include "ui/splash.h"

#ifdef Q_OS_WIN
#include <string>

#include "ui/win32_taskbar.h"
#endif

namespace zimbrel::ui {

void set_app_user_model_id() {
#ifdef Q_OS_WIN
    // QString needs no application object, so it may build the text this early.
    const std::wstring id = QStringLiteral("%1.%2.%3")
                                .arg(QLatin1String(ORG_NAME), QLatin1String(APP_NAME), QLatin1String(VERSION))
                                .toStdWString();
    win32::set_app_user_model_id(id.c_str());
#endif
}

void show_main_window(QMainWindow& window) { show_main_window(window, create_splash()); }

void show_main_window(QMainWindow& window, std::unique_ptr<QSplashScreen> splash) {
    if (!splash) {
        // showNormal() also clears a minimized, maximized or full-screen state; raising and
        // activating then ask for the front and the focus.
        window.showNormal();
        window.raise();
        window.activateWindow();
        return;
    }
    // The move leaves splash empty, so nothing after this line may use it.
    auto* sequence = new SplashSequence(std::move(splash), window, &window);
    sequence->start();
}

}  // namespace zimbrel::ui
