#include "ui/startup.h"

#include <QMainWindow>

namespace zimbrel::ui {

void set_app_user_model_id() {}

void show_main_window(QMainWindow& window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
}

}  // namespace zimbrel::ui
