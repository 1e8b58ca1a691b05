/*
 * Chooses a format, encodes the picture and strips the result. dataFailOpen() ties the steps
 * together: a failed encode ends the chain, while bytes the stripper cannot parse are still
 * returned as encoded.
 */
#include "Quillet/Export/ImageExporter.h"

#include "Quillet/Export/ExifStripper.h"
#include "Quillet/Export/PngEncoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <cmath>

namespace ImageExporter {

Format resolve(std::optional<Format> explicitFormat, std::optional<QStringView> outputExtension)
{
    if (explicitFormat)
        return *explicitFormat;
    const QString extension = outputExtension.value_or(QStringView()).toString().toLower();
    if (extension == u"jpg" || extension == u"jpeg")
        return Format::jpg;
    return Format::png;
}

QMimeType utType(Format format)
{
    return QMimeDatabase().mimeTypeForName(
        format == Format::jpg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"));
}

std::optional<QByteArray> encoded(const QImage &image, Format format, double jpgQuality)
{
    if (image.isNull())
        return std::nullopt;
    // PNG is lossless, so `jpgQuality` has no effect on this path.
    if (format == Format::png)
        return PngEncoder::encode(image, PngEncoder::Effort::compact);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which must therefore outlive it.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    // Qt's scale is libjpeg's 0 ... 100.
    const double quality = std::isfinite(jpgQuality) ? std::clamp(jpgQuality, 0.0, 1.0) : 0.0;
    // Rounds rather than truncates: 0.29 * 100 is slightly below 29 in doubles and would otherwise
    // become 28. A NaN or infinite quality has already become 0.
    writer.setQuality(int(std::lround(quality * 100)));
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    buffer.close();
    return bytes;
}

std::optional<QByteArray> dataFailOpen(const QImage &image, Format format, double jpgQuality)
{
    const std::optional<QByteArray> bytes = encoded(image, format, jpgQuality);
    if (!bytes)
        return std::nullopt;
    // The type must match the format just encoded, because strip() picks its parser by it; a
    // mismatch would return the bytes unstripped.
    return ExifStripper::strip(*bytes, utType(format));
}

} // namespace ImageExporter
