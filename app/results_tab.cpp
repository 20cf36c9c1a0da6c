#include "app/zimbrel.h"

void Zimbrel::_create_results_tab() {}
void Zimbrel::_update_results_table() {}
void Zimbrel::_clear_results() {}
