/*
 * Finds the icon file and passes its native path, with the window's handle, to the Win32 layer.
 */
#include "ui/taskbar.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFile>

#include <exception>
#include <iostream>
#include <string>

#include "common/identity.h"
#include "ui/win32_taskbar.h"
#endif

namespace zimbrel::ui {

void set_taskbar_icons([[maybe_unused]] QWidget& window, [[maybe_unused]] void*& big_icon,
                       [[maybe_unused]] void*& small_icon) {
#ifdef Q_OS_WIN
    try {
        const QString path = resource_path(QStringLiteral("icon.ico"));
        // A missing file ends the call silently, with both handles unchanged.
        if (!QFile::exists(path))
            return;
        const std::wstring native_path = QDir::toNativeSeparators(path).toStdWString();
        // Both handles go in by reference, so a repeated call can destroy the icons it replaces.
        win32::set_window_icons(reinterpret_cast<void*>(window.winId()), native_path.c_str(), big_icon, small_icon);
    } catch (const std::exception& error) {
        std::cout << "Win32 icon error: " << error.what() << std::endl;
    }
#endif
}

}  // namespace zimbrel::ui
