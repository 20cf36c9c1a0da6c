#pragma once

class QWidget;

namespace zimbrel::ui {

// Gives the window's taskbar button the icons of icon.ico beside the program, keeping the
// handles (HICON) in big_icon and small_icon; a failure is reported on standard output as
// "Win32 icon error: ..." and the window keeps its Qt icon. A no-op outside Windows. Call
// once the window is shown: the taskbar button belongs to the complete native window.
void set_taskbar_icons(QWidget& window, void*& big_icon, void*& small_icon);

}  // namespace zimbrel::ui
