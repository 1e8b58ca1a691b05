#pragma once

#include "Quillet/Editor/EditorTool.h"

#include <QString>

// The tool palette. For now only its table of symbol names, which the canvas's cursors share.
class LeftToolPaletteView
{
public:
    // The name of the symbol that stands for the tool; the same for every stamp glyph.
    static QString symbol(EditorTool tool);
};
