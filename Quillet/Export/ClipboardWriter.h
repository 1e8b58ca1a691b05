#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/MarginColor.h"

#include <QByteArray>

#include <optional>

class QImage;
struct ScreenshotImage;

// Puts the flattened note on the clipboard as PNG ("image/png").
namespace ClipboardWriter {

// Flattens, encodes and replaces the clipboard's contents. False when there is no picture or no
// PNG, in which case the clipboard is left as it was; once PNG bytes exist the clipboard is
// cleared, and the result says whether it then holds them.
bool copyFlattened(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor);

// The PNG bytes the clipboard gets for an image; none when it cannot be encoded.
std::optional<QByteArray> pngData(const QImage &image);

} // namespace ClipboardWriter
