#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// An 8-bit RGB PNG at zlib's fastest level, without per-row filters: a screen grab compresses
// well that way and encodes several times faster than Qt's general-purpose writer.
namespace PngEncoder {

// None for a null image or when zlib fails.
std::optional<QByteArray> encodeRgb(const QImage &image);

} // namespace PngEncoder
