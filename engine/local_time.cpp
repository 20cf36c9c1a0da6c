/*
 * Points glibc at /etc/localtime by name when TZ is unset or empty, and does nothing elsewhere.
 */
#include "engine/local_time.h"

#include <QByteArray>
#include <QtGlobal>

namespace zimbrel {

void read_local_zone_once() {
#ifdef __GLIBC__
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
#endif
}

}  // namespace zimbrel
