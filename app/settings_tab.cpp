#include "app/zimbrel.h"

void Zimbrel::_create_settings_tab() {}
void Zimbrel::_show_about() {}
