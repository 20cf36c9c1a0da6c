#include <QShowEvent>

#include "app/zimbrel.h"

void Zimbrel::showEvent(QShowEvent* event) { QMainWindow::showEvent(event); }

void Zimbrel::_set_win32_icon() {}
