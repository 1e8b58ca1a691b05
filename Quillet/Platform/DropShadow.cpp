#include "Quillet/Platform/DropShadow.h"

#include "Quillet/Platform/Geometry.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace DropShadow {

namespace {
// Beyond this the shadow is a flat smear anyway; it also bounds the kernel.
constexpr double kMaximumSigma = 100;

std::vector<float> gaussianKernel(double sigma)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[size_t(i + radius)] = float(weight);
        sum += weight;
    }
    for (float &weight : kernel)
        weight = float(weight / sum);
    return kernel;
}

// Blurs an Alpha8 image in place, first along rows, then along columns; outside is transparent.
void blurAlpha(QImage &mask, double sigma)
{
    const std::vector<float> kernel = gaussianKernel(sigma);
    const int radius = int(kernel.size() / 2);
    const int width = mask.width();
    const int height = mask.height();
    std::vector<float> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = x + k;
                if (sx >= 0 && sx < width)
                    sum += kernel[size_t(k + radius)] * line[sx];
            }
            rows[size_t(y) * size_t(width) + size_t(x)] = sum;
        }
    }
    for (int y = 0; y < height; ++y) {
        uchar *line = mask.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sy = y + k;
                if (sy >= 0 && sy < height)
                    sum += kernel[size_t(k + radius)]
                        * rows[size_t(sy) * size_t(width) + size_t(x)];
            }
            line[x] = uchar(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
}
} // namespace

void paint(
    QPainter &painter, const QPainterPath &shape, QPointF offset, double blur, const QColor &color)
{
    QPaintDevice *device = painter.device();
    if (!device || shape.isEmpty() || color.alpha() == 0)
        return;
    const double sigma = std::isfinite(blur) && blur > 0 ? std::min(blur / 2, kMaximumSigma) : 0;
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return;

    // Device pixels are y-down, the offset is y-up.
    const QTransform toDevice = painter.deviceTransform();
    const QPointF deviceOffset(offset.x(), -offset.y());
    const QPainterPath devicePath = toDevice.map(shape).translated(deviceOffset);

    // What the device transform holds beyond the painter's own: the device's density and, for a
    // widget painted inside its window, the widget's place in the window's buffer. The shadow goes
    // back through it, so it lands under the shape in a window as in an image of the widget alone.
    painter.save();
    painter.resetTransform();
    const QTransform deviceFrame = painter.deviceTransform();
    painter.restore();
    bool invertible = false;
    const QTransform fromDevice = deviceFrame.inverted(&invertible);
    if (!invertible)
        return;
    const QRectF deviceArea = deviceFrame.mapRect(QRectF(0, 0, device->width(), device->height()));
    const double spread = std::ceil(3 * sigma) + 1;
    const QRectF reach = cg::intersection(
        devicePath.boundingRect().adjusted(-spread, -spread, spread, spread), deviceArea);
    if (cg::isNull(reach) || cg::isEmpty(reach))
        return;
    const QRect pixels = reach.toAlignedRect();

    QImage mask(pixels.size(), QImage::Format_Alpha8);
    if (mask.isNull())
        return;
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.translate(-pixels.topLeft());
        maskPainter.fillPath(devicePath, Qt::black);
    }
    if (sigma > 0)
        blurAlpha(mask, sigma);

    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    if (tinted.isNull())
        return;
    tinted.fill(Qt::transparent);
    {
        QPainter tint(&tinted);
        tint.drawImage(0, 0, mask);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), color);
    }

    painter.save();
    // One image pixel on each device pixel.
    painter.resetTransform();
    painter.setWorldTransform(fromDevice);
    painter.drawImage(pixels.topLeft(), tinted);
    painter.restore();
}

} // namespace DropShadow
