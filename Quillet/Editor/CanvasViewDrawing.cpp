/*
 * Paints the canvas and chooses the mouse cursor shown over it. A repaint splits the picture in
 * two: the margin, the screenshot and the settled layers go into a cached image in device pixels,
 * while the layer being dragged or edited, with those above it, is drawn straight onto the widget.
 * A signature of everything the cached part shows is compared with the one from the last pass, and
 * the difference decides whether the cache is reused, patched in one area or rebuilt. Selection
 * handles, guides, crop shading and redaction proposals then go on top, and the hint text is
 * published from the same pass. The cursor code maps the pointer to a handle, a text box or the
 * current tool, and keeps the cursors it makes by display ratio.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Editor/CanvasLayerKinds.h"
#include "Quillet/Editor/CanvasViewRenderCache.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/PixelView.h"
#include "Quillet/Platform/SmoothScaling.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Platform/UprightDrawing.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QDataStream>
#include <QHash>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// Core Graphics strokes with butt caps and mitred joins, unlike QPen's defaults.
QPen cgPen(const QColor &color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

QColor grey(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

// Three box passes approximate a Gaussian of sigma `sigma` on the alpha channel.
void blurAlpha(QImage &image, double sigma)
{
    // With no blur to apply, the image is left exactly as it was, colour included.
    if (sigma <= 0)
        return;
    // Three boxes of radius r together have a variance of r * (r + 1), so a radius near sigma
    // gives about the right spread. Sigma 3 gives 2.82, rounded to 3, which is a window of 7
    // pixels. The floor of 1 keeps a tiny sigma from shrinking the window to one pixel, which
    // would blur nothing.
    const int radius = std::max(1, int(std::lround(sigma * 0.94)));
    const int w = image.width();
    const int h = image.height();
    // One scratch line serves both rows and columns, so it is as long as the longer side. Each
    // line is copied here before it is overwritten, because the sliding sum still needs the
    // unblurred values behind the current pixel.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = qAlpha(row[x]);
            // The window around pixel 0 is summed in full once. Positions beyond the ends repeat
            // the edge pixel, so each average divides by the same full window width.
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += line[size_t(std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                const int a = sum / (2 * radius + 1);
                // Colour is replaced by black. In a premultiplied image black is zero in each
                // channel whatever the alpha, so the pixel stays valid.
                row[x] = qRgba(0, 0, 0, a);
                // Sliding the window costs one addition and one subtraction whatever the radius.
                // With radius 3 at x = 10 the sum covers 7 to 13; adding 14 and dropping 7 makes
                // it right for x = 11.
                sum += line[size_t(std::min(x + radius + 1, w - 1))]
                    - line[size_t(std::max(x - radius, 0))];
            }
        }
        // The columns run over the rows' result: a box blur is separable, so a horizontal and a
        // vertical pass together equal one square box.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]);
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += line[size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                const int a = sum / (2 * radius + 1);
                reinterpret_cast<QRgb *>(image.scanLine(y))[x] = qRgba(0, 0, 0, a);
                sum += line[size_t(std::min(y + radius + 1, h - 1))]
                    - line[size_t(std::max(y - radius, 0))];
            }
        }
    }
}

// A black shadow of `alpha` under a disc of `diameter` points, blurred by `blur` points (sigma =
// blur / 2 in device pixels), as an image of `scale` pixels per point centred on the disc.
QImage discShadow(double diameter, double blur, double alpha, double scale)
{
    // The padding is four sigmas on each side, room for the blur to fade out before the image
    // ends. For a handle, a 14 point disc with blur 6 gets 12 points a side, 38 in all; at scale 2
    // that is 76 pixels with a radius of 6, so three passes reach 18 pixels into a 24 pixel
    // border.
    const double pad = blur * 2;
    const int side = std::max(1, int(std::ceil((diameter + 2 * pad) * scale)));
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner block ends the painter before the blur writes to the pixels directly.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(alpha * 255))));
        const double d = diameter * scale;
        painter.drawEllipse(QRectF((side - d) / 2, (side - d) / 2, d, d));
    }
    blurAlpha(mask, blur / 2 * scale);
    // Set last, since the disc and the blur above are measured in raw pixels. From here on the
    // image reports its size in points, which is what callers centre it by.
    mask.setDevicePixelRatio(scale);
    return mask;
}

// Cursor pixmaps are made at the screen's ratio; the hot spot is then in device pixels.
QCursor cursorFromImage(const QImage &image, QPointF hotSpotPoints, double devicePixelRatio)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A hot spot of (9, 9) points at ratio 2 becomes pixel (18, 18); a fractional result is
    // rounded, as QCursor takes whole numbers.
    return QCursor(pixmap, int(std::lround(hotSpotPoints.x() * devicePixelRatio)),
        int(std::lround(hotSpotPoints.y() * devicePixelRatio)));
}

QImage cursorCanvas(double side, double devicePixelRatio)
{
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// Returns the ratio if it is finite and between 0.5 and 8, otherwise 1. This bounds the size of
// the cursor images, and it keeps NaN out of the cursor caches, where a key that does not equal
// itself would never be found again.
double sanitizedRatio(double devicePixelRatio)
{
    return std::isfinite(devicePixelRatio) && devicePixelRatio >= 0.5 && devicePixelRatio <= 8
        ? devicePixelRatio
        : 1;
}

} // namespace

// --- The drawing pass ---

namespace {

// A layer whose reach lies wholly outside the repainted area would change no pixel there. A
// spotlight dims everything outside its box, so it is never skipped; other layers stay near their
// drawn box (shadows and halos included).
// Halos and strokes stay within a few points of the drawn box; drop shadows are blurred in device
// pixels, so their reach in points grows as the scale shrinks.
QRectF layerReach(const AnnotationLayer &layer, double scale)
{
    // The margin is 72 points at scale 1, 60 at scale 2 and 96 at scale 0.5. The lower bound on
    // the scale avoids a division by zero. A layer that draws further out than this would be cut
    // off at the edge of a partial repaint, so the numbers must grow with any larger effect.
    const double grow = 48 + 24 / std::max(scale, 1e-6);
    return cg::insetBy(layer.worldBounds(), -grow, -grow);
}

bool reaches(const AnnotationLayer &layer, const QRectF &dirtyCanvas, double scale)
{
    if (layer.kind() == LayerKind::spotlight)
        return true;
    return cg::intersects(layerReach(layer, scale), dirtyCanvas);
}

} // namespace

// Returns the index of the lowest layer that must be drawn live, or the layer count when there is
// none. With five layers and the one at index 2 being dragged, 0 and 1 stay cached while 2, 3 and
// 4 are drawn on each pass; the upper two cannot be cached because they have to be painted over
// the moving one.
size_t CanvasView::liveLayerStart() const
{
    // Layers changing through state their saved form does not hold (the caret of the text being
    // edited), or changing on every event (the one being dragged), are drawn afresh each pass, with
    // everything above them.
    size_t start = m_layers.size();
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const AnnotationLayer *layer = m_layers[i].get();
        if (layer == m_dragLayer.get()
            || layer == CanvasLayerKinds::asLayer(m_editingTextLayer).get()) {
            start = i;
            break;
        }
    }
    return start;
}

// Works in three spaces: canvas points with y upwards, device pixels with y downwards, and widget
// units. The cached part is composed in device pixels so that it can be copied to the screen pixel
// for pixel, and the live layers and overlays are then drawn in canvas points.
void CanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!m_screenshot) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    // Layers and margins are drawn over, and from, the blank's real pixels.
    const bool onlyBlank = showsOnlyBlank();
    if (!onlyBlank)
        makeBlankPixels();
    const PixelFrame frame = pixelFrame();
    const double ratio = frame.devicePixelRatio;
    // The widget is sized up to whole units, which may leave a sliver beyond the canvas.
    if (frame.pixelWidth < width() * ratio - 0.5 || frame.pixelHeight < height() * ratio - 0.5)
        painter.fillRect(event->rect(), palette().window());

    // Device pixels: the whole-pixel origin of the picture first, then the scale, y flipped.
    QTransform canvasToDevice;
    // The scale applies to a point first and the translation after it. With scale 2, both origins
    // at 20 and a frame 640 pixels high, canvas point (10, 100) lands at x = 20 + 20 = 40 and y =
    // 620 - 200 = 420.
    canvasToDevice.translate(frame.imageOriginX, frame.pixelHeight - frame.imageOriginY);
    canvasToDevice.scale(frame.scale, -frame.scale);
    // A painter on a widget already multiplies by the display ratio, so device pixel coordinates
    // are divided by it first. In the products below the left matrix applies first: canvas to
    // device, then device to widget.
    const QTransform deviceToWidget = QTransform::fromScale(1 / ratio, 1 / ratio);

    const QRectF exposed(event->rect().x() * ratio, event->rect().y() * ratio,
        event->rect().width() * ratio, event->rect().height() * ratio);
    // Rounded outwards so that partly exposed pixels are repainted whole: at ratio 1.5, widget
    // units 3 to 8 are pixels 4.5 to 12, which become 4 to 12. The intersection keeps the cache
    // from growing beyond the frame.
    const QRect dirtyDevice = exposed.toAlignedRect().intersected(
        QRect(0, 0, int(frame.pixelWidth), int(frame.pixelHeight)));
    if (dirtyDevice.isEmpty())
        return;
    // One extra canvas point on each side, so that something touching the border of the area is
    // not skipped through rounding or a soft edge.
    const QRectF dirtyCanvas
        = canvasToDevice.inverted().mapRect(QRectF(dirtyDevice)).adjusted(-1, -1, 1, 1);

    if (onlyBlank) {
        // Painted as the cache would hold it, without pixels behind it or a cached copy.
        const QRectF picture = pictureDeviceRect(frame);
        painter.save();
        painter.setTransform(deviceToWidget);
        // Source mode replaces what is there, alpha included. With the default mode the
        // transparent fill would do nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(dirtyDevice), Qt::transparent);
        painter.fillRect(picture.intersected(QRectF(dirtyDevice)), Qt::white);
        painter.restore();
        painter.setTransform(canvasToDevice * deviceToWidget);
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        drawOverlays(painter);
        publishHint(currentModeHint());
        return;
    }

    // Margin, picture and the settled layers come from the cache while nothing they show changed.
    const size_t liveStart = liveLayerStart();
    ContentSignature signature = contentSignature(frame, liveStart);
    RenderCache &cache = *m_renderCache;
    // The cache can be reused only if it exists, was made for the same frame and covers the whole
    // area to paint. It holds just the area of the pass that last rebuilt it, so a larger exposure
    // later starts it afresh.
    const bool sameFrame = !cache.content.isNull()
        && cache.contentSignature.frame == signature.frame
        && cache.contentRect.contains(dirtyDevice);
    const ContentChange change = sameFrame ? contentChange(cache.contentSignature, signature)
                                           : ContentChange { std::nullopt, 0, false };
    // The image kept beneath holds the layers below beneathIndex. A change to one of those makes
    // it stale; a change at that index or above does not, because those layers are not in it.
    if (!sameFrame || change.first < cache.beneathIndex)
        cache.beneath = QImage();
    // Moves the corner of the repainted area to pixel (0, 0) of the buffer.
    const QTransform contentToCache = QTransform::fromTranslate(-dirtyDevice.x(), -dirtyDevice.y());
    if (!sameFrame) {
        // The buffer is kept when the area is the same size: fresh pages cost more than filling.
        if (cache.content.size() != dirtyDevice.size())
            cache.content = QImage(dirtyDevice.size(), QImage::Format_ARGB32_Premultiplied);
        // A kept buffer still holds the old picture, so it is cleared before anything is blended
        // into it.
        cache.content.fill(Qt::transparent);
        cache.contentRect = dirtyDevice;
        cache.lastEdited = nullptr;
        QPainter content(&cache.content);
        paintContent(content, contentToCache, canvasToDevice, frame, dirtyCanvas, liveStart);
    } else if (change.reach) {
        // Only where changed layers were or are now is drawn again; clipping changes no pixel
        // inside the clip, and every layer meeting the area is drawn there in order.
        const QTransform deviceToCache
            = QTransform::fromTranslate(-cache.contentRect.x(), -cache.contentRect.y());
        // An empty reach means nothing changed and leaves no area to redraw. A change wholly
        // outside the cached rectangle ends up empty here too, since none of its pixels are held.
        const QRect area = change.reach->isEmpty()
            ? QRect()
            : canvasToDevice.mapRect(*change.reach).toAlignedRect().intersected(cache.contentRect);
        // Set when exactly one layer changed and the list stayed the same. The pointer serves
        // purely as an identity to compare with the previous change; it is not followed.
        const AnnotationLayer *edited
            = change.onlyFirst ? signature.layers[change.first].layer : nullptr;
        if (!area.isEmpty()) {
            // Say the layer at index 4 is being adjusted. The first change redraws its area in
            // full and remembers the layer. The second builds an image of the margin, picture and
            // layers 0 to 3 over the whole cached rectangle. Each later change copies its area
            // from that image and draws just layer 4 and those above it.
            if (edited && edited == cache.lastEdited
                && (cache.beneath.isNull() || cache.beneathIndex != change.first)) {
                // The same layer changed twice running: what lies beneath it is kept apart.
                cache.beneath = QImage(cache.content.size(), QImage::Format_ARGB32_Premultiplied);
                cache.beneath.fill(Qt::transparent);
                cache.beneathIndex = change.first;
                QPainter beneath(&cache.beneath);
                paintContent(beneath, deviceToCache, canvasToDevice, frame,
                    canvasToDevice.inverted().mapRect(QRectF(cache.contentRect)), change.first);
            }
            const bool fromBeneath
                = edited && !cache.beneath.isNull() && cache.beneathIndex == change.first;
            const QRect local = area.translated(-cache.contentRect.topLeft());
            const QRectF areaCanvas
                = canvasToDevice.inverted().mapRect(QRectF(area)).adjusted(-1, -1, 1, 1);
            QPainter content(&cache.content);
            // Set before any transform, so the clip is in buffer pixels and stays put when the
            // painting calls below change the transform.
            content.setClipRect(local);
            content.setCompositionMode(QPainter::CompositionMode_Source);
            if (fromBeneath) {
                // Source mode overwrites the old state of the layer, which would otherwise show
                // through behind the new one. The layers must then be blended, hence the switch
                // back to SourceOver.
                content.drawImage(local.topLeft(), cache.beneath, local);
                content.setCompositionMode(QPainter::CompositionMode_SourceOver);
                paintLayers(content, canvasToDevice * deviceToCache, frame, areaCanvas,
                    change.first, liveStart);
            } else {
                content.fillRect(local, Qt::transparent);
                content.setCompositionMode(QPainter::CompositionMode_SourceOver);
                paintContent(content, deviceToCache, canvasToDevice, frame, areaCanvas, liveStart);
            }
        }
        // A repaint in which no settled layer changed, such as one for a moving guide, leaves the
        // remembered layer alone, so it does not break a run of edits. A change to several layers
        // stores null and ends the run.
        if (!change.reach->isEmpty())
            cache.lastEdited = edited;
    } else {
        // The change has no bounded reach, as with a spotlight, so the whole cached rectangle is
        // redrawn. The buffer and its position are kept.
        cache.content.fill(Qt::transparent);
        cache.lastEdited = nullptr;
        QPainter content(&cache.content);
        paintContent(content,
            QTransform::fromTranslate(-cache.contentRect.x(), -cache.contentRect.y()),
            canvasToDevice, frame, canvasToDevice.inverted().mapRect(QRectF(cache.contentRect)),
            liveStart);
    }
    // Stored after the content is up to date, so the signature describes the pixels now in the
    // cache. It is moved from, so the local one must not be read below.
    cache.contentSignature = std::move(signature);
    painter.save();
    painter.setTransform(deviceToWidget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source and target have the same size in pixels, so this is a plain copy without resampling.
    painter.drawImage(QRectF(dirtyDevice), cache.content,
        QRectF(dirtyDevice.translated(-cache.contentRect.topLeft())));
    painter.restore();

    painter.setTransform(canvasToDevice * deviceToWidget);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    LayerDrawContext geometry
        = LayerDrawContext::padded(m_screenshot->pointSize(), m_canvasPadding, m_screenshot->image);
    geometry.onScreen = true; // the caret and placeholder of a text being edited show here only
    // Live layers go directly to the widget and leave no trace in the cache, so their next state
    // needs no clean-up there.
    for (size_t i = liveStart; i < m_layers.size(); ++i) {
        if (!reaches(*m_layers[i], dirtyCanvas, frame.scale))
            continue;
        painter.save();
        m_layers[i]->draw(painter, geometry);
        painter.restore();
    }
    // Not part of m_layers or of the signature, so it can change on every event without touching
    // the cache. It is drawn above all finished layers.
    if (m_inProgressLayer && reaches(*m_inProgressLayer, dirtyCanvas, frame.scale)) {
        painter.save();
        m_inProgressLayer->draw(painter, geometry);
        painter.restore();
    }

    drawOverlays(painter);
    publishHint(currentModeHint());
    if (m_autoRedactActive)
        drawRedactProposals(painter);
}

// Describes what the cached content shows: the frame as one block of bytes, then one entry for
// each settled layer. A difference in the bytes forces a rebuild, while layer entries are compared
// one by one. Anything new that paintContent draws from must be added here, or the cache will go
// on showing the old state.
CanvasView::ContentSignature CanvasView::contentSignature(
    const PixelFrame &frame, size_t liveStart) const
{
    ContentSignature signature;
    QDataStream out(&signature.frame, QIODevice::WriteOnly);
    out << m_screenshot->image.cacheKey() << frame.scale << frame.pixelWidth << frame.pixelHeight
        << frame.imageOriginX << frame.imageOriginY << int(UserPreferences::loadMarginColor());
    // Both paddings matter: layers are drawn with the stored one, while the margin is painted from
    // the effective one.
    for (const CanvasPadding &padding : { m_canvasPadding, effectivePadding() }) {
        for (const int64_t side : padding.array())
            out << qint64(side);
    }
    signature.layers.reserve(liveStart);
    // The list ends where the live layers begin. When a drag starts on layer 2 of five, the
    // signature drops from five entries to two, so the next comparison sees three layers removed
    // and repaints the places they covered in the cache.
    for (size_t i = 0; i < liveStart; ++i) {
        // Every field a settled layer draws from, compared whole, so no two different states can
        // ever look alike.
        signature.layers.push_back({ m_layers[i].get(), drawnState(*m_layers[i]),
            m_layers[i]->kind() == LayerKind::spotlight
                ? std::nullopt
                : std::optional(layerReach(*m_layers[i], frame.scale)) });
    }
    return signature;
}

// Finds where the cached content must be redrawn. The reach of the result is a rectangle in canvas
// points, an empty one if nothing changed, or no value if the change cannot be bounded and
// everything must be redrawn. The first field is the lowest changed index, or the number of layers
// if none changed.
CanvasView::ContentChange CanvasView::contentChange(
    const ContentSignature &before, const ContentSignature &now)
{
    QRectF area = cg::nullRect();
    const auto add = [&](const ContentSignature::Layer &layer) {
        if (!layer.reach)
            return false;
        area = cg::unionRect(area, *layer.reach);
        return true;
    };
    ContentChange change;
    const size_t common = std::min(before.layers.size(), now.layers.size());
    size_t i = 0;
    size_t differing = 0;
    change.first = common;
    // Layers are matched by position and identity. The loop stops at the first position holding a
    // different layer, and i then marks where the two lists part.
    for (; i < common && before.layers[i].layer == now.layers[i].layer; ++i) {
        if (before.layers[i].drawn == now.layers[i].drawn)
            continue;
        change.first = std::min(change.first, i);
        ++differing;
        // Both places count: the old one must be cleared and the new one painted.
        if (!add(before.layers[i]) || !add(now.layers[i]))
            return { std::nullopt, change.first, false };
    }
    if (i < before.layers.size() || i < now.layers.size())
        change.first = std::min(change.first, i);
    // True when a single layer changed its state and the lists hold the same layers in the same
    // order. The changed layer is then the one at index first.
    change.onlyFirst = differing == 1 && i == before.layers.size() && i == now.layers.size();
    // From the first layer added, removed or reordered on, everything counts as changed.
    for (size_t j = i; j < before.layers.size(); ++j) {
        if (!add(before.layers[j]))
            return { std::nullopt, change.first, false };
    }
    for (size_t j = i; j < now.layers.size(); ++j) {
        if (!add(now.layers[j]))
            return { std::nullopt, change.first, false };
    }
    // The null rectangle marks that nothing was added; it becomes an ordinary empty one, which the
    // caller reads as no change.
    change.reach = cg::isNull(area) ? QRectF() : area;
    return change;
}

// Paints bottom to top: margin, picture, then the first layerCount layers. The target may be the
// cache itself or the image kept beneath an edited layer; deviceToTarget places device pixels in
// it. The caller clears the target first, as an area without margin or picture is not painted
// here.
void CanvasView::paintContent(QPainter &painter, const QTransform &deviceToTarget,
    const QTransform &canvasToDevice, const PixelFrame &frame, const QRectF &dirtyCanvas,
    size_t layerCount)
{
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const CanvasPadding shownPadding = effectivePadding();
    if (!shownPadding.isZero()) {
        const MarginColor marginColor = UserPreferences::loadMarginColor();
        // A plain colour fills the whole frame in device pixels, since the picture is painted over
        // its middle afterwards. Without a fill colour the margin is transparent and gets the
        // checkerboard, which is laid out in canvas points.
        if (const auto fill = cgFill(marginColor)) {
            painter.setTransform(deviceToTarget);
            painter.fillRect(QRectF(0, 0, frame.pixelWidth, frame.pixelHeight), fill->toQColor());
        } else {
            painter.setTransform(canvasToDevice * deviceToTarget);
            drawTransparencyCheckerboard(
                painter, cg::intersection(effectiveCanvasRect(), dirtyCanvas));
        }
    }

    painter.setTransform(deviceToTarget);
    drawPicture(painter, frame, canvasToDevice.mapRect(dirtyCanvas));

    paintLayers(painter, canvasToDevice * deviceToTarget, frame, dirtyCanvas, 0, layerCount);
}

// Draws the layers from first up to but not including end, lowest first. It sets the hints and
// transform itself because paintEvent also calls it directly, on top of a copied background.
void CanvasView::paintLayers(QPainter &painter, const QTransform &canvasToTarget,
    const PixelFrame &frame, const QRectF &dirtyCanvas, size_t first, size_t end)
{
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(canvasToTarget);
    LayerDrawContext geometry
        = LayerDrawContext::padded(m_screenshot->pointSize(), m_canvasPadding, m_screenshot->image);
    geometry.onScreen = true; // the caret and placeholder of a text being edited show here only
    for (size_t i = first; i < end && i < m_layers.size(); ++i) {
        if (!reaches(*m_layers[i], dirtyCanvas, frame.scale))
            continue;
        // Each layer gets its own save and restore, so a pen, clip or transform it sets does not
        // carry over to the next.
        painter.save();
        m_layers[i]->draw(painter, geometry);
        painter.restore();
    }
}

// The frame measures the picture's origin from the bottom, while device pixels count from the top.
// In a frame 640 high, a picture 600 high with origin 20 starts at 640 - 20 - 600 = 20. The size
// is cut to whole pixels the same way as in drawPicture, so both agree on it.
QRectF CanvasView::pictureDeviceRect(const PixelFrame &frame)
{
    const QSize target(int(frame.imagePixelWidth), int(frame.imagePixelHeight));
    return QRectF(frame.imageOriginX, frame.pixelHeight - frame.imageOriginY - target.height(),
        target.width(), target.height());
}

// Draws the screenshot in one of three ways: unchanged at its own size, from a resampled copy kept
// in the cache, or, when strongly magnified, by resampling just the visible part. The painter must
// already map device pixels to its target.
void CanvasView::drawPicture(QPainter &painter, const PixelFrame &frame, const QRectF &dirtyDevice)
{
    const QImage &image = m_screenshot->image;
    if (image.isNull())
        return;
    const QSize target(int(frame.imagePixelWidth), int(frame.imagePixelHeight));
    if (target.isEmpty())
        return;
    // The doors hand the canvas 32-bit pixels; anything else is converted here rather than painted.
    const bool canvasFormat = image.format() == QImage::Format_ARGB32_Premultiplied
        || image.format() == QImage::Format_RGB32;
    const QImage pixels = canvasFormat ? image : ScreenshotImage::canvasPixels(image);
    // A view of the pixels at ratio 1: Qt 6.4 resamples a picture at another ratio through a copy
    // that loses an indexed picture's colours (a crash), and setting the ratio on a shared picture
    // copies all of it on every pass.
    QImage source = PixelView::of(pixels);
    const QRectF device = pictureDeviceRect(frame);
    RenderCache &cache = *m_renderCache;
    // Counted in 64 bits, as width times height of a strongly magnified picture can exceed an int.
    const int64_t targetPixels = int64_t(target.width()) * target.height();
    // Both conditions are needed: a large picture that is being shrunk still takes the cached
    // copy, which is then no bigger than the picture itself.
    if (targetPixels > kLargestScaledPicture
        && targetPixels > int64_t(image.width()) * image.height()) {
        // Magnified past what one resampled copy may take: only the part drawn is resampled. The
        // copy kept from another zoom goes, and with it what it was made for, so that zooming back
        // makes it again.
        cache.scaledImage = QImage();
        cache.scaledImageKey = 0;
        cache.scaledImageSize = QSize();
        drawMagnifiedPart(painter, source, device, dirtyDevice);
        return;
    }
    // Resample once per scale, not on every pass; at the picture's own density draw it as it is.
    if (image.size() != target) {
        // The key is taken from the screenshot's own image and not from the converted pixels, so
        // it stays the same between passes even when a conversion is made each time.
        if (cache.scaledImageKey != image.cacheKey() || cache.scaledImageSize != target) {
            cache.scaledImage = SmoothScaling::scaled(source, target)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            cache.scaledImageKey = image.cacheKey();
            cache.scaledImageSize = target;
        }
        source = cache.scaledImage;
    }
    // Copied as it is.
    painter.save();
    // The picture replaces the margin paint under it, transparent pixels included. Smoothing is
    // off because the sizes already match, and filtering could only soften the copy.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(device.topLeft(), source);
    painter.restore();
}

// Resamples just the picture pixels that fall in the repainted area. Take a picture 1000 pixels
// wide shown at 8000 from x = 0, with 4000 to 4800 to repaint: 0.125 picture pixels per device
// pixel gives columns 499 to 601 with the extra ones, and these are drawn from 3992 to 4808. The
// clip cuts off the surplus.
void CanvasView::drawMagnifiedPart(
    QPainter &painter, const QImage &pixels, const QRectF &device, const QRectF &dirtyDevice)
{
    const QRectF part = device.intersected(dirtyDevice);
    if (part.isEmpty())
        return;
    const double perDeviceX = pixels.width() / device.width();
    const double perDeviceY = pixels.height() / device.height();
    // The picture pixels under the part, and one more on each side for the filter.
    const int left = std::max(0, int(std::floor((part.left() - device.left()) * perDeviceX)) - 1);
    const int top = std::max(0, int(std::floor((part.top() - device.top()) * perDeviceY)) - 1);
    const int right
        = std::min(pixels.width(), int(std::ceil((part.right() - device.left()) * perDeviceX)) + 1);
    const int bottom = std::min(
        pixels.height(), int(std::ceil((part.bottom() - device.top()) * perDeviceY)) + 1);
    if (right <= left || bottom <= top)
        return;
    // A view of those pixels alone: the painter's fixed-point source coordinates stay small on a
    // picture taller or wider than they reach.
    const QImage window = PixelView::of(pixels, QRect(left, top, right - left, bottom - top));
    // Derived from the rounded pixel bounds and not from the part, so the scale and position are
    // the same whichever area is repainted and neighbouring repaints line up.
    const QRectF windowDevice(device.left() + left / perDeviceX, device.top() + top / perDeviceY,
        (right - left) / perDeviceX, (bottom - top) / perDeviceY);
    painter.save();
    // Intersected with the clip already set, because paintEvent may have limited the painter to a
    // changed area.
    painter.setClipRect(part, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(windowDevice, window);
    painter.restore();
}

// Draws the helpers that belong to the editor and not to the picture, in canvas points, so their
// sizes grow and shrink with the zoom. They are painted afresh on each pass and are not in the
// cache. Later blocks cover earlier ones.
void CanvasView::drawOverlays(QPainter &painter)
{
    if (m_selection) {
        painter.save();
        const auto *transformable = dynamic_cast<const TransformableLayer *>(m_selection.get());
        const QList<HandlePosition> handles = m_selection->handlePositions();
        const bool hasRotation = std::any_of(handles.begin(), handles.end(),
            [](const HandlePosition &h) { return h.handle == LayerHandle::rotation; });
        // The stem starts at the top middle of the unrotated box, mapped forward so that it turns
        // with the layer. With y upwards, maxY is the top. It is drawn before the handles so that
        // their discs cover its ends.
        if (transformable && hasRotation) {
            const QRectF local = transformable->localBounds();
            const QPointF top
                = transformable->forwardPoint(QPointF(cg::midX(local), cg::maxY(local)));
            painter.setPen(cgPen(QColor::fromRgbF(1, 1, 1, 0.7f), 1.5));
            painter.drawLine(top, transformable->rotationHandleWorldPosition());
        }
        for (const HandlePosition &handle : handles) {
            if (handle.handle == LayerHandle::rotation)
                drawRotationHandle(painter, handle.position);
            else
                drawHandle(painter, handle.position);
        }
        painter.restore();
    }

    const LayerList selected = allSelected();
    // A single selected layer shows handles alone; outlines appear from two on. Each outline sits
    // 2 points outside its layer and the dashed frame 6 points outside their union, so 8 points
    // from the outermost bounds.
    if (selected.size() >= 2) {
        painter.save();
        const QColor accent = SystemColors::resolved(SystemColor::controlAccent, this);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(cgPen(accent, 2.0));
        QRectF united = cg::nullRect();
        for (const auto &layer : selected) {
            const QRectF outline = cg::insetBy(layer->worldBounds(), -2, -2);
            painter.drawRect(outline);
            united = cg::unionRect(united, outline);
        }
        QColor dashed = accent;
        dashed.setAlphaF(0.8f);
        QPen pen = cgPen(dashed, 1.5);
        // Dash lengths are in pen widths, so dividing by the 1.5 wide pen gives dashes of 6 points
        // and gaps of 4.
        pen.setDashPattern({ 6 / 1.5, 4 / 1.5 });
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.drawRect(cg::insetBy(united, -6, -6));
        painter.restore();
    }

    if (m_snapGuideX || m_snapGuideY) {
        painter.save();
        QColor guide = QuilletStyle::accent();
        guide.setAlphaF(0.85f);
        painter.setPen(cgPen(guide, 1.0));
        const QRectF picture = imageRect();
        QPainterPath path;
        // The guides are optionals, so one at position 0 is still drawn. They span the picture and
        // leave out the margin.
        if (m_snapGuideX) {
            path.moveTo(*m_snapGuideX, 0);
            path.lineTo(*m_snapGuideX, picture.height());
        }
        if (m_snapGuideY) {
            path.moveTo(0, *m_snapGuideY);
            path.lineTo(picture.width(), *m_snapGuideY);
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.restore();
    }

    if (m_marqueeRect) {
        painter.save();
        QColor accent = SystemColors::resolved(SystemColor::controlAccent, this);
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        painter.fillRect(*m_marqueeRect, fill);
        QPen pen = cgPen(accent, 1.0);
        pen.setDashPattern({ 5, 3 });
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*m_marqueeRect);
        painter.restore();
    }

    // The rectangle may outlive a change of tool; it is shown just while its own tool is active.
    if (m_cropRect && m_tool == EditorTool::crop) {
        drawCropOverlay(painter, *m_cropRect);
        drawCropHandles(painter, *m_cropRect);
    }
    if (m_grabRect && m_tool == EditorTool::grabText)
        drawCropOverlay(painter, *m_grabRect);
}

void CanvasView::drawHandleShadow(QPainter &painter, QPointF at) const
{
    // Yields device pixels per canvas point: the transform gives widget units per point, and the
    // display ratio turns those into pixels.
    const double scale = std::abs(painter.transform().m11()) * devicePixelRatioF();
    RenderCache &cache = *m_renderCache;
    // One shadow is kept, for the latest scale, and shared by both kinds of handle. Comparing the
    // scales exactly is enough, since a small difference merely makes the image again.
    if (cache.shadowScale != scale || cache.handleShadow.isNull()) {
        cache.handleShadow = discShadow(14, 6, 0.4, scale);
        cache.shadowScale = scale;
    }
    const QSizeF shadowSize = cache.handleShadow.deviceIndependentSize();
    Upright::drawImage(painter,
        QRectF(at.x() - shadowSize.width() / 2, at.y() - shadowSize.height() / 2,
            shadowSize.width(), shadowSize.height()),
        cache.handleShadow);
}

// A white disc 14 points across with a blue ring. The 2.5 point stroke runs along the edge, half
// inside and half outside, so the handle ends up 16.5 points wide.
void CanvasView::drawHandle(QPainter &painter, QPointF at) const
{
    painter.save();
    drawHandleShadow(painter, at);
    const QRectF disc(at.x() - 7, at.y() - 7, 14, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(cgPen(SystemColors::resolved(SystemColor::systemBlue, this), 2.5));
    painter.drawEllipse(disc);
    painter.restore();
}

// Same size as a plain handle, but with the colours turned round and a white dot in the middle, so
// that the two can be told apart.
void CanvasView::drawRotationHandle(QPainter &painter, QPointF at) const
{
    painter.save();
    drawHandleShadow(painter, at);
    const QRectF disc(at.x() - 7, at.y() - 7, 14, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::resolved(SystemColor::systemGreen, this));
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(cgPen(Qt::white, 2.5));
    painter.drawEllipse(disc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(at.x() - 2, at.y() - 2, 4, 4));
    painter.restore();
}

// Darkens everything but the rectangle and outlines it. Under the odd-even rule a point inside
// both rectangles is crossed twice and left unfilled, which makes the hole. The rectangle is
// standardized because one dragged up or to the left can have a negative size. The text grabbing
// tool uses it as well, without the dots.
void CanvasView::drawCropOverlay(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // The whole shown canvas, margin included, a little beyond so the edges are covered too.
    path.addRect(cg::insetBy(effectiveCanvasRect(), -1, -1));
    path.addRect(cg::standardized(rect));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
    painter.drawPath(path);
    QPen pen = cgPen(Qt::white, 1.5);
    pen.setDashPattern({ 6 / 1.5, 4 / 1.5 });
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cg::standardized(rect));
    painter.restore();
}

void CanvasView::drawCropHandles(QPainter &painter, const QRectF &rect) const
{
    const QRectF r = cg::standardized(rect);
    // A rectangle of one point or less on either side, as at the start of a drag, gets no dots,
    // since they would lie on top of each other. Written as a negated test, it also turns away
    // NaN.
    if (!(r.width() > 1 && r.height() > 1))
        return;
    const double minX = r.left(), midX = r.center().x(), maxX = r.right();
    const double minY = r.top(), midY = r.center().y(), maxY = r.bottom();
    // The four corners and the middles of the four sides, without the centre.
    const QPointF centres[] = { { minX, minY }, { midX, minY }, { maxX, minY }, { minX, midY },
        { maxX, midY }, { minX, maxY }, { midX, maxY }, { maxX, maxY } };
    painter.save();
    for (const QPointF &centre : centres) {
        const QRectF disc(centre.x() - 4, centre.y() - 4, 8, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuilletStyle::accent());
        painter.drawEllipse(disc);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(cgPen(Qt::white, 1.5));
        painter.drawEllipse(disc);
    }
    painter.restore();
}

void CanvasView::drawTransparencyCheckerboard(QPainter &painter, const QRectF &visible) const
{
    // The squares are anchored at the shown canvas's lower-left corner; only those meeting the
    // visible part are filled.
    const QRectF rect = effectiveCanvasRect();
    if (visible.isEmpty())
        return;
    painter.save();
    // Without antialiasing, squares that end between pixels do not blend into pale seams along
    // their edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The light colour covers the whole visible part first, so the loop has to fill just the dark
    // squares, half of the pattern.
    painter.fillRect(visible, grey(0.92));
    const QColor dark = grey(0.78);
    const double firstRow = std::max(0.0, std::floor((cg::minY(visible) - rect.top()) / 8));
    for (double row = firstRow; rect.top() + row * 8 < std::min(rect.bottom(), cg::maxY(visible));
         ++row) {
        const double y = rect.top() + row * 8;
        // Odd rows start one square further right, which gives the alternating pattern. Within a
        // row the dark squares are 16 points apart.
        const double start = rect.left() + (int64_t(row) % 2 == 0 ? 0 : 8);
        // Jumps near the first square needed instead of walking from the left edge. With start 0
        // and a visible part from 100, (100 - 8) / 16 = 5.75 gives 5, so x begins at 80 and the
        // next square, 96 to 104, is the first one seen.
        const double skip = std::max(0.0, std::floor((cg::minX(visible) - 8 - start) / 16));
        for (double x = start + skip * 16; x < std::min(rect.right(), cg::maxX(visible)); x += 16) {
            // Squares at the right and upper edges are cut to the canvas, whose size need not be a
            // multiple of 8.
            painter.fillRect(
                QRectF(x, y, std::min(rect.right() - x, 8.0), std::min(rect.bottom() - y, 8.0)),
                dark);
        }
    }
    painter.restore();
}

// --- Hints ---

std::optional<QString> CanvasView::currentModeHint() const
{
    // The order sets the priority: the redaction preview comes before text editing, and that
    // before the tools. No value means that no hint is to be shown.
    if (m_autoRedactActive) {
        return QStringLiteral(
            "Preview: nothing is hidden yet · click any text to add · ↵ Black it out · Esc cancel");
    }
    if (m_editingTextLayer)
        return QStringLiteral("↵ done · Shift+↵ new line");
    if (m_tool == EditorTool::crop) {
        if (m_cropRect)
            return QStringLiteral("Drag the dots to adjust · ↵ Return to crop · Esc resets");
        return std::nullopt;
    }
    if (m_tool == EditorTool::grabText) {
        if (!m_grabRect)
            return QStringLiteral("Drag over text · a plain click grabs ALL text");
        return QStringLiteral("Release for preview · hold Alt to copy instantly");
    }
    return std::nullopt;
}

void CanvasView::publishHint(const std::optional<QString> &hint)
{
    // The stored value is an optional inside an optional. The outer one is empty until something
    // has been published, so a first hint of none is still sent out; after that, repeated paints
    // with the same hint send nothing.
    if (m_lastPublishedHint && *m_lastPublishedHint == hint)
        return;
    m_lastPublishedHint = hint;
    // Never from inside the drawing pass: the window hears of it once the pass is over.
    QMetaObject::invokeMethod(
        this,
        [this, hint] {
            if (onHintChanged)
                onHintChanged(hint);
        },
        Qt::QueuedConnection);
}

// --- Cursors ---

QCursor CanvasView::cursorForCurrentTool() const
{
    switch (m_tool) {
    case EditorTool::select:
        return QCursor(Qt::ArrowCursor);
    case EditorTool::text:
        return QCursor(Qt::IBeamCursor);
    default:
        return badgedCursor(m_tool, devicePixelRatioF());
    }
}

QCursor CanvasView::hoverCursor(QPointF point) const
{
    // Checked before the handles, so that inside the text being edited the pointer stays a text
    // cursor even where a handle overlaps it.
    if (const auto bounds = CanvasLayerKinds::textBounds(m_editingTextLayer);
        bounds && cg::contains(*bounds, point))
        return QCursor(Qt::IBeamCursor);
    const auto hit = hitTopmostHandle(point);
    if (!hit)
        return cursorForCurrentTool();
    // With a drawing tool, a hit on a layer's body shows the hand if the layer is selected or its
    // own hit test agrees. Otherwise the tool's cursor stays, as for empty canvas.
    if (hit->handle == LayerHandle::body && m_tool != EditorTool::select) {
        if (isSelected(*hit->layer) || hit->layer->hitTest(point))
            return QCursor(Qt::OpenHandCursor);
        return cursorForCurrentTool();
    }
    if (hit->handle == LayerHandle::rotation)
        return rotateCursor(devicePixelRatioF());
    return QCursor(Qt::OpenHandCursor);
}

// Draws a crosshair with a round badge at its lower right showing the tool's symbol. The crosshair
// centre at (9, 9) must match the hot spot given in badgedCursor.
QImage CanvasView::badgedCursorImage(EditorTool tool, double devicePixelRatio)
{
    const double ratio = sanitizedRatio(devicePixelRatio);
    QImage image = cursorCanvas(32, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn y down: the design's (9, 23) from the lower-left is (9, 9) from the top-left.
    const QPointF centre(9, 9);
    // White goes first and wider, black on top: (3.5 - 1.5) / 2 leaves a white rim of 1 point, so
    // the cross shows on dark and light pictures alike.
    for (const auto &[colour, width] :
        { std::pair { QColor(Qt::white), 3.5 }, std::pair { QColor(Qt::black), 1.5 } }) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(1.5, centre.y()), QPointF(16.5, centre.y()));
        painter.drawLine(QPointF(centre.x(), 1.5), QPointF(centre.x(), 16.5));
    }
    const QImage shadow = discShadow(14, 2, 0.35, ratio);
    const QSizeF shadowSize = shadow.deviceIndependentSize();
    const QPointF badgeCentre(24, 24);
    painter.drawImage(
        QRectF(badgeCentre - QPointF(shadowSize.width(), shadowSize.height()) / 2, shadowSize),
        shadow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(17, 17, 14, 14));
    const QImage symbol = Symbols::image(LeftToolPaletteView::symbol(tool), 9,
        SymbolWeight::semibold, QColor::fromRgbF(0.15f, 0.12f, 0.22f, 1.0f), ratio);
    // Without a symbol the badge stays a plain white disc.
    if (!symbol.isNull()) {
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawImage(
            QRectF(badgeCentre - QPointF(size.width(), size.height()) / 2, size), symbol);
    }
    painter.end();
    return image;
}

QImage CanvasView::rotateCursorImage(double devicePixelRatio)
{
    const double ratio = sanitizedRatio(devicePixelRatio);
    QImage image = cursorCanvas(26, ratio);
    const QString name = QStringLiteral("arrow.clockwise");
    const QImage white = Symbols::image(name, 15, SymbolWeight::bold, Qt::white, ratio);
    const QImage black = Symbols::image(name, 15, SymbolWeight::bold, Qt::black, ratio);
    // If the symbol cannot be made, the result is a fully transparent image of the usual size.
    if (white.isNull() || black.isNull())
        return image;
    QPainter painter(&image);
    const QSizeF size = white.deviceIndependentSize();
    const QPointF origin((26 - size.width()) / 2, (26 - size.height()) / 2);
    // Nine white copies a point apart leave a one-point outline around the black arrow.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy)
            painter.drawImage(QRectF(origin + QPointF(dx, dy), size), white);
    }
    painter.drawImage(QRectF(origin, size), black);
    painter.end();
    return image;
}

// Makes each cursor once per tool and ratio. The table is static, so all canvas views share it and
// it is not emptied here. The ratio is sanitized before it becomes part of the key, so all
// unusable values share the entry for 1.
QCursor CanvasView::badgedCursor(EditorTool tool, double devicePixelRatio)
{
    const double ratio = sanitizedRatio(devicePixelRatio);
    static QHash<QPair<int, double>, QCursor> toolCursorCache;
    const QPair<int, double> key(int(tool), ratio);
    if (const auto found = toolCursorCache.constFind(key); found != toolCursorCache.constEnd())
        return *found;
    const QCursor cursor = cursorFromImage(badgedCursorImage(tool, ratio), QPointF(9, 9), ratio);
    toolCursorCache.insert(key, cursor);
    return cursor;
}

QCursor CanvasView::rotateCursor(double devicePixelRatio)
{
    const double ratio = sanitizedRatio(devicePixelRatio);
    static QHash<double, QCursor> cache;
    if (const auto found = cache.constFind(ratio); found != cache.constEnd())
        return *found;
    // The hot spot (13, 13) is the middle of the 26 point image, where the arrow is centred.
    const QCursor cursor = cursorFromImage(rotateCursorImage(ratio), QPointF(13, 13), ratio);
    cache.insert(ratio, cursor);
    return cursor;
}

// --- Hover ---

void CanvasView::refreshCursor()
{
    // Sets the cursor without a mouse event, from the pointer's global position. It does nothing
    // while the window is inactive or the pointer is outside the view, where the cursor is not
    // this view's concern.
    if (!window() || !window()->isActiveWindow())
        return;
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (!rect().contains(local))
        return;
    setCursor(hoverCursor(canvasPoint(QPointF(local))));
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    // Any held button makes the movement a drag; hover cursors and tooltips are left alone until
    // it ends.
    if (event->buttons() != Qt::NoButton) {
        mouseDragged(event);
        return;
    }
    mouseMoved(canvasPoint(event->position()));
}

void CanvasView::mouseMoved(QPointF point)
{
    setCursor(hoverCursor(point));
    const auto hit = hitTopmostHandle(point);
    const bool overRotation = hit && hit->handle == LayerHandle::rotation;
    // The empty string clears the tooltip once the pointer is off the rotation handle.
    setToolTip(overRotation ? tr("Drag to rotate") : QString());
}

void CanvasView::enterEvent(QEnterEvent *event)
{
    // Sets the right cursor on entry, without waiting for the first movement.
    setCursor(hoverCursor(canvasPoint(event->position())));
}

void CanvasView::leaveEvent(QEvent *)
{
    // A drag, a new shape, a marquee or a crop can run past the edge of the view. The cursor is
    // kept while one is under way, so that it does not flip to the arrow in the middle of the
    // gesture.
    if (m_dragLayer || m_createStart || m_marqueeAnchor || m_cropAnchor)
        return;
    setCursor(Qt::ArrowCursor);
    setToolTip(QString());
}
