// Placeholder frame until the window lands.
#include "app/zimbrel.h"

#include "engine/constants.h"
#include "engine/scraper_thread.h"

Zimbrel::Zimbrel() {
    setWindowTitle(QStringLiteral("%1 v%2").arg(QLatin1String(zimbrel::APP_NAME), QLatin1String(zimbrel::VERSION)));
    resize(1200, 800);
}
Zimbrel::~Zimbrel() = default;
void Zimbrel::_setup_ui() {}
void Zimbrel::_create_menu_bar() {}
