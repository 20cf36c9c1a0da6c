#include "common/identity.h"

#include <QCoreApplication>
#include <QDir>

namespace zimbrel {

QString resource_path(const QString& relative_name) {
    // A packaged build unpacks its files beside the executable, and a development build
    // copies data/ there too, so both cases resolve to the program's own directory.
    // Before the application object exists there is no directory to ask for; fall back
    // to the working directory as a plain build run from its folder would.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                      : QDir::currentPath();
    return QDir(base).filePath(relative_name);
}

}  // namespace zimbrel
