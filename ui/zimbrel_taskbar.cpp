#include <QShowEvent>

#include "app/zimbrel.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QTimer>

#include <exception>
#include <iostream>
#include <string>

#include "engine/constants.h"
#include "ui/win32_taskbar.h"
#endif

void Zimbrel::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
#ifdef Q_OS_WIN
    // Deferred to the event loop: the taskbar button belongs to the native window, which
    // is complete only once the show has been handled.
    QTimer::singleShot(0, this, &Zimbrel::_set_win32_icon);
#endif
}

void Zimbrel::_set_win32_icon() {
#ifdef Q_OS_WIN
    try {
        const QString path = zimbrel::resource_path(QStringLiteral("icon.ico"));
        if (!QFile::exists(path))
            return;
        const std::wstring native_path = QDir::toNativeSeparators(path).toStdWString();
        zimbrel::win32::set_window_icons(reinterpret_cast<void*>(winId()), native_path.c_str(), _ico_big,
                                         _ico_small);
    } catch (const std::exception& error) {
        std::cout << "Win32 icon error: " << error.what() << std::endl;
    }
#endif
}
