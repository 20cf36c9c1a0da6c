#pragma once

class QMainWindow;

namespace zimbrel::ui {

// Gives the process its own taskbar identity; a no-op outside Windows. Call before the
// application object exists.
void set_app_user_model_id();

// Shows the window: through the splash sequence when a splash screen can be built, at
// once otherwise. The splash and its timer live as long as the application.
void show_main_window(QMainWindow& window);

}  // namespace zimbrel::ui
