#include "Quillet/Export/Flattener.h"

#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QColorSpace>
#include <QPainter>

#include <limits>

namespace Flattener {

std::optional<QImage> flatten(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor)
{
    const QSizeF pointSize = screenshot.pointSize();
    const double scale = screenshot.backingScale;
    const auto layout = ExportGeometry::pixelLayout(pointSize, scale, padding);
    if (!layout || layout->pixelWidth < 1 || layout->pixelHeight < 1)
        return std::nullopt;
    // The budget bounds the one bitmap we allocate; margins are clamped to it before they get
    // here, so only an unclamped request can reach it.
    const auto pixelCount = layout->pixelCount();
    if (!pixelCount || *pixelCount > ExportGeometry::kPixelBudget
        || layout->pixelWidth > std::numeric_limits<int>::max()
        || layout->pixelHeight > std::numeric_limits<int>::max())
        return std::nullopt;

    QImage bitmap(
        int(layout->pixelWidth), int(layout->pixelHeight), QImage::Format_ARGB32_Premultiplied);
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
        // Canvas points, y up, origin at the picture's lower-left corner: the whole-pixel origin
        // first, so picture and margins meet on pixel edges at any scale.
        painter.translate(double(layout->imagePixelOriginX),
            double(layout->pixelHeight - layout->imagePixelOriginY));
        painter.scale(scale, -scale);

        Upright::drawImage(painter, QRectF(QPointF(0, 0), pointSize), screenshot.image);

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

} // namespace Flattener
