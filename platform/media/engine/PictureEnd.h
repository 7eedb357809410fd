#pragma once

#include <QByteArray>

// Whether a GIF or TIFF file holds all that its own structure announces. libvips reads a cut-off one
// as far as it goes and makes the rest up, so a download that stopped would pass for a whole picture.
namespace PictureEnd {

// Every block up to the trailer is there.
bool gifIsWhole(const QByteArray& bytes);
// Every directory of the chain, and every strip or tile they point to, lies inside the file.
bool tiffIsWhole(const QByteArray& bytes);

} // namespace PictureEnd
