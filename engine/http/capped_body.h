#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace zimbrel::http {

// The most a page (or a WebDriver answer) may take once its content coding is undone.
// Far above any real page, and low enough that a small compressed body that expands
// without end (a "decompression bomb") or an endless stream is cut off long before it
// exhausts memory.
inline constexpr qsizetype kMaxPageBytes = qsizetype(256) << 20;

// The most the header and trailer lines of one transfer (redirects included) may take.
// libcurl keeps every line it passes on, so a chunked answer whose trailer never ends
// would otherwise fill memory; real answers stay far below.
inline constexpr qsizetype kMaxHeaderBytes = qsizetype(4) << 20;

// "Page too large: ..." naming the cap.
QString page_too_large_text();
// "Headers too large: ..." naming the cap.
QString headers_too_large_text();

// The body of one libcurl transfer, refused past kMaxPageBytes as the data arrives. The
// header and trailer lines of the transfer are not kept here but counted, against
// kMaxHeaderBytes.
struct CappedBody {
    QByteArray bytes;
    qsizetype header_bytes = 0;
    bool over_cap = false;
    bool headers_over_cap = false;

    // Appends a piece; false, with over_cap set, when the piece would pass the cap.
    bool append(const char* data, std::size_t size);
    // Counts a header or trailer line; false, with headers_over_cap set, past the cap.
    bool count_header(std::size_t size);

    // A libcurl write callback over a CappedBody; a refused piece ends the transfer at
    // once with CURLE_WRITE_ERROR.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* body);
};

}  // namespace zimbrel::http
