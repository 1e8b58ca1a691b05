/*
 * Cancels the y-up flip around one rectangle so that Qt's image and text calls come out the right
 * way round, with a Frame held for the length of each call.
 */
#include "Quillet/Platform/UprightDrawing.h"

#include <QImage>
#include <QPainter>

namespace Upright {

Frame::Frame(QPainter &painter, const QRectF &rectYUp)
    : m_painter(painter)
    , m_local(0, 0, rectYUp.width(), rectYUp.height())
{
    m_painter.save();
    // top() is the smaller y, the bottom edge in y-up space. With y 10 and height 30 the origin
    // lands at 40, and local y 30 maps back to 10.
    m_painter.translate(rectYUp.left(), rectYUp.top() + rectYUp.height());
    m_painter.scale(1, -1);
}

Frame::~Frame()
{
    m_painter.restore();
}

void drawImage(QPainter &painter, const QRectF &targetYUp, const QImage &image,
               const QRectF &sourcePixels)
{
    if (image.isNull())
        return;
    const Frame frame(painter, targetYUp);
    const QRectF source = sourcePixels.isNull() ? QRectF(QPointF(0, 0), image.size()) : sourcePixels;
    painter.drawImage(frame.localRect(), image, source);
}

void drawText(QPainter &painter, const QRectF &rectYUp, int flags, const QString &text)
{
    const Frame frame(painter, rectYUp);
    painter.drawText(frame.localRect(), flags, text);
}

} // namespace Upright
