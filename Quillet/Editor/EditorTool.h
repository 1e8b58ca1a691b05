#pragma once

#include <QSet>
#include <QString>

#include <array>
#include <optional>

// The seventeen tools of the editor, in palette order. The raw value is the case name; it forms
// the per-tool preference keys and identifies the palette's buttons.
enum class EditorTool {
    select,
    arrow,
    text,
    blur,
    rect,
    ellipse,
    line,
    pen,
    highlighter,
    crop,
    stamp,
    numberedStamp,
    pixelate,
    redact,
    grabText,
    spotlight,
    autoRedact,
};

inline constexpr std::array<EditorTool, 17> allEditorTools {
    EditorTool::select,  EditorTool::arrow,      EditorTool::text,          EditorTool::blur,
    EditorTool::rect,    EditorTool::ellipse,    EditorTool::line,          EditorTool::pen,
    EditorTool::highlighter, EditorTool::crop,   EditorTool::stamp,         EditorTool::numberedStamp,
    EditorTool::pixelate, EditorTool::redact,    EditorTool::grabText,      EditorTool::spotlight,
    EditorTool::autoRedact,
};

QString rawValue(EditorTool tool);
// Exact and case-sensitive, no trimming; any other text gives no tool.
std::optional<EditorTool> editorToolFromRawValue(QStringView text);

inline size_t qHash(EditorTool tool, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(tool), seed);
}
