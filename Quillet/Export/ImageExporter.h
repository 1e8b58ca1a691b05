#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

class QImage;
class QMimeType;

// Turns a flattened picture into the bytes of an image file: PNG or JPEG, metadata stripped.
namespace ImageExporter {

enum class Format { png, jpg };

// An explicit format wins; otherwise "jpg" and "jpeg" in any letter case give jpg and every other
// extension, the empty or a missing one included, png.
Format resolve(std::optional<Format> explicitFormat, std::optional<QStringView> outputExtension);

// image/png or image/jpeg.
QMimeType utType(Format format);

// PNG at the saved files' effort, or JPEG at `jpgQuality` (0 ... 1), as the encoder writes it. No
// bytes when the picture cannot be encoded.
std::optional<QByteArray> encoded(const QImage &image, Format format, double jpgQuality);

// The same, with metadata stripped when the stripper can rewrite the
// bytes and as encoded when it cannot. No bytes when the picture cannot be encoded.
std::optional<QByteArray> dataFailOpen(const QImage &image, Format format, double jpgQuality);

} // namespace ImageExporter
