/*
 * Converts tools to their text form and back. The switch in rawValue is the only table of names,
 * and editorToolFromRawValue searches through it, so a name is spelled in one place.
 */
#include "Quillet/Editor/EditorTool.h"

QString rawValue(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select: return QStringLiteral("select");
    case EditorTool::arrow: return QStringLiteral("arrow");
    case EditorTool::text: return QStringLiteral("text");
    case EditorTool::blur: return QStringLiteral("blur");
    case EditorTool::rect: return QStringLiteral("rect");
    case EditorTool::ellipse: return QStringLiteral("ellipse");
    case EditorTool::line: return QStringLiteral("line");
    case EditorTool::pen: return QStringLiteral("pen");
    case EditorTool::highlighter: return QStringLiteral("highlighter");
    case EditorTool::crop: return QStringLiteral("crop");
    case EditorTool::stamp: return QStringLiteral("stamp");
    case EditorTool::numberedStamp: return QStringLiteral("numberedStamp");
    case EditorTool::pixelate: return QStringLiteral("pixelate");
    case EditorTool::redact: return QStringLiteral("redact");
    case EditorTool::grabText: return QStringLiteral("grabText");
    case EditorTool::spotlight: return QStringLiteral("spotlight");
    case EditorTool::autoRedact: return QStringLiteral("autoRedact");
    }
    // Each enumerator returns above. A new tool needs its own case, because reaching this line is
    // undefined behaviour.
    Q_UNREACHABLE();
}

std::optional<EditorTool> editorToolFromRawValue(QStringView text)
{
    // Only tools listed in allEditorTools can be found, so a new one must be added there too.
    for (EditorTool tool : allEditorTools) {
        if (text == rawValue(tool))
            return tool;
    }
    return std::nullopt;
}
