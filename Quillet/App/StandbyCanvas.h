#pragma once

#include "Quillet/Editor/ScreenshotImage.h"

#include <QSizeF>

// The editor's stand-by surface: a white picture of the starting canvas size at the import scale,
// megabytes to fill. The launch starts it on a worker before anything else, so that the editor
// finds it made instead of filling it on the window thread.
namespace StandbyCanvas {

// Starts making the surface on a worker; later calls do nothing.
void prepare(QSizeF points);
// The surface made by prepare() when it was of that size (waiting for it if need be), once;
// otherwise one made here.
ScreenshotImage take(QSizeF points);

} // namespace StandbyCanvas
