#include "ui/win32_taskbar.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

namespace zimbrel::win32 {

namespace {

constexpr int BIG_ICON_SIZE = 256;
constexpr int SMALL_ICON_SIZE = 16;

using SetAppIdFunction = HRESULT(WINAPI*)(PCWSTR);

HICON load_icon(const wchar_t* ico_path, int size) {
    return static_cast<HICON>(LoadImageW(nullptr, ico_path, IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

void send_icon(HWND window, WPARAM which, HICON icon, void*& held) {
    SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    // Icons loaded from a file are ours to destroy; the window has just dropped the old one.
    if (held != nullptr && held != icon)
        DestroyIcon(static_cast<HICON>(held));
    held = icon;
}

}  // namespace

void set_app_user_model_id(const wchar_t* id) {
    // Looked up at run time rather than linked, so that a shell32 without the function
    // costs the taskbar grouping and nothing else.
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (shell32 == nullptr)
        return;
    FARPROC address = GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID");
    if (address != nullptr) {
        SetAppIdFunction set_app_id = nullptr;
        static_assert(sizeof(set_app_id) == sizeof(address));
        // FARPROC carries no signature; a byte copy restores the real one without the
        // function-pointer cast that compilers rightly warn about.
        std::memcpy(&set_app_id, &address, sizeof(set_app_id));
        set_app_id(id);
    }
    // shell32 stays loaded: the ID is kept in its process state.
}

void set_window_icons(void* window, const wchar_t* ico_path, void*& big_icon, void*& small_icon) {
    HWND hwnd = static_cast<HWND>(window);
    // Both sizes are loaded before anything is sent to the window.
    HICON big = load_icon(ico_path, BIG_ICON_SIZE);
    HICON small_one = load_icon(ico_path, SMALL_ICON_SIZE);
    if (big != nullptr)
        send_icon(hwnd, ICON_BIG, big, big_icon);
    if (small_one != nullptr)
        send_icon(hwnd, ICON_SMALL, small_one, small_icon);
}

}  // namespace zimbrel::win32
