#include "app/zimbrel.h"

void Zimbrel::_start_scraping() {}
void Zimbrel::_stop_scraping() {}
void Zimbrel::_on_scrape_complete(const zimbrel::ResultList&) {}
void Zimbrel::_on_scrape_error(const QString&) {}
