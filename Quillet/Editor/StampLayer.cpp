#include "Quillet/Editor/StampLayer.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
double drawnDiameter(double diameter)
{
    return ShapeSupport::clampedStyle(
        diameter, 0, ShapeSupport::kMaximumDiameter, StampLayer::kDefaultDiameter);
}

// Beyond this many device pixels a side an emoji only gets blurrier (its bitmaps are small), so
// the offscreen rendering stops growing there.
constexpr double kMaximumEmojiPixels = 1024;

// The outline is as wide as 8 % of the font size and centred on the glyph's edge, so half of it
// shows around the coloured glyph.
constexpr double kOutlineShare = 0.08;
} // namespace

StampLayer::StampLayer(QPointF center, StampGlyph glyph)
    : TransformableLayer(LayerKind::stamp)
    , center(center)
    , glyph(glyph)
{ }

QString StampLayer::classicFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QString StampLayer::emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QFont StampLayer::glyphFont(const QPaintDevice *device) const
{
    const double d = drawnDiameter(diameter);
    if (isEmoji(glyph))
        return PointFont::make(emojiFamily(), d * 0.82, device);
    return PointFont::make(classicFamily(), d * 0.78, device, QFont::Black);
}

void StampLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    if (!(drawnDiameter(diameter) > 0))
        return;
    drawTransformed(painter, [this](QPainter &p) {
        const QString text = displayString(glyph);
        if (isEmoji(glyph)) {
            drawEmoji(p, text);
            return;
        }
        // As a path, so the white outline can be stroked under the coloured fill. Paths are laid
        // out at the screen's resolution, so the font is made for it.
        const QFont font = glyphFont(nullptr);
        const QFontMetricsF metrics = PointFont::metrics(font, nullptr);
        const Upright::Frame frame(p, ShapeSupport::centeredTextBox(center, metrics, text));
        QPainterPath outline;
        outline.addText(QPointF(0, metrics.ascent()), font, text);
        const double fontPoints = drawnDiameter(diameter) * 0.78;
        p.setPen(QPen(
            Qt::white, fontPoints * kOutlineShare, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPath(outline);
        p.fillPath(outline, strokeColor.toQColor());
    });
}

void StampLayer::drawEmoji(QPainter &painter, const QString &text) const
{
    // Emoji keep their own colours. Qt misplaces colour glyphs drawn through a mirroring
    // transform, so the glyph is rendered upright offscreen at the device's resolution and the
    // picture goes through the transform instead.
    const QTransform device = painter.deviceTransform();
    const double deviceScale = std::sqrt(std::abs(device.determinant()));
    const QFont screenFont = glyphFont(nullptr);
    const QRectF textBox
        = ShapeSupport::centeredTextBox(center, PointFont::metrics(screenFont, nullptr), text);
    const double longest = std::max(textBox.width(), textBox.height());
    if (!(deviceScale > 0) || !(longest > 0))
        return;
    const double scale = std::min(deviceScale, kMaximumEmojiPixels / longest);
    const QSize pixels(std::max(1, int(std::ceil(textBox.width() * scale))),
        std::max(1, int(std::ceil(textBox.height() * scale))));
    QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
    if (rendered.isNull())
        return;
    rendered.fill(Qt::transparent);
    rendered.setDevicePixelRatio(scale);
    {
        QPainter glyphPainter(&rendered);
        glyphPainter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        glyphPainter.setFont(glyphFont(&rendered));
        glyphPainter.setPen(Qt::black);
        glyphPainter.drawText(QRectF(0, 0, pixels.width() / scale, pixels.height() / scale),
            Qt::AlignCenter | Qt::TextDontClip, text);
    }
    const QSizeF shown(pixels.width() / scale, pixels.height() / scale);
    Upright::drawImage(painter,
        QRectF(center.x() - shown.width() / 2, center.y() - shown.height() / 2, shown.width(),
            shown.height()),
        rendered);
}

QRectF StampLayer::localBounds() const
{
    return QRectF(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
}

QRectF StampLayer::bounds() const
{
    return localBounds();
}

bool StampLayer::hitTest(QPointF point) const
{
    const QPointF q = hasTransform() ? inversePoint(point) : point;
    return ShapeSupport::distance(q, center) <= diameter / 2;
}

QList<HandlePosition> StampLayer::handlePositions() const
{
    return { { LayerHandle::rotation, rotationHandleWorldPosition() } };
}

std::optional<LayerHandle> StampLayer::handleHit(QPointF at, double tolerance) const
{
    if (ShapeSupport::distance(at, rotationHandleWorldPosition()) <= tolerance)
        return LayerHandle::rotation;
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void StampLayer::move(LayerHandle handle, QPointF by)
{
    if (handle == LayerHandle::body)
        center += by;
}

QJsonObject StampLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("center"), ShapeSupport::pointValue(center));
    saved.insert(QStringLiteral("glyph"), rawValue(glyph));
    saved.insert(QStringLiteral("diameter"), diameter);
    saved.insert(QStringLiteral("strokeColor"), ShapeSupport::colorValue(strokeColor));
    encodeTransform(saved);
    return saved;
}
