/*
 * Makes screenshots to test with and renders them with their layers in two ways, through a painter
 * set up like the canvas and through the exporter, so the results can be compared. Canvas
 * coordinates are points with y up, image pixels run top-down, and pixelAt() converts between
 * them.
 */
#include "Support/LayerRendering.h"

#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QPainter>

#include <cmath>

ScreenshotImage paintedScreenshot(
    QSizeF points, double scale, const std::function<void(QPainter &, QSize pixels)> &paint)
{
    QImage image(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paint(painter, image.size());
    }
    // Set after painting, so that the callback works in device pixels rather than in points.
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

ScreenshotImage plainScreenshot(QSizeF points, double scale, QColor color)
{
    return paintedScreenshot(points, scale,
        [color](QPainter &p, QSize size) { p.fillRect(QRect(QPoint(), size), color); });
}

QImage renderOnScreen(
    const ScreenshotImage &screenshot, const LayerList &layers, bool withBaseImage)
{
    const double scale = screenshot.backingScale;
    QImage target(screenshot.image.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Moves the origin to the bottom left and flips y, so layers draw in points: at scale 2
        // and 200 rows, canvas y 10 lands on 200 - 20 = 180.
        painter.translate(0, target.height());
        painter.scale(scale, -scale);
        const QSizeF points = screenshot.pointSize();
        Upright::drawImage(painter, QRectF(QPointF(0, 0), points), screenshot.image);
        LayerDrawContext geometry = LayerDrawContext::padded(points, CanvasPadding(),
            withBaseImage ? std::optional<QImage>(screenshot.image) : std::nullopt);
        geometry.onScreen = true;
        for (const auto &layer : layers)
            layer->draw(painter, geometry);
    }
    target.setDevicePixelRatio(scale);
    return target;
}

QImage renderExport(const ScreenshotImage &screenshot, const LayerList &layers)
{
    // A flattener without a result becomes a null image, which callers can test with isNull().
    return Flattener::flatten(screenshot, layers, CanvasPadding(), MarginColor::white)
        .value_or(QImage());
}

QPoint pixelAt(const QImage &rendering, QPointF canvas)
{
    const double scale = rendering.devicePixelRatio();
    // Uses the ratio stored in the image, so the rendering must carry its scale.
    return QPoint(int(std::floor(canvas.x() * scale)),
        int(std::floor(double(rendering.height()) - canvas.y() * scale)));
}
