/*
 * Builds each JSON line by writing the opening as text, letting the export helpers append the
 * value and closing the brace; print_line then sends a finished line out.
 */
#include "signal_lines.h"

#include <cstdio>

#include "export/json_format.h"

namespace zimbrel::tools {

void print_line(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray text_line(const char* name, const QString& text) {
    // The name goes in unescaped, so it must hold nothing that JSON would escape.
    QByteArray line = QByteArray("{\"signal\": \"") + name + "\", \"text\": ";
    exporting::append_json_string(line, text, exporting::NonAscii::Raw);
    return line + '}';
}

QByteArray item_line(const ResultItem& item) {
    QByteArray line = "{\"signal\": \"item\", \"item\": ";
    exporting::append_compact_json(line, item, exporting::NonAscii::Raw);
    return line + '}';
}

}  // namespace zimbrel::tools
