#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/MarginColor.h"

#include <QImage>

#include <optional>

struct ScreenshotImage;

namespace Flattener {

// Renders the picture, its margin and the layers (first one lowest) into one bitmap of the export
// pixel layout: Format_ARGB32_Premultiplied in sRGB, with devicePixelRatio = the backing scale.
// With zero padding no margin is painted, so transparent parts of the picture stay transparent.
// No image when there is no layout, the bitmap would be empty or exceed the pixel budget, or it
// cannot be allocated.
std::optional<QImage> flatten(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor);

// The flattened note fitted into side × side points and never enlarged, at the picture's pixel
// density, drawn straight at that size: the picture is scaled down smoothly on its own and the
// margin and layers are drawn through the scaled transform, so no full-size bitmap is made.
// No image where flatten() would give none.
std::optional<QImage> thumbnail(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor, double side);

} // namespace Flattener
