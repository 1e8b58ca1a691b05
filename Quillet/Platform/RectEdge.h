#pragma once

// A side of a rectangle in unflipped terms: minY is the bottom side and maxY the top. A popover
// shown on the maxY edge of its anchor opens above it.
enum class RectEdge { minX, minY, maxX, maxY };
