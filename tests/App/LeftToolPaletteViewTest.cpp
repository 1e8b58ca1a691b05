#include "Quillet/App/LeftToolPaletteView.h"

#include <gtest/gtest.h>

#include <utility>

TEST(LeftToolPaletteView, EveryToolHasItsOwnSymbol)
{
    const std::pair<EditorTool, const char *> table[] = {
        { EditorTool::select, "cursorarrow" },
        { EditorTool::arrow, "arrow.up.right" },
        { EditorTool::text, "textformat" },
        { EditorTool::blur, "aqi.medium" },
        { EditorTool::rect, "rectangle" },
        { EditorTool::ellipse, "circle" },
        { EditorTool::line, "line.diagonal" },
        { EditorTool::pen, "pencil.tip" },
        { EditorTool::highlighter, "highlighter" },
        { EditorTool::crop, "crop" },
        { EditorTool::stamp, "checkmark.seal" },
        { EditorTool::numberedStamp, "1.circle.fill" },
        { EditorTool::pixelate, "square.grid.3x3.fill" },
        { EditorTool::redact, "eye.slash" },
        { EditorTool::grabText, "text.viewfinder" },
        { EditorTool::spotlight, "rectangle.center.inset.filled" },
        { EditorTool::autoRedact, "wand.and.sparkles" },
    };
    ASSERT_EQ(std::size(table), allEditorTools.size());
    for (const auto &[tool, symbol] : table)
        EXPECT_EQ(LeftToolPaletteView::symbol(tool), QString::fromLatin1(symbol))
            << rawValue(tool).toStdString();
}
