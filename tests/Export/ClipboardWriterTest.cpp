#include "Quillet/Export/ClipboardWriter.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ExifStripper.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Export/ImageExporter.h"

#include "Support/PixelAssertions.h"
#include "Support/SegmentTestLayer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeType>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// 200 × 100 points at scale 2: red top half, blue bottom half.
ScreenshotImage picture()
{
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 400, 100, Qt::red);
    image.setDevicePixelRatio(2);
    return ScreenshotImage { image, 2, std::nullopt };
}

QByteArray clipboardPng()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("image/png")) : QByteArray();
}

} // namespace

// What the user pastes is what the user saves: the same pixels, and no metadata in either.
TEST(ClipboardWriter, ClipboardPngHoldsTheSavedPixels)
{
    const ScreenshotImage screenshot = picture();
    // A layer reaching into the margin below the picture.
    const LayerList layers
        = { std::make_shared<SegmentTestLayer>(QPointF(20, -10), QPointF(60, -10), Qt::green) };
    const CanvasPadding padding(10, 20, 30, 40);

    for (MarginColor margin : { MarginColor::white, MarginColor::transparent }) {
        SCOPED_TRACE(rawValue(margin).toStdString());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(ClipboardWriter::copyFlattened(screenshot, layers, padding, margin));
        const QByteArray copied = clipboardPng();
        ASSERT_TRUE(copied.startsWith("\x89PNG"));
        EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());

        const auto flattened = Flattener::flatten(screenshot, layers, padding, margin);
        ASSERT_TRUE(flattened);
        const auto saved
            = ImageExporter::dataFailOpen(*flattened, ImageExporter::Format::png, 0.85);
        ASSERT_TRUE(saved);
        // The copy is encoded for speed, not size, but carries nothing the stripper would drop.
        EXPECT_EQ(
            copied, ExifStripper::strip(copied, ImageExporter::utType(ImageExporter::Format::png)));

        const QImage pasted = QImage::fromData(copied).convertToFormat(QImage::Format_ARGB32);
        const QImage file = QImage::fromData(*saved).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(pasted.size(), QSize(480, 320));
        EXPECT_EQ(pasted, file);
        // Pixels top-down: 80 of top margin, 100 red, 100 blue, 40 of bottom margin.
        EXPECT_TRUE(pixelNear(pasted, QPoint(200, 120), Qt::red));
        EXPECT_TRUE(pixelNear(pasted, QPoint(200, 220), Qt::blue));
        EXPECT_TRUE(pixelNear(pasted, QPoint(100, 300), Qt::green));
        EXPECT_TRUE(pixelNear(pasted, QPoint(460, 10),
            margin == MarginColor::white ? QColor(Qt::white) : QColor(0, 0, 0, 0), 0));
    }
}

TEST(ClipboardWriter, NothingToFlattenLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    const ScreenshotImage empty { QImage(), 2, std::nullopt };
    EXPECT_FALSE(
        ClipboardWriter::copyFlattened(empty, {}, CanvasPadding::zero(), MarginColor::white));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}
