#pragma once

#include <QString>

namespace zimbrel::http {

// The standard reason phrase of an HTTP status code (RFC 9110 and its registry), or an
// empty text for a code that has none. Used when the server sends no phrase (HTTP/2).
QString standard_reason_phrase(long status);

}  // namespace zimbrel::http
