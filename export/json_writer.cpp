#include "export/atomic_file.h"
#include "export/json_format.h"
#include "export/writers.h"

namespace zimbrel::exporting {

namespace {

// The layout lines end with "\n"; the file is opened in text mode, so this becomes the
// platform's line end. Values never hold a raw line break, their escapes see to that.
void append_indent(QByteArray& out, int level) {
    out.append(qsizetype(level) * 2, ' ');
}

void append_indented_value(QByteArray& out, const ItemValue& value, int level) {
    if (const auto* text = std::get_if<QString>(&value)) {
        append_json_string(out, *text, NonAscii::Raw);
        return;
    }
    if (std::holds_alternative<NullValue>(value)) {
        out += "null";
        return;
    }
    const auto& list = std::get<QStringList>(value);
    if (list.isEmpty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (qsizetype i = 0; i < list.size(); ++i) {
        append_indent(out, level + 1);
        append_json_string(out, list[i], NonAscii::Raw);
        out += i + 1 < list.size() ? ",\n" : "\n";
    }
    append_indent(out, level);
    out += ']';
}

void append_indented_item(QByteArray& out, const ResultItem& item) {
    constexpr int level = 1;  // items sit inside the top-level array
    append_indent(out, level);
    if (item.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    qsizetype left = item.size();
    for (const auto& entry : item) {
        append_indent(out, level + 1);
        append_json_string(out, entry.key, NonAscii::Raw);
        out += ": ";
        append_indented_value(out, entry.value, level + 1);
        out += --left ? ",\n" : "\n";
    }
    append_indent(out, level);
    out += '}';
}

}  // namespace

void write_json(const ResultList& items, const QString& path) {
    AtomicFile file(path, /*text_mode=*/true);
    QByteArray& out = file.buffer();
    if (items.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (qsizetype i = 0; i < items.size(); ++i) {
            append_indented_item(out, items[i]);
            out += i + 1 < items.size() ? ",\n" : "\n";
            file.flush_if_full();
        }
        out += ']';
    }
    file.commit();
}

}  // namespace zimbrel::exporting
