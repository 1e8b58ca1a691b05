#include "Quillet/Platform/DropShadow.h"

#include "Support/PixelAssertions.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
// A white 100 × 100-pixel target with a y-up painter at `scale`, on which the shadow of the square
// (10, 10)-(20, 20) in points is painted.
QImage shadowOfSquare(double scale, QPointF offset, double blur)
{
    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, 100);
    painter.scale(scale, -scale);
    QPainterPath square;
    square.addRect(QRectF(10, 10, 10, 10));
    const QTransform before = painter.transform();
    DropShadow::paint(painter, square, offset, blur, Qt::black);
    EXPECT_EQ(painter.transform(), before);
    return target;
}

// A white widget with the square (10, 10)-(20, 20) and its hard shadow three pixels right and two
// down, each painted through a y-up transform.
class ShadowedSquare : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.translate(0, height());
        painter.scale(1, -1);
        QPainterPath square;
        square.addRect(QRectF(10, 10, 10, 10));
        DropShadow::paint(painter, square, QPointF(3, -2), 0, Qt::black);
        painter.fillPath(square, Qt::red);
    }
};
} // namespace

TEST(DropShadow, HardShadowIsTheShapeMovedInDevicePixels)
{
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        // The square covers device pixels [10s, 20s) across and [60 - 20s, 60 - 10s) down.
        const QImage image = shadowOfSquare(scale, QPointF(3, -2), 0);
        const int left = int(10 * scale), right = int(20 * scale);
        const int top = 100 - int(20 * scale), bottom = 100 - int(10 * scale);
        // Three pixels right and two down, whatever the scale.
        EXPECT_TRUE(pixelNear(image, { left + 3, top + 2 }, Qt::black));
        EXPECT_TRUE(pixelNear(image, { right + 2, bottom + 1 }, Qt::black));
        EXPECT_TRUE(pixelNear(image, { left + 2, top + 2 }, Qt::white));
        EXPECT_TRUE(pixelNear(image, { left + 3, top + 1 }, Qt::white));
        EXPECT_TRUE(pixelNear(image, { right + 3, bottom + 1 }, Qt::white));
        EXPECT_TRUE(pixelNear(image, { right + 2, bottom + 2 }, Qt::white));
    }
}

TEST(DropShadow, BlurSpreadsByHalfItsValueInDevicePixels)
{
    // Blur 4 is a Gaussian of sigma 2 pixels: half strength on the edge, about 16 % one sigma
    // outside it, about 2 % two sigmas out, at every scale.
    for (double scale : { 1.0, 3.0 }) {
        SCOPED_TRACE(scale);
        const QImage image = shadowOfSquare(scale, QPointF(0, 0), 4);
        const int middle = 100 - int(15 * scale);
        const int edge = int(20 * scale);
        auto darkness = [&](int x) { return 255 - image.pixelColor(x, middle).red(); };
        EXPECT_NEAR(darkness(edge - 1) + darkness(edge), 255, 30);
        EXPECT_NEAR(darkness(edge + 2), 0.16 * 255, 16);
        EXPECT_NEAR(darkness(edge + 4), 0.023 * 255, 6);
        EXPECT_EQ(darkness(edge + 8), 0);
    }
}

TEST(DropShadow, ShapesFarBeyondTheDeviceCostOnlyTheDevice)
{
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    QPainterPath huge;
    huge.addEllipse(QRectF(-1e9, -1e9, 2e9, 2e9));
    DropShadow::paint(painter, huge, QPointF(0, -1), 4, Qt::black);
    EXPECT_TRUE(pixelNear(target, { 20, 20 }, Qt::black));
    QPainterPath away;
    away.addRect(QRectF(1e12, 1e12, 5, 5));
    DropShadow::paint(painter, away, QPointF(0, -1), 1e300, Qt::black);
}

// A widget inside a window is painted with the window's buffer as the device, offset by the
// widget's place in it; the shadow keeps to the widget all the same.
TEST(DropShadow, FollowsAWidgetPaintedInsideItsWindow)
{
    QWidget window;
    window.resize(200, 180);
    auto *widget = new ShadowedSquare(&window);
    widget->setGeometry(50, 60, 100, 80);
    const QImage alone = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage inWindow
        = window.grab().toImage().convertToFormat(QImage::Format_ARGB32).copy(widget->geometry());
    // The square spans [10, 20) across and [60, 70) down; its shadow shows below and right.
    for (const QImage &image : { alone, inWindow }) {
        EXPECT_TRUE(pixelNear(image, { 15, 65 }, Qt::red));
        EXPECT_TRUE(pixelNear(image, { 21, 70 }, Qt::black));
        EXPECT_TRUE(pixelNear(image, { 15, 71 }, Qt::black));
        EXPECT_TRUE(pixelNear(image, { 23, 65 }, Qt::white));
    }
    EXPECT_EQ(differingShare(alone, inWindow, 0), 0);
}

// A device of ratio 2 casts in its own pixels the shadow a scale of 2 in the transform casts.
TEST(DropShadow, TheDevicesRatioCountsLikeAScale)
{
    QImage dense(100, 100, QImage::Format_ARGB32_Premultiplied);
    dense.setDevicePixelRatio(2);
    dense.fill(Qt::white);
    {
        QPainter painter(&dense);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, 50);
        painter.scale(1, -1);
        QPainterPath square;
        square.addRect(QRectF(10, 10, 10, 10));
        DropShadow::paint(painter, square, QPointF(3, -2), 4, Qt::black);
    }
    dense.setDevicePixelRatio(1);
    EXPECT_EQ(differingShare(dense, shadowOfSquare(2, QPointF(3, -2), 4), 0), 0);
}
