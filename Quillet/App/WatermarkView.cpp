/*
 * Paints the artwork as a single-colour picture, centred in the view. The SVG is parsed at most
 * once per view, and painting goes from artworkRect() to a rendered, tinted bitmap. That bitmap is
 * reused until its pixel size, the device pixel ratio or the tint changes, and is dropped when the
 * view is hidden.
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

QImage renderArtwork(QSvgRenderer &renderer, QSize size)
{
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    return image;
}
} // namespace

WatermarkView::WatermarkView(QWidget *parent)
    : QWidget(parent)
    , m_tint(0, 0, 0, 18)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

WatermarkView::~WatermarkView() = default;

// Parses the file anew on each call and shares nothing with a view's own renderer.
QImage WatermarkView::artwork(QSize size)
{
    QSvgRenderer renderer(artworkPath());
    return renderArtwork(renderer, size);
}

const QSvgRenderer *WatermarkView::renderer() const
{
    // The flag is set before loading, so a missing or invalid file is tried once and not again at
    // every paint; the result then stays null.
    if (!m_rendererRead) {
        m_rendererRead = true;
        auto renderer = std::make_unique<QSvgRenderer>(artworkPath());
        if (renderer->isValid())
            m_renderer = std::move(renderer);
    }
    return m_renderer.get();
}

void WatermarkView::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

QRectF WatermarkView::artworkRect() const
{
    const QSvgRenderer *artwork = renderer();
    const QSizeF naturalSize = artwork ? QSizeF(artwork->defaultSize()) : QSizeF();
    if (naturalSize.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    // For example, a 100×50 artwork in a 400×400 view becomes 400×200, placed at (0, 100).
    const QSizeF fitted = naturalSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(
        QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void WatermarkView::paintEvent(QPaintEvent *)
{
    const QRectF target = artworkRect();
    if (target.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    const QSize pixels(
        int(std::ceil(target.width() * ratio)), int(std::ceil(target.height() * ratio)));
    if (m_tinted.size() != pixels || m_tinted.devicePixelRatio() != ratio
        || m_tintedWith != m_tint) {
        // Dereferencing is sound here: a non-empty target means renderer() has already filled
        // m_renderer.
        m_tinted = renderArtwork(*m_renderer, pixels);
        if (m_tinted.isNull())
            return;
        // A template image: only its alpha counts, filled with the tint.
        {
            QPainter tinting(&m_tinted);
            // SourceIn keeps the artwork's alpha multiplied by the tint's, so the default tint's
            // 18 of 255 leaves solid parts about 7% opaque.
            tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tinting.fillRect(m_tinted.rect(), m_tint);
        }
        m_tinted.setDevicePixelRatio(ratio);
        m_tintedWith = m_tint;
    }
    QPainter painter(this);
    painter.drawImage(target.topLeft(), m_tinted);
}

void WatermarkView::hideEvent(QHideEvent *event)
{
    m_tinted = QImage();
    QWidget::hideEvent(event);
}
