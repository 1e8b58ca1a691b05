/*
 * Draws one SVG, tinted and centred, as large as the view allows. The constructor reads only the
 * artwork's natural size, from which artworkRect works out the target; each paint then renders the
 * SVG afresh at the screen's pixel size and recolours it. If the file cannot be loaded the size
 * stays empty, and painting stops early.
 */
#include "Quillet/App/WatermarkView.h"

#include "Quillet/Platform/BundleResources.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {
QString artworkPath()
{
    return BundleResources::path(u"images", u"CanvasWatermark", u"svg");
}
} // namespace

WatermarkView::WatermarkView(QWidget *parent)
    : QWidget(parent)
    , m_tint(0, 0, 0, 18)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSvgRenderer renderer(artworkPath());
    if (renderer.isValid())
        m_naturalSize = renderer.defaultSize();
}

QImage WatermarkView::artwork(QSize size)
{
    QSvgRenderer renderer(artworkPath());
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    return image;
}

void WatermarkView::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

QRectF WatermarkView::artworkRect() const
{
    if (m_naturalSize.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    // A 200 x 100 artwork in a 400 x 400 view becomes 400 x 200, placed at (0, 100).
    const QSizeF fitted = m_naturalSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(
        QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void WatermarkView::paintEvent(QPaintEvent *)
{
    const QRectF target = artworkRect();
    if (target.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    // Rounded up so that no part pixel is lost: 33.5 points at ratio 1.5 are 50.25, so 51 pixels.
    const QSize pixels(
        int(std::ceil(target.width() * ratio)), int(std::ceil(target.height() * ratio)));
    QImage image = artwork(pixels);
    if (image.isNull())
        return;
    // A template image: only its alpha counts, filled with the tint.
    {
        QPainter tinting(&image);
        // SourceIn keeps the tint only in proportion to the alpha already there, so clear areas
        // stay clear.
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinting.fillRect(image.rect(), m_tint);
    }
    // Without this, an image made for ratio 2 would be drawn at twice its size.
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(target.topLeft(), image);
}
