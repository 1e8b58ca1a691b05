#pragma once

#include "Quillet/Editor/ScreenshotImage.h"

#include <QSizeF>

// The editor's stand-by surface: a white picture of the starting canvas size at the import scale,
// megabytes to fill. The launch starts it on a worker before anything else, so that the editor
// finds it made instead of filling it on the window thread.
namespace StandbyCanvas {

constexpr QSizeF kPoints { 1000, 600 };

// Starts making the surface on a worker; later calls do nothing.
void prepare();
// The surface prepare() made (waiting for it if need be), once; otherwise one made here.
ScreenshotImage take();

} // namespace StandbyCanvas
