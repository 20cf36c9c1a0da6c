#include "app/zimbrel.h"

void Zimbrel::_create_scraper_tab() {}
void Zimbrel::_log(const QString&) {}
