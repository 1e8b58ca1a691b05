#include "Quillet/Capture/ScrollPreviewView.h"

#include "Support/PixelAssertions.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Red above blue, split at `split` rows.
QImage twoBands(int width, int height, int split)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, split, Qt::red);
    painter.fillRect(0, split, width, height - split, Qt::blue);
    return image;
}

QImage render(ScrollPreviewView &view)
{
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    view.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    return target;
}

} // namespace

TEST(ScrollPreviewView, ScalesToItsWidthHangingFromTheTop)
{
    ScrollPreviewView view;
    view.resize(60, 100);
    // 120 × 1000 pixels are drawn 60 × 500: only the top 100 show, cut off at the bottom.
    view.setImage(twoBands(120, 1000, 190));
    const QImage tall = render(view);
    EXPECT_TRUE(pixelNear(tall, QPoint(30, 50), Qt::red, 10));
    EXPECT_TRUE(pixelNear(tall, QPoint(30, 97), Qt::blue, 10));

    // A short image fills the width and leaves the rest of the background below it.
    view.setImage(twoBands(120, 40, 20));
    const QImage shortImage = render(view);
    EXPECT_TRUE(pixelNear(shortImage, QPoint(30, 5), Qt::red, 10));
    EXPECT_TRUE(pixelNear(shortImage, QPoint(30, 15), Qt::blue, 10));
    EXPECT_TRUE(pixelNear(shortImage, QPoint(30, 60), QColor::fromRgbF(0, 0, 0, 0.35), 3));

    view.setImage(std::nullopt);
    EXPECT_TRUE(pixelNear(render(view), QPoint(30, 10), QColor::fromRgbF(0, 0, 0, 0.35), 3));
}
