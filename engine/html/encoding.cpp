#include "engine/html/encoding.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>
#include <memory>
#include <uchardet.h>

namespace zimbrel::html {

namespace {

// The detector reads this much at most; more rarely changes its verdict.
constexpr qsizetype kDetectorSample = 1024 * 1024;

struct UchardetFree {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using Detector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetFree>;

// The detector's names that are not labels of the Encoding standard.
QByteArrayView detector_name(QByteArrayView name) {
    if (name.compare("MAC-CYRILLIC", Qt::CaseInsensitive) == 0) return "x-mac-cyrillic";
    if (name.compare("UHC", Qt::CaseInsensitive) == 0) return "EUC-KR";
    if (name.compare("ISO-8859-16", Qt::CaseInsensitive) == 0) return {};
    const QByteArrayView found = encoding_for_label(name);
    // A guess of a UTF-16 form or of an encoding that decodes to one replacement
    // character would lose the page; browsers never guess those either.
    if (found == "UTF-16LE" || found == "UTF-16BE" || found == "replacement") return {};
    return found;
}

QByteArrayView detect(QByteArrayView bytes) {
    Detector detector(uchardet_new());
    if (!detector) return {};
    const QByteArrayView sample = bytes.first(qMin(bytes.size(), kDetectorSample));
    if (uchardet_handle_data(detector.get(), sample.data(), size_t(sample.size())) != 0) return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (!name || !*name) return {};
    return detector_name(name);
}

// The name a decoder of this Qt (ICU underneath) knows for what the Encoding standard
// means by an encoding: several of its encodings are supersets of the legacy ones.
const char* decoder_name(QByteArrayView encoding) {
    if (encoding == "GBK") return "gb18030";
    if (encoding == "Big5") return "Big5-HKSCS";
    if (encoding == "EUC-KR") return "windows-949";
    if (encoding == "Shift_JIS") return "windows-31j";
    if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
    return nullptr;
}

QString decode_x_user_defined(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *to++ = QChar(char16_t(byte < 0x80 ? byte : 0xF780 + byte - 0x80));
    }
    return out;
}

}  // namespace

bool is_valid_utf8(QByteArrayView bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Pages are mostly ASCII: test eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;   // overlong
            if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;   // overlong
            if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += extra + 1;
    }
    return true;
}

SniffedEncoding encoding_from_bom(QByteArrayView bytes) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return {"UTF-8", 3};
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return {"UTF-16BE", 2};
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return {"UTF-16LE", 2};
    return {};
}

SniffedEncoding sniff_encoding(QByteArrayView bytes) {
    if (const SniffedEncoding bom = encoding_from_bom(bytes); !bom.name.isEmpty()) return bom;
    if (const QByteArrayView declared = prescan_meta_charset(bytes); !declared.isEmpty()) return {declared};
    if (is_valid_utf8(bytes)) return {"UTF-8"};
    if (const QByteArrayView detected = detect(bytes); !detected.isEmpty()) return {detected};
    return {"windows-1252"};
}

namespace {

// Qt's UTF-16 decoder passes a surrogate without its partner through, which leaves a text
// that is not Unicode and that PCRE2 refuses to search. The Encoding standard reads each
// such unit as U+FFFD, as browsers do.
QString decode_utf16(QByteArrayView bytes, QStringConverter::Encoding form) {
    QString text = QStringDecoder(form).decode(bytes);
    const qsizetype n = text.size();
    QChar* units = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i].isHighSurrogate() && i + 1 < n && units[i + 1].isLowSurrogate())
            ++i;
        else if (units[i].isSurrogate())
            units[i] = QChar::ReplacementCharacter;
    }
    return text;
}

}  // namespace

QString decode_in(QByteArrayView bytes, QByteArrayView encoding) {
    if (encoding == "UTF-8") return QString::fromUtf8(bytes);
    if (encoding == "UTF-16LE") return decode_utf16(bytes, QStringConverter::Utf16LE);
    if (encoding == "UTF-16BE") return decode_utf16(bytes, QStringConverter::Utf16BE);
    if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
    // The encodings that could be abused to smuggle markup past filters read as one
    // replacement character, as browsers read them.
    if (encoding == "replacement") return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
    const char* special = decoder_name(encoding);
    const QByteArray name = special ? QByteArray(special) : encoding.toByteArray();
    QStringDecoder decoder(name.constData());
    // Qt without ICU (or an ICU without this table) knows only the Unicode forms and
    // Latin-1; windows-1252 is the closest reading of any single-byte legacy page.
    if (!decoder.isValid()) decoder = QStringDecoder("windows-1252");
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArrayView charset_from_content_type(QByteArrayView content_type) {
    // type/subtype *( ";" name "=" value ), the value possibly quoted.
    qsizetype at = content_type.indexOf(';');
    while (at >= 0 && at < content_type.size()) {
        ++at;
        while (at < content_type.size() && (content_type[at] == ' ' || content_type[at] == '\t')) ++at;
        qsizetype end = at;
        while (end < content_type.size() && content_type[end] != '=' && content_type[end] != ';') ++end;
        const QByteArrayView name = content_type.sliced(at, end - at).trimmed();
        if (end >= content_type.size() || content_type[end] == ';') {
            at = end;
            continue;
        }
        qsizetype value_from = end + 1;
        qsizetype value_to;
        if (value_from < content_type.size() && content_type[value_from] == '"') {
            ++value_from;
            value_to = content_type.indexOf('"', value_from);
            if (value_to < 0) value_to = content_type.size();
            at = content_type.indexOf(';', value_to);
        } else {
            value_to = content_type.indexOf(';', value_from);
            if (value_to < 0) value_to = content_type.size();
            at = value_to;
        }
        if (name.compare("charset", Qt::CaseInsensitive) == 0)
            return encoding_for_label(content_type.sliced(value_from, value_to - value_from));
        if (at < 0) break;
    }
    return {};
}

}  // namespace zimbrel::html
