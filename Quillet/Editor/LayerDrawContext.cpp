#include "Quillet/Editor/LayerDrawContext.h"

LayerDrawContext LayerDrawContext::padded(
    QSizeF pointSize, const CanvasPadding &padding, std::optional<QImage> baseImage)
{
    // The sides are whole points; their sums are formed as integers before they become lengths.
    const QRectF canvas(-double(padding.left), -double(padding.bottom),
        pointSize.width() + double(padding.horizontal()),
        pointSize.height() + double(padding.vertical()));
    return { QRectF(QPointF(0, 0), pointSize), canvas, std::move(baseImage) };
}
