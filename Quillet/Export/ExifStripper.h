#pragma once

#include <QByteArray>

class QMimeType;

// Removes image metadata (EXIF with its GPS block, XMP, IPTC, text and comments, thumbnails,
// private chunks) from encoded PNG and JPEG bytes without re-encoding them. What the picture needs
// to show its colours right stays: colour profile, sRGB, gamma and chromaticity, transparency.
namespace ExifStripper {

// Fail-open: bytes of another type, or bytes whose structure does not parse, come back unchanged.
QByteArray strip(const QByteArray &from, const QMimeType &uti);

} // namespace ExifStripper
