/*
 * Runs text recognition from a screenshot to its results: plain text for the whole picture or a
 * region, and rectangles for a redaction scan. Pictures with known text and ink positions go
 * through the built plugin, so expected boxes can be worked out from the drawing itself. A fake
 * plugin with set replies and a path without a library cover the empty and the unavailable
 * outcome, which callers must be able to tell apart in a scan.
 */
#include "Quillet/OCR/OCRService.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Support/TextPicture.h"
#include "Support/VisionTesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(OCRService, JoinsLinesWithNewlines)
{
    struct Case
    {
        std::vector<const char *> texts;
        std::optional<QString> expected;
    };
    // Nothing is returned when the joined string is empty, not when the texts are: two empty texts
    // still give one newline. An empty text in the middle keeps its place as a blank line.
    const std::vector<Case> cases = {
        { {}, std::nullopt },
        { { "" }, std::nullopt },
        { { "", "" }, QString("\n") },
        { { "first", "", "third" }, QString("first\n\nthird") },
        { { "only" }, QString("only") },
    };
    for (const Case &c : cases) {
        std::vector<OCRToken> tokens;
        for (const char *text : c.texts)
            tokens.push_back({ QString::fromLatin1(text), QRectF(0, 0, 1, 1) });
        EXPECT_EQ(OCRService::join(tokens), c.expected);
    }
}

namespace {
// A Retina-style capture: 2 pixels a point, three lines of text.
TextPicture capturePicture()
{
    TextPicture picture(QSize(1000, 400), Qt::white);
    picture.add("Heading of the window", QPoint(40, 70), "DejaVu Sans", 32, Qt::black);
    picture.add(
        "Contact ada@example.org for access", QPoint(40, 200), "DejaVu Sans", 28, Qt::black);
    picture.add("Reference 4242 4242 4242 4242", QPoint(40, 330), "DejaVu Sans", 28, Qt::black);
    return picture;
}

ScreenshotImage screenshotOf(const QImage &image, double scale)
{
    ScreenshotImage screenshot;
    screenshot.image = image;
    // Setting the ratio detaches this copy, so the caller's image keeps its own.
    screenshot.image.setDevicePixelRatio(scale);
    screenshot.backingScale = scale;
    return screenshot;
}
} // namespace

// At scale 2 the region from 75 to 125 points up covers pixel rows 150 to 250 from the top. The
// second line, placed at 200, falls inside it, and those at 70 and 330 stay out.
TEST(OCRService, GrabsAllTextOrOnlyTheRegionsLines)
{
    VisionOCR::Plugin &plugin = VisionTesting::builtPlugin();
    // Without this check a plugin that failed to load would also give nothing, and the
    // std::nullopt expectations below would pass for the wrong reason.
    ASSERT_TRUE(VisionOCR::isAvailable(plugin));
    const TextPicture picture = capturePicture();
    const ScreenshotImage screenshot = screenshotOf(picture.image(), 2); // 500 x 200 points

    EXPECT_EQ(OCRService::grabAll(screenshot, plugin),
        QString("Heading of the window\nContact ada@example.org for access\n"
                "Reference 4242 4242 4242 4242"));
    // The middle line only: canvas points, y up, so it lies between 60 and 120 from the bottom.
    EXPECT_EQ(OCRService::grabText(screenshot, QRectF(0, 75, 500, 50), plugin),
        QString("Contact ada@example.org for access"));
    // A region in the margin or a sliver gives nothing without recognising anything.
    EXPECT_EQ(OCRService::grabText(screenshot, QRectF(-100, -100, 50, 50), plugin), std::nullopt);
    EXPECT_EQ(OCRService::grabText(screenshot, QRectF(0, 0, 0.5, 40), plugin), std::nullopt);

    QImage blank(200, 100, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(OCRService::grabAll(screenshotOf(blank, 1), plugin), std::nullopt);
    EXPECT_EQ(OCRService::grabAll(ScreenshotImage(), plugin), std::nullopt);
}

// Boxes scale to the canvas's point size: a capture's source rectangle wins over the image.
TEST(OCRService, RedactScanGivesCanvasRectanglesInPoints)
{
    VisionOCR::Plugin &plugin = VisionTesting::builtPlugin();
    const TextPicture picture = capturePicture();
    ScreenshotImage screenshot = screenshotOf(picture.image(), 2);
    // The size differs from the 500 × 200 points the image alone would give, and the two axes
    // scale differently, so a mix-up shows. The origin (300, 200) must not shift the results; the
    // expected rectangles leave it out.
    screenshot.sourceRect = QRectF(300, 200, 800, 600);

    const auto scan = OCRService::redactScan(screenshot, plugin);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->tokens.size(), 3u);
    ASSERT_EQ(scan->proposals.size(), 2u);
    EXPECT_EQ(scan->proposals[0].cls, PIIClass::email);
    EXPECT_EQ(scan->proposals[0].text, "ada@example.org");
    EXPECT_EQ(scan->proposals[1].cls, PIIClass::card);

    // 1000 x 400 pixels shown as 800 x 600 points: 0.8 points a pixel across, 1.5 up, y flipped.
    const auto toCanvas = [](const QRect &ink) {
        // Ink at row 180 and 30 pixels high, for example, has its lower edge 190 pixels above the
        // bottom, so y is 285 and the height 45.
        return QRectF(ink.x() * 0.8, (400 - ink.y() - ink.height()) * 1.5, ink.width() * 0.8,
            ink.height() * 1.5);
    };
    const TextPicture::Line &contact = picture.lines()[1];
    // The address is 15 characters long, so this is the ink of the address alone, not of the whole
    // line.
    const QRectF emailInk = toCanvas(picture.inkOf(contact, contact.text.indexOf("ada@"), 15));
    const QRectF emailRect = scan->proposals[0].rect;
    // The tiny margin absorbs floating-point rounding, since contains() compares exactly.
    EXPECT_TRUE(emailRect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(emailInk))
        << emailRect.x() << "," << emailRect.y() << " " << emailRect.width() << "x"
        << emailRect.height();
    // At most 4 points, or 5 pixels, of slack: a box around the whole line would contain the ink
    // too, but would fail here.
    EXPECT_LT(emailRect.width(), emailInk.width() + 4);
    EXPECT_TRUE(scan->tokens[1].rect.contains(emailRect));
    EXPECT_EQ(scan->tokens[0].text, "Heading of the window");
    // With y up, the first line of text has the larger y.
    EXPECT_GT(scan->tokens[0].rect.y(), scan->tokens[2].rect.y());
}

TEST(OCRService, MissingPluginGivesNothing)
{
    QTemporaryDir dir;
    // The directory is new and empty, so there is no library at this path.
    VisionOCR::Plugin missing(dir.filePath("libQuilletVision.so"));
    const ScreenshotImage screenshot = screenshotOf(capturePicture().image(), 2);
    EXPECT_FALSE(VisionOCR::isAvailable(missing));
    EXPECT_EQ(OCRService::grabAll(screenshot, missing), std::nullopt);
    EXPECT_EQ(OCRService::grabText(screenshot, QRectF(0, 0, 100, 100), missing), std::nullopt);
    EXPECT_FALSE(OCRService::redactScan(screenshot, missing));

    // A plugin that loads but found nothing gives two empty lists, not nothing.
    VisionOCR::Plugin &fake = VisionTesting::fakePlugin();
    // The replies have to be set before the scan asks for them.
    VisionTesting::setFakeReplies("[]", R"({"tokens":[],"proposals":[]})");
    const auto empty = OCRService::redactScan(screenshot, fake);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tokens.empty() && empty->proposals.empty());
}
