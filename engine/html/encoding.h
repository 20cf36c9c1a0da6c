#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zimbrel::html {

// Encoding names are the canonical names of the Encoding standard ("UTF-8",
// "windows-1252", "Shift_JIS", "UTF-16LE", ...), as static Latin-1 texts.

// The encoding that a label stands for, matched as the Encoding standard matches labels
// (surrounding ASCII white space ignored, ASCII case-insensitive); empty when unknown.
QByteArrayView encoding_for_label(QByteArrayView label);

// The encoding of a <meta charset> or <meta http-equiv content> found by the HTML
// standard's prescan of the first 1024 bytes; empty when there is none.
QByteArrayView prescan_meta_charset(QByteArrayView bytes);

// The charset parameter of a Content-Type header value, as an encoding; empty when it
// declares none or one this program does not know.
QByteArrayView charset_from_content_type(QByteArrayView content_type);

bool is_valid_utf8(QByteArrayView bytes) noexcept;

// Where the sniffed encoding came from, and its length of byte-order mark to skip.
struct SniffedEncoding {
    QByteArrayView name;
    qsizetype bom_length = 0;
};

// The encoding a byte-order mark at the start declares; no name when there is none.
SniffedEncoding encoding_from_bom(QByteArrayView bytes);

// From the bytes alone: byte-order mark, <meta> prescan, valid UTF-8, the statistical
// detector, and windows-1252 when nothing else decides.
SniffedEncoding sniff_encoding(QByteArrayView bytes);

// The bytes read in the named encoding; malformed sequences become U+FFFD.
QString decode_in(QByteArrayView bytes, QByteArrayView encoding);

}  // namespace zimbrel::html
