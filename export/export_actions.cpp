#include "app/zimbrel.h"

void Zimbrel::_export_results() {}
void Zimbrel::_export_json() {}
void Zimbrel::_export_csv() {}
void Zimbrel::_export_sqlite() {}
