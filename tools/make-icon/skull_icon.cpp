/*
 * Paints the skull at a requested pixel size and packs images into one .ico file. draw_skull
 * scales the painter once, so the tile, head and face helpers work in design units; they run in
 * that order because each paints over the one before. ico_file has Qt encode each image as an icon
 * file of its own, from which single_entry cuts the directory entry and the image data. It then
 * writes one header, the entries with new offsets, and the data in the same order.
 */
#include "skull_icon.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <stdexcept>

namespace zimbrel::icon {

namespace {

// The drawing is laid out on a 256-unit square and scaled to the size asked for.
constexpr qreal DESIGN = 256.0;

const QColor TILE(0x0d, 0x0d, 0x0d);
const QColor BONE(0xe0, 0xe0, 0xe0);
const QColor ACCENT(0x00, 0xff, 0x00);

constexpr int DIRECTORY_BYTES = 6;
constexpr int ENTRY_BYTES = 16;

void draw_tile(QPainter& painter) {
    // A pen is centred on its path, so the 5-unit inset leaves room for half of the 10-unit
    // border, whose outer side then just touches the edge of the square.
    painter.setPen(QPen(ACCENT, 10));
    painter.setBrush(TILE);
    painter.drawRoundedRect(QRectF(5, 5, DESIGN - 10, DESIGN - 10), 44, 44);
}

void draw_head(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(BONE);
    painter.drawEllipse(QRectF(46, 30, 164, 150));
    painter.drawRoundedRect(QRectF(84, 140, 88, 80), 18, 18);
}

void draw_face(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ACCENT);
    painter.drawEllipse(QRectF(74, 92, 44, 48));
    painter.drawEllipse(QRectF(138, 92, 44, 48));

    // The tile's colour over the bone makes the nose look like a hole.
    painter.setBrush(TILE);
    const QPointF nose[] = {{128, 142}, {114, 170}, {142, 170}};
    painter.drawPolygon(nose, 3);

    // Teeth: dark gaps across the jaw.
    painter.setPen(QPen(TILE, 7, Qt::SolidLine, Qt::FlatCap));
    for (const qreal x : {106.0, 128.0, 150.0})
        painter.drawLine(QPointF(x, 184), QPointF(x, 220));
    painter.drawLine(QPointF(84, 198), QPointF(172, 198));
}

// The directory of a single-image .ico as Qt writes it: the one entry and its image bytes.
struct IcoEntry {
    QByteArray entry;
    QByteArray data;
};

IcoEntry single_entry(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(image))
        throw std::runtime_error("the ICO image writer failed: " + writer.errorString().toStdString());
    if (bytes.size() < DIRECTORY_BYTES + ENTRY_BYTES)
        throw std::runtime_error("the ICO image writer produced a truncated file");
    const auto* raw = reinterpret_cast<const uchar*>(bytes.constData());
    // In a directory entry the data size is at byte 8 and the data offset at byte 12, both
    // little-endian; after the 6-byte header that makes file bytes 14 and 18.
    const quint32 size = qFromLittleEndian<quint32>(raw + DIRECTORY_BYTES + 8);
    const quint32 offset = qFromLittleEndian<quint32>(raw + DIRECTORY_BYTES + 12);
    if (offset + size > static_cast<quint32>(bytes.size()))
        throw std::runtime_error("the ICO image writer produced an inconsistent file");
    return {bytes.mid(DIRECTORY_BYTES, ENTRY_BYTES), bytes.mid(offset, size)};
}

}  // namespace

QImage draw_skull(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / DESIGN, size / DESIGN);
    draw_tile(painter);
    draw_head(painter);
    draw_face(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray ico_file(const QList<QImage>& images) {
    QList<IcoEntry> entries;
    for (const QImage& image : images)
        entries.append(single_entry(image));

    QByteArray out;
    const auto put16 = [&out](quint16 value) {
        uchar raw[2];
        qToLittleEndian(value, raw);
        out.append(reinterpret_cast<const char*>(raw), 2);
    };
    const auto put32_at = [&out](qsizetype at, quint32 value) {
        qToLittleEndian(value, reinterpret_cast<uchar*>(out.data() + at));
    };
    put16(0);  // reserved
    put16(1);  // type: icon
    put16(static_cast<quint16>(entries.size()));
    // Image data starts after the header and all the entries: four images give 6 + 16 * 4 = 70.
    // Each further image starts where the one before it ends.
    quint32 offset = DIRECTORY_BYTES + ENTRY_BYTES * static_cast<quint32>(entries.size());
    for (const IcoEntry& item : entries) {
        const qsizetype at = out.size();
        out.append(item.entry);
        // The copied entry still holds the offset from its single-image file, so that field is
        // replaced; the size and the other fields stay valid.
        put32_at(at + 12, offset);
        offset += static_cast<quint32>(item.data.size());
    }
    for (const IcoEntry& item : entries)
        out.append(item.data);
    return out;
}

}  // namespace zimbrel::icon
