/*
 * Checks that a long freehand stroke drawn in pieces cannot be told from the same stroke drawn as
 * one path. Seeded random points go through both routes into two equal images, which are then
 * compared pixel by pixel. A second test draws under a clip rectangle and counts the painted
 * pixels on either side of its edge. Each painter lives in its own block, so it has ended before
 * its image is read.
 */
#include "Quillet/Editor/FreehandGeometry.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A fixed seed gives the same points on each run, so a failure can be repeated. Coordinates run
// from 0 up to, but not including, the area's width and height.
std::vector<QPointF> randomStroke(size_t count, QSizeF area, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<QPointF> points;
    for (size_t i = 0; i < count; ++i)
        points.emplace_back(random.bounded(area.width()), random.bounded(area.height()));
    return points;
}

// The whole smoothed path in one call, as the layers drew it before.
void drawWhole(QPainter &painter, const std::vector<QPointF> &points, const QPen &pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(FreehandGeometry::midpointSmoothedPath(points));
}

} // namespace

// Long strokes are drawn band by band; every pixel must come out as the single path gives it:
// no row drawn twice (a translucent highlighter would darken it), none left out, joins intact.
TEST(FreehandGeometry, ALongStrokeDrawsTheSamePixelsAsThePathInOneGo)
{
    struct Case
    {
        const char *name;
        size_t points;
        double ratio;
        QTransform transform;
        QPen pen;
    };
    const QColor translucent(240, 200, 20, 97);
    // The second transform maps y to 297 - 1.5 * y, so y = 0 lands at 297 and y = 200 at -3: the
    // stroke is turned over and runs slightly past the image's top edge.
    const Case cases[] = {
        { "pen", 1500, 1, {}, QPen(Qt::blue, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) },
        { "wide highlighter, y up, scaled", 1200, 1, QTransform(1.5, 0, 0, -1.5, 3, 297),
            QPen(translucent, 14, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin) },
        { "high density picture", 800, 2, QTransform::fromTranslate(0.25, 0.5),
            QPen(translucent, 9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin) },
        { "short stroke", 40, 1, {},
            QPen(translucent, 20, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QPointF> points = randomStroke(c.points, QSizeF(300, 200), 7);
        // The size is in device pixels: ratio 2 gives 960 by 600 for the same 480 by 300 logical
        // area.
        QImage whole(QSize(480, 300) * c.ratio, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(c.ratio);
        whole.fill(Qt::white);
        // Copied after the fill and the ratio are set, so both images start out identical.
        QImage banded = whole;
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            drawWhole(painter, points, c.pen);
        }
        {
            QPainter painter(&banded);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            FreehandGeometry::drawSmoothedStroke(painter, points, c.pen);
        }
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x)
                differing += whole.pixel(x, y) != banded.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
}

// The painter's own clip still holds, and what it leaves out stays untouched.
TEST(FreehandGeometry, ALongStrokeKeepsThePaintersClip)
{
    const std::vector<QPointF> points = randomStroke(1000, QSizeF(200, 200), 3);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setClipRect(QRect(50, 50, 100, 100));
        FreehandGeometry::drawSmoothedStroke(painter, points, QPen(Qt::black, 6));
    }
    int outside = 0, inside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Half-open ranges, matching the clip rectangle's pixels 50 to 149.
            const bool inClip = x >= 50 && x < 150 && y >= 50 && y < 150;
            const bool painted = image.pixel(x, y) != qRgb(255, 255, 255);
            (inClip ? inside : outside) += painted;
        }
    }
    EXPECT_EQ(outside, 0);
    // The clip holds 10000 pixels. Asking for more than half of them keeps a stroke that draws
    // nothing from passing on the outside count alone.
    EXPECT_GT(inside, 5000);
}
