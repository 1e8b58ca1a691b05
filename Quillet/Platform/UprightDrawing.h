#pragma once

#include <QRectF>

class QImage;
class QPainter;
class QString;

// The canvas space is y-up: a drawing pass flips the painter once, so images and text drawn
// straight through it come out mirrored. These helpers flip back locally around one rectangle.
namespace Upright {

// While alive, the painter's coordinates have their origin at the top-left corner of `rectYUp`
// (a rectangle given in the y-up space, y at its bottom edge), x to the right and y down, one unit
// per point as before. Restores the painter's state when it ends.
class Frame
{
public:
    Frame(QPainter &painter, const QRectF &rectYUp);
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    // The frame's own rectangle in its local y-down coordinates: (0, 0, width, height).
    QRectF localRect() const { return m_local; }

private:
    QPainter &m_painter;
    QRectF m_local;
};

// Draws `image` (or its `sourcePixels` part, in the image's own top-left pixel coordinates) upright
// into `targetYUp`.
void drawImage(QPainter &painter, const QRectF &targetYUp, const QImage &image,
               const QRectF &sourcePixels = QRectF());

// Draws `text` upright inside `rectYUp` with the painter's current font and pen; `flags` are
// Qt::AlignmentFlag and Qt::TextFlag values as for QPainter::drawText.
void drawText(QPainter &painter, const QRectF &rectYUp, int flags, const QString &text);

} // namespace Upright
