/*
 * Plans and assembles a grab of a rectangle that may cross displays. forRect works out which
 * device pixels land where in the output, and compose fetches them through the caller's function
 * and paints them together. The first display in the list sets the output scale, so the primary
 * one must come first.
 */
#include "Quillet/Capture/ScreenGrabLayout.h"

#include <QPainter>

#include <cmath>

namespace {

QRect roundedRect(double x, double y, double w, double h)
{
    // Rounds edges, not sizes, so pieces meeting at one coordinate leave no gap: x 0.4 with width
    // 10.2 covers 0 to 11, and a neighbour from 10.6 starts at 11.
    const int left = int(std::lround(x)), top = int(std::lround(y));
    return QRect(left, top, int(std::lround(x + w)) - left, int(std::lround(y + h)) - top);
}

} // namespace

ScreenGrabLayout ScreenGrabLayout::forRect(
    const QRectF &rect, const QList<CaptureDisplay> &displays)
{
    ScreenGrabLayout layout;
    // Written as negated comparisons so that NaN sizes are refused too.
    if (displays.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return layout;
    const double scale = displays.first().backingScale;
    layout.outputScale = scale;
    layout.outputSize
        = QSize(int(std::lround(rect.width() * scale)), int(std::lround(rect.height() * scale)));
    for (const CaptureDisplay &display : displays) {
        const QRectF screen(display.geometry);
        const QRectF overlap = rect.intersected(screen);
        if (overlap.width() <= 0 || overlap.height() <= 0)
            continue;
        const double s = display.backingScale;
        GrabPiece piece;
        // Only the offset within the display is scaled: at scale 2, x 2000 on a display starting
        // at 1920 becomes 1920 + 80 * 2 = 2080.
        piece.source = roundedRect(screen.x() + (overlap.x() - screen.x()) * s,
            screen.y() + (overlap.y() - screen.y()) * s, overlap.width() * s, overlap.height() * s);
        piece.target = roundedRect((overlap.x() - rect.x()) * scale,
            (overlap.y() - rect.y()) * scale, overlap.width() * scale, overlap.height() * scale);
        // Drops slivers that round to no pixels.
        if (!piece.source.isEmpty() && !piece.target.isEmpty())
            layout.pieces.append(piece);
    }
    return layout;
}

QImage ScreenGrabLayout::compose(
    const std::function<QImage(const QRect &devicePixels)> &grabDevicePixels) const
{
    if (outputSize.isEmpty())
        return {};
    // One piece of the output's own size needs no second copy.
    if (pieces.size() == 1 && pieces.first().target == QRect(QPoint(), outputSize)
        && pieces.first().source.size() == outputSize)
        return grabDevicePixels(pieces.first().source);

    QImage output(outputSize, QImage::Format_RGB32);
    output.fill(Qt::black);
    QPainter painter(&output);
    for (const GrabPiece &piece : pieces) {
        QImage pixels = grabDevicePixels(piece.source);
        if (pixels.isNull())
            return {};
        if (pixels.size() != piece.target.size())
            pixels = pixels.scaled(
                piece.target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(piece.target.topLeft(), pixels);
    }
    return output;
}
