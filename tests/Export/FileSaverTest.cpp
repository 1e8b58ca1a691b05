/*
 * Checks the stored text and MIME type of each save format, and the PNG encoding that the
 * clipboard uses.
 */
#include "Quillet/Export/FileSaver.h"
#include "Quillet/Export/ClipboardWriter.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(FileSaverTest, FormatsReadAndWriteTheirPreferenceValues)
{
    EXPECT_EQ(FileSaver::rawValue(FileSaver::Format::png), "png");
    EXPECT_EQ(FileSaver::rawValue(FileSaver::Format::jpg), "jpg");
    EXPECT_EQ(FileSaver::formatFromRawValue(u"png"), FileSaver::Format::png);
    EXPECT_EQ(FileSaver::formatFromRawValue(u"jpg"), FileSaver::Format::jpg);
    // Matching is exact in case and spacing; "jpeg" appears in the MIME type but is not a stored
    // value.
    for (QStringView other : { u"", u"PNG", u"jpeg", u"JPG", u" png" })
        EXPECT_FALSE(FileSaver::formatFromRawValue(other)) << other.toString().toStdString();
    EXPECT_EQ(FileSaver::utType(FileSaver::Format::png).name(), "image/png");
    EXPECT_EQ(FileSaver::utType(FileSaver::Format::jpg).name(), "image/jpeg");
}

TEST(FileSaverTest, ClipboardPngDataDecodesToTheSamePixels)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    // Half-transparent, so that lost alpha would show in the pixel comparison.
    image.fill(QColor(200, 10, 40, 128));
    const auto png = ClipboardWriter::pngData(image);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const QImage back = QImage::fromData(*png, "png");
    // Stops here on a wrong size, as the pixel read below has to lie inside the image.
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(back.pixelColor(2, 1), image.pixelColor(2, 1));
    // A null image gives no data.
    EXPECT_FALSE(ClipboardWriter::pngData(QImage()));
}
