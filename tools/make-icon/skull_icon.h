#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace zimbrel::icon {

// The sizes icon.ico carries: the taskbar's small and large icons and the usual steps between.
inline const QList<int> ICON_SIZES = {16, 32, 48, 256};

// The skull icon drawn at size x size pixels, transparent outside its rounded tile.
QImage draw_skull(int size);

// One .ico file holding every image. Qt's ICO writer stores one image per file, so each is
// written through it and the entries are then joined under one directory.
QByteArray ico_file(const QList<QImage>& images);

}  // namespace zimbrel::icon
