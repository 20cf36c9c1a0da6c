#include "engine/http/capped_body.h"

#include <algorithm>

namespace zimbrel::http {

QString page_too_large_text() {
    return QStringLiteral("Page too large: more than %1 MB once decoded").arg(kMaxPageBytes >> 20);
}

QString headers_too_large_text() {
    return QStringLiteral("Headers too large: more than %1 MB of header and trailer lines").arg(kMaxHeaderBytes >> 20);
}

bool CappedBody::append(const char* data, std::size_t size) {
    if (size > std::size_t(kMaxPageBytes - bytes.size())) {
        over_cap = true;
        return false;
    }
    // The buffer grows by doubling, as QByteArray would, but never past the cap: QByteArray
    // would double 256 MB to 512 MB and copy, holding both for a moment.
    const qsizetype needed = bytes.size() + qsizetype(size);
    if (needed > bytes.capacity()) bytes.reserve(std::min(std::max(needed, 2 * bytes.capacity()), kMaxPageBytes));
    bytes.append(data, qsizetype(size));
    return true;
}

bool CappedBody::count_header(std::size_t size) {
    if (size > std::size_t(kMaxHeaderBytes - header_bytes)) {
        headers_over_cap = true;
        return false;
    }
    header_bytes += qsizetype(size);
    return true;
}

std::size_t CappedBody::write(char* data, std::size_t size, std::size_t count, void* body) {
    const std::size_t total = size * count;
    // Anything other than the full count makes libcurl end the transfer.
    return static_cast<CappedBody*>(body)->append(data, total) ? total : 0;
}

}  // namespace zimbrel::http
