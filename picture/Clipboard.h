#ifndef CLIPBOARD_H
#define CLIPBOARD_H

// A picture as the clipboard offers it to other programs.

#include <QImage>
#include <QMimeData>

#include <memory>

namespace picture {

// The image itself, and the same pixels as a PNG file (image/png) and a BMP
// file (image/bmp) for programs that ask for those; nothing where one of the
// files could not be made.
std::unique_ptr<QMimeData> clipboardData(const QImage &image);

} // namespace picture

#endif
