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

// "Page too large: ..." naming the cap.
QString page_too_large_text();

// The body of one libcurl transfer, refused past kMaxPageBytes as the data arrives.
struct CappedBody {
    QByteArray bytes;
    bool over_cap = false;

    // Appends a piece; false, with over_cap set, when the piece would pass the cap.
    bool append(const char* data, std::size_t size);

    // A libcurl write callback over a CappedBody; a refused piece ends the transfer at
    // once with CURLE_WRITE_ERROR.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* body);
};

}  // namespace zimbrel::http
