#include "Quillet/App/LeftToolPaletteView.h"

QString LeftToolPaletteView::symbol(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("cursorarrow");
    case EditorTool::arrow:
        return QStringLiteral("arrow.up.right");
    case EditorTool::text:
        return QStringLiteral("textformat");
    case EditorTool::blur:
        return QStringLiteral("aqi.medium");
    case EditorTool::rect:
        return QStringLiteral("rectangle");
    case EditorTool::ellipse:
        return QStringLiteral("circle");
    case EditorTool::line:
        return QStringLiteral("line.diagonal");
    case EditorTool::pen:
        return QStringLiteral("pencil.tip");
    case EditorTool::highlighter:
        return QStringLiteral("highlighter");
    case EditorTool::crop:
        return QStringLiteral("crop");
    case EditorTool::stamp:
        return QStringLiteral("checkmark.seal");
    case EditorTool::numberedStamp:
        return QStringLiteral("1.circle.fill");
    case EditorTool::pixelate:
        return QStringLiteral("square.grid.3x3.fill");
    case EditorTool::redact:
        return QStringLiteral("eye.slash");
    case EditorTool::grabText:
        return QStringLiteral("text.viewfinder");
    case EditorTool::spotlight:
        return QStringLiteral("rectangle.center.inset.filled");
    case EditorTool::autoRedact:
        return QStringLiteral("wand.and.sparkles");
    }
    return {};
}
