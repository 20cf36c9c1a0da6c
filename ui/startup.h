#pragma once

#include <memory>

class QMainWindow;
class QSplashScreen;

namespace zimbrel::ui {

// The process's taskbar identity, "Talvoro.Zimbrel.1.0.0"; a no-op outside Windows. Call
// before the application object exists. Failures are ignored: the program runs without it.
void set_app_user_model_id();

// Shows the window: through the splash sequence when a splash screen can be built, at once
// otherwise. The splash and its timer belong to the window, so they stay until the window
// goes, after the event loop has returned.
void show_main_window(QMainWindow& window);

// The same with a splash screen already built, or none.
void show_main_window(QMainWindow& window, std::unique_ptr<QSplashScreen> splash);

}  // namespace zimbrel::ui
