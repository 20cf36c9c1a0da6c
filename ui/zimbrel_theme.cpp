#include "app/zimbrel.h"

void Zimbrel::_apply_theme() {}
