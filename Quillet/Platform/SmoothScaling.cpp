#include "Quillet/Platform/SmoothScaling.h"

#include "Quillet/Platform/PixelView.h"

#include <QColorSpace>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Target pixels per band: well inside the range, and few bands for any picture.
constexpr int64_t kBand = 32768;

// The part of a picture between `from` and `to` along `axis`, over the same pixels.
QImage bandOf(const QImage &image, Qt::Orientation axis, int64_t from, int64_t to)
{
    const int length = int(to - from);
    return PixelView::of(image,
        axis == Qt::Vertical ? QRect(0, int(from), image.width(), length)
                             : QRect(int(from), 0, length, image.height()));
}

QImage banded(const QImage &source, QSize target, Qt::Orientation axis)
{
    // Qt converts any other format to one of these before it scales; the bands need 32-bit pixels.
    QImage image = source;
    if (image.depth() != 32)
        image = image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    const bool vertical = axis == Qt::Vertical;
    const int64_t from = vertical ? image.height() : image.width();
    const int64_t to = vertical ? target.height() : target.width();
    QImage out;
    for (int64_t start = 0; start < to; start += kBand) {
        const int64_t end = std::min(to, start + kBand);
        // Each band takes the source pixels its target pixels cover, so bands meet without a gap.
        const int64_t sourceStart = start * from / to;
        const int64_t sourceEnd = end == to ? from : end * from / to;
        if (sourceEnd <= sourceStart)
            return QImage();
        const QSize bandTarget = vertical ? QSize(target.width(), int(end - start))
                                          : QSize(int(end - start), target.height());
        const QImage part
            = SmoothScaling::scaled(bandOf(image, axis, sourceStart, sourceEnd), bandTarget);
        if (part.isNull() || part.depth() != 32)
            return QImage();
        if (out.isNull()) {
            out = QImage(target, part.format());
            if (out.isNull())
                return QImage();
        }
        const size_t rowBytes = size_t(part.width()) * 4;
        for (int y = 0; y < part.height(); ++y) {
            uchar *row = vertical ? out.scanLine(int(start) + y) : out.scanLine(y) + start * 4;
            std::memcpy(row, part.constScanLine(y), rowBytes);
        }
    }
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.setColorSpace(source.colorSpace());
    out.setDotsPerMeterX(source.dotsPerMeterX());
    out.setDotsPerMeterY(source.dotsPerMeterY());
    return out;
}

} // namespace

namespace SmoothScaling {

bool withinQtRange(int source, int target)
{
    // Shrinking keeps each target pixel's coverage as (target << 14) / source in 32 bits; past
    // that it wraps to nothing and the scaler walks on past the picture looking for the rest.
    if (target >= source)
        return true;
    return (int64_t(target) << 14) + source - 1 <= INT_MAX;
}

QImage scaled(const QImage &image, QSize target)
{
    if (image.isNull() || target.isEmpty())
        return QImage();
    if (!withinQtRange(image.height(), target.height()))
        return banded(image, target, Qt::Vertical);
    if (!withinQtRange(image.width(), target.width()))
        return banded(image, target, Qt::Horizontal);
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace SmoothScaling
