// zimbrel-make-icon: draws the skull icon and writes data/icon.ico (every size) and, when a
// second path is given, the 256-pixel picture as PNG for desktop menus.
//   zimbrel-make-icon data/icon.ico data/zimbrel.png
#include <QSaveFile>
#include <QGuiApplication>
#include <QTextStream>

#include <exception>

#include "skull_icon.h"

int main(int argc, char* argv[]) {
    // The tool only paints into images and never opens a window, so it needs no display:
    // a build machine or a CI runner without X runs it as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        err << "usage: zimbrel-make-icon ICO_PATH [PNG_PATH]\n";
        return 2;
    }
    try {
        QList<QImage> images;
        for (const int size : zimbrel::icon::ICON_SIZES)
            images.append(zimbrel::icon::draw_skull(size));
        QSaveFile ico(args.at(1));
        const QByteArray bytes = zimbrel::icon::ico_file(images);
        if (!ico.open(QIODevice::WriteOnly) || ico.write(bytes) != bytes.size() || !ico.commit()) {
            err << "zimbrel-make-icon: cannot write " << args.at(1) << ": " << ico.errorString() << '\n';
            return 1;
        }
        if (args.size() == 3 && !images.last().save(args.at(2), "PNG")) {
            err << "zimbrel-make-icon: cannot write " << args.at(2) << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        err << "zimbrel-make-icon: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
