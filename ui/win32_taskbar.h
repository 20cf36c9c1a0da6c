#pragma once

// The Windows taskbar calls, free of Qt so that a cross compiler can check them without a
// Windows build of Qt. Handles travel as void*: HWND for windows, HICON for icons.

namespace zimbrel::win32 {

// Gives the process an explicit AppUserModelID. Every failure is ignored, including a
// shell32 without the function.
void set_app_user_model_id(const wchar_t* id);

// Loads the 256-pixel and the 16-pixel icon from the .ico file at ico_path, then sends each
// one that loaded to the window as its big or small icon and keeps it in big_icon or
// small_icon. A size that does not load is not sent and its handle keeps its old value. The
// handle a new one replaces is released once the window no longer uses it.
void set_window_icons(void* window, const wchar_t* ico_path, void*& big_icon, void*& small_icon);

}  // namespace zimbrel::win32
