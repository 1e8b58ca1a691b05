#include "Quillet/Export/Flattener.h"

#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Platform/SmoothScaling.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Flattener {

namespace {

std::optional<ExportGeometry::PixelLayout> usableLayout(
    const ScreenshotImage &screenshot, const CanvasPadding &padding)
{
    const auto layout
        = ExportGeometry::pixelLayout(screenshot.pointSize(), screenshot.backingScale, padding);
    if (!layout || layout->pixelWidth < 1 || layout->pixelHeight < 1)
        return std::nullopt;
    // The budget bounds the one bitmap we allocate; margins are clamped to it before they get
    // here, so only an unclamped request can reach it.
    const auto pixelCount = layout->pixelCount();
    if (!pixelCount || *pixelCount > ExportGeometry::kPixelBudget
        || layout->pixelWidth > std::numeric_limits<int>::max()
        || layout->pixelHeight > std::numeric_limits<int>::max())
        return std::nullopt;
    return layout;
}

// Draws the note of `layout` into a bitmap of `pixels`, which is the layout's size or smaller.
std::optional<QImage> render(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor,
    const ExportGeometry::PixelLayout &layout, QSize pixels)
{
    const QSizeF pointSize = screenshot.pointSize();
    const double scale = screenshot.backingScale;
    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.setColorSpace(QColorSpace::SRgb);
    bitmap.fill(Qt::transparent);
    if (!padding.isZero()) {
        if (const auto fill = cgFill(marginColor))
            bitmap.fill(fill->toQColor());
    }

    {
        QPainter painter(&bitmap);
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        const double sx = double(pixels.width()) / double(layout.pixelWidth);
        const double sy = double(pixels.height()) / double(layout.pixelHeight);
        painter.scale(sx, sy);
        // Canvas points, y up, origin at the picture's lower-left corner: the whole-pixel origin
        // first, so picture and margins meet on pixel edges at any scale.
        painter.translate(double(layout.imagePixelOriginX),
            double(layout.pixelHeight - layout.imagePixelOriginY));
        painter.scale(scale, -scale);

        QImage picture = screenshot.image;
        if (pixels != QSize(int(layout.pixelWidth), int(layout.pixelHeight))) {
            // Averaged down first: sampling the full picture through the transform would alias.
            const QSize shrunk(std::max(1, int(std::lround(pointSize.width() * scale * sx))),
                std::max(1, int(std::lround(pointSize.height() * scale * sy))));
            if (shrunk.width() < picture.width() || shrunk.height() < picture.height())
                picture = SmoothScaling::scaled(picture, shrunk);
        }
        Upright::drawImage(painter, QRectF(QPointF(0, 0), pointSize), picture);

        const LayerDrawContext geometry
            = LayerDrawContext::padded(pointSize, padding, screenshot.image);
        for (const auto &layer : layers) {
            if (!layer)
                continue;
            // A layer that forgets to restore what it set must not spill into the next one.
            painter.save();
            layer->draw(painter, geometry);
            painter.restore();
        }
    }

    bitmap.setDevicePixelRatio(scale);
    return bitmap;
}

} // namespace

std::optional<QImage> flatten(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor)
{
    const auto layout = usableLayout(screenshot, padding);
    if (!layout)
        return std::nullopt;
    return render(screenshot, layers, padding, marginColor, *layout,
        QSize(int(layout->pixelWidth), int(layout->pixelHeight)));
}

std::optional<QImage> thumbnail(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor, double side)
{
    const auto layout = usableLayout(screenshot, padding);
    if (!layout || !(side > 0))
        return std::nullopt;
    const double ratio = screenshot.backingScale;
    const double width = double(layout->pixelWidth) / ratio;
    const double height = double(layout->pixelHeight) / ratio;
    const double s = std::min({ side / width, side / height, 1.0 });
    const QSize pixels(std::max(1, int(std::lround(width * s * ratio))),
        std::max(1, int(std::lround(height * s * ratio))));
    return render(screenshot, layers, padding, marginColor, *layout,
        pixels.boundedTo(QSize(int(layout->pixelWidth), int(layout->pixelHeight))));
}

} // namespace Flattener
