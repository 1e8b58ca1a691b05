/*
 * Checks the tool list and its text names, the sets of tools that remember a colour or a width,
 * and how a screenshot's size in points is found. The names are what the canvas saves as the last
 * tool, so they have to convert both ways without loss.
 */
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <gtest/gtest.h>

TEST(EditorTool, RawValuesAreTheCaseNamesInOrder)
{
    const QStringList expected { "select", "arrow", "text", "blur", "rect", "ellipse", "line",
        "pen", "highlighter", "crop", "stamp", "numberedStamp", "pixelate", "redact", "grabText",
        "spotlight", "autoRedact" };
    // An ASSERT, because the loop below indexes the expected list by the position in the tool
    // list.
    ASSERT_EQ(allEditorTools.size(), size_t(expected.size()));
    for (size_t i = 0; i < allEditorTools.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(allEditorTools[i]), i);
        EXPECT_EQ(rawValue(allEditorTools[i]), expected[int(i)]);
        EXPECT_EQ(editorToolFromRawValue(expected[int(i)]), allEditorTools[i]);
    }
}

// Matching is case-sensitive and does not trim spaces; anything else yields no tool, not a default
// one.
TEST(EditorTool, FromRawValueIsExact)
{
    for (const char16_t *text : { u"NumberedStamp", u"", u"select ", u" select", u"autoredact" })
        EXPECT_EQ(editorToolFromRawValue(text), std::nullopt);
}

// Text and the two stamp tools remember a colour but no width, so the width set is the smaller
// one.
TEST(EditorTool, MemorySets)
{
    const QSet<EditorTool> colour { EditorTool::arrow, EditorTool::rect, EditorTool::ellipse,
        EditorTool::line, EditorTool::pen, EditorTool::text, EditorTool::stamp,
        EditorTool::numberedStamp };
    const QSet<EditorTool> width { EditorTool::arrow, EditorTool::rect, EditorTool::ellipse,
        EditorTool::line, EditorTool::pen };
    EXPECT_EQ(CanvasView::colorMemoryTools(), colour);
    EXPECT_EQ(CanvasView::widthMemoryTools(), width);
    EXPECT_FALSE(CanvasView::colorMemoryTools().contains(EditorTool::autoRedact));
}

TEST(ScreenshotImage, PointSizeIsTheSourceRectangleWhenThereIsOne)
{
    QImage image(2000, 1200, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    ScreenshotImage shot { image, 2, std::nullopt };
    EXPECT_EQ(shot.pointSize(), QSizeF(1000, 600));
    // The source rectangle wins over the 2000 / 2 = 1000 computed from the pixels, and its
    // fractional width is kept unrounded.
    shot.sourceRect = QRectF(300, 40, 999.5, 600);
    EXPECT_EQ(shot.pointSize(), QSizeF(999.5, 600));
}
