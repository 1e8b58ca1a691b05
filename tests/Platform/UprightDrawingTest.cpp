#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/UprightDrawing.h"

#include "Support/PixelAssertions.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
constexpr int kSide = 120;

QImage blankTarget()
{
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The base transform of a drawing pass: y-up points onto a y-down bitmap at `scale`.
void setYUp(QPainter &painter, double scale)
{
    painter.translate(0, kSide);
    painter.scale(scale, -scale);
}

// Red on top, blue below, green in the left column: any mirroring or flip moves a colour.
QImage marker()
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 10, Qt::red);
    p.fillRect(0, 0, 4, 20, Qt::green);
    return image;
}
} // namespace

TEST(UprightDrawing, ImageKeepsItsTopUpAndItsLeftLeft)
{
    for (double scale : { 1.0, 2.0 }) {
        QImage target = blankTarget();
        {
            QPainter painter(&target);
            setYUp(painter, scale);
            // y-up rectangle: bottom edge at y = 10 points.
            Upright::drawImage(painter, QRectF(10, 10, 40, 40), marker());
        }
        // The rectangle spans device rows H - (10 + 40) × s to H - 10 × s.
        const int top = kSide - int(50 * scale);
        const int bottom = kSide - int(10 * scale);
        const int left = int(10 * scale);
        const int right = int(50 * scale);
        EXPECT_TRUE(pixelNear(target, { (left + right) / 2 + 5, top + 3 }, Qt::red)) << scale;
        EXPECT_TRUE(pixelNear(target, { (left + right) / 2 + 5, bottom - 3 }, Qt::blue)) << scale;
        EXPECT_TRUE(pixelNear(target, { left + 1, (top + bottom) / 2 }, Qt::green)) << scale;
        EXPECT_TRUE(pixelNear(target, { right - 1, top + 3 }, Qt::red)) << scale;
        EXPECT_TRUE(pixelNear(target, { left - 2, top + 3 }, Qt::white)) << scale;
    }
}

TEST(UprightDrawing, SourceRectangleIsInTheImagesOwnTopLeftPixels)
{
    QImage target = blankTarget();
    {
        QPainter painter(&target);
        setYUp(painter, 1);
        // The lower half of the marker only: blue with its green column.
        Upright::drawImage(painter, QRectF(0, 0, 20, 10), marker(), QRectF(0, 10, 20, 10));
    }
    EXPECT_TRUE(pixelNear(target, { 10, kSide - 5 }, Qt::blue));
    EXPECT_TRUE(pixelNear(target, { 1, kSide - 5 }, Qt::green));
}

TEST(UprightDrawing, TextMatchesTextDrawnWithoutAFlip)
{
    const QString text = QStringLiteral("Fg7");
    QImage expected = blankTarget();
    QImage upright = blankTarget();
    const QFont font = PointFont::make(QStringLiteral("DejaVu Sans"), 30, &expected);
    {
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Device rectangle of the y-up rectangle (5, 20, 110, 50) on a 120-high bitmap.
        painter.drawText(QRectF(5, kSide - 70, 110, 50), Qt::AlignLeft | Qt::AlignTop, text);
    }
    {
        QPainter painter(&upright);
        setYUp(painter, 1);
        painter.setFont(font);
        painter.setPen(Qt::black);
        Upright::drawText(painter, QRectF(5, 20, 110, 50), Qt::AlignLeft | Qt::AlignTop, text);
    }
    QImage mirrored = upright.mirrored(false, true);
    EXPECT_LT(differingShare(upright, expected), 0.002);
    // The check has teeth: the same text flipped would differ a lot.
    EXPECT_GT(differingShare(mirrored, expected), 0.02);
}
